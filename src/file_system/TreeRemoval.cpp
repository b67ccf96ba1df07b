#include "file_system/TreeRemoval.h"

#include "file_system/FileOperations.h"
#include "file_system/OwnedDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::file_system {
namespace {

std::vector<std::string> treeRemovalSteps(const std::string& path)
{
    std::vector<std::string> steps;
    std::stringstream stream(path);
    std::string step;
    while (std::getline(stream, step, '/')) {
        if (!step.empty()) {
            steps.push_back(step);
        }
    }
    return steps;
}

// What a removal never enters: a folder of another volume than the tree's, and, where named, a
// folder below the tree's top that holds an entry of the mark's name (another install's own).
struct RemovalBounds {
    dev_t volume = 0;
    const std::string* keptMark = nullptr;
};

bool removeEntry(int parent, const std::string& name, const RemovalBounds& bounds, DeletionCounter& tally);

// The names of the open folder's entries, without "." and ".."; false when it cannot be listed.
bool listEntries(int folder, std::vector<std::string>& names)
{
    auto listed = entryNamesOf(folder);
    if (!listed) {
        return false;
    }
    names = std::move(*listed);
    return true;
}

// Removes everything inside the open folder, within the bounds.
bool removeContents(int folder, const RemovalBounds& bounds, DeletionCounter& tally)
{
    std::vector<std::string> names;
    if (!listEntries(folder, names)) {
        return false;
    }
    bool removed = true;
    bool madeWritable = false;
    for (const std::string& name : names) {
        bool entryRemoved = removeEntry(folder, name, bounds, tally);
        if (!entryRemoved && errno == EACCES && !madeWritable) {
            // A folder the game made read-only for its owner: the owner may make it writable again.
            madeWritable = true;
            struct stat status {};
            if (::fstat(folder, &status) == 0 && ::fchmod(folder, (status.st_mode & 07777) | S_IRWXU) == 0) {
                entryRemoved = removeEntry(folder, name, bounds, tally);
            }
        }
        removed = entryRemoved && removed;
    }
    return removed;
}

// Removes one entry of the open folder: a folder with what it holds, anything else (a link
// included) by its name. A folder out of the bounds (a disk or a bind mount put inside the tree,
// another install's marked folder) is not entered: it was never part of the tree, and it stays.
bool removeEntry(int parent, const std::string& name, const RemovalBounds& bounds, DeletionCounter& tally)
{
    if (::unlinkat(parent, name.c_str(), 0) == 0) {
        tally.removed();
        return true;
    }
    if (errno == ENOENT) {
        return true;
    }
    if (errno != EISDIR && errno != EPERM) {
        return false;
    }
    const OwnedDescriptor folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (folder.get() < 0 || ::fstat(folder.get(), &status) != 0) {
        return false;
    }
    if (status.st_dev != bounds.volume) {
        errno = EXDEV;
        return false;
    }
    struct stat mark {};
    if (bounds.keptMark != nullptr &&
        ::fstatat(folder.get(), bounds.keptMark->c_str(), &mark, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    const bool emptied = removeContents(folder.get(), bounds, tally);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) {
        return false;
    }
    tally.removed();
    return emptied;
}

}  // namespace

std::optional<std::vector<std::string>> entryNamesOf(int folder)
{
    const int listingDescriptor = ::dup(folder);
    if (listingDescriptor < 0) {
        return std::nullopt;
    }
    // The listing reads from the start, also of a descriptor read before.
    ::lseek(listingDescriptor, 0, SEEK_SET);
    DIR* listing = ::fdopendir(listingDescriptor);
    if (listing == nullptr) {
        ::close(listingDescriptor);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(listing);
    return names;
}

bool isStrictlyBelowRoot(const std::string& path, const std::string& root)
{
    if (path.empty() || root.empty() || path.front() != '/' || root.front() != '/') {
        return false;
    }
    const auto steps = treeRemovalSteps(path);
    const auto rootSteps = treeRemovalSteps(root);
    for (const auto* list : {&steps, &rootSteps}) {
        for (const std::string& step : *list) {
            if (step == "." || step == "..") {
                return false;
            }
        }
    }
    if (steps.size() <= rootSteps.size()) {
        return false;
    }
    for (std::size_t index = 0; index < rootSteps.size(); ++index) {
        if (steps[index] != rootSteps[index]) {
            return false;
        }
    }
    return true;
}

bool removeTreeBelowRoot(const std::string& root, const std::string& path)
{
    if (!isStrictlyBelowRoot(path, root)) {
        return false;
    }
    const auto steps = treeRemovalSteps(path);
    const std::size_t first = treeRemovalSteps(root).size();
    auto current = std::make_unique<OwnedDescriptor>(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current->get() < 0) {
        return errno == ENOENT;
    }
    for (std::size_t index = first; index + 1 < steps.size(); ++index) {
        auto next = std::make_unique<OwnedDescriptor>(
            ::openat(current->get(), steps[index].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next->get() < 0) {
            // A missing step leaves nothing to remove; a link or a file on the way is refused.
            return errno == ENOENT;
        }
        current = std::move(next);
    }
    struct stat status {};
    if (::fstat(current->get(), &status) != 0) {
        return false;
    }
    DeletionCounter tally(nullptr);
    return removeEntry(current->get(), steps.back(), RemovalBounds{status.st_dev, nullptr}, tally);
}

bool removeEntryOfOpenFolder(int folder, const std::string& name)
{
    struct stat status {};
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        ::fstat(folder, &status) != 0) {
        return false;
    }
    DeletionCounter tally(nullptr);
    return removeEntry(folder, name, RemovalBounds{status.st_dev, nullptr}, tally);
}

ProvenFolderRemoval removeFolderOnceProven(const std::string& path, const std::function<bool(int folder)>& proof,
                                           const std::vector<std::string>* onlyIfEmptyBut,
                                           const DeletionProgress* progress, const std::string* keptMark)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos || slash + 1 == path.size()) {
        return ProvenFolderRemoval::NoFolder;
    }
    const std::string name = path.substr(slash + 1);
    const std::string parentPath = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (name == "." || name == ".." || !isStrictlyBelowRoot(path, parentPath)) {
        return ProvenFolderRemoval::NoFolder;
    }
    const OwnedDescriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        return errno == ENOENT ? ProvenFolderRemoval::Missing : ProvenFolderRemoval::NoFolder;
    }
    const OwnedDescriptor folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        // ELOOP: a link (never followed); ENOTDIR: a file or anything else.
        return errno == ENOENT ? ProvenFolderRemoval::Missing : ProvenFolderRemoval::NoFolder;
    }
    if (!proof(folder.get())) {
        return ProvenFolderRemoval::Unproven;
    }
    if (onlyIfEmptyBut != nullptr) {
        std::vector<std::string> names;
        if (!listEntries(folder.get(), names)) {
            return ProvenFolderRemoval::Unproven;
        }
        for (const std::string& entry : names) {
            if (std::find(onlyIfEmptyBut->begin(), onlyIfEmptyBut->end(), entry) == onlyIfEmptyBut->end()) {
                return ProvenFolderRemoval::Unproven;
            }
        }
    }
    struct stat opened {};
    if (::fstat(folder.get(), &opened) != 0) {
        return ProvenFolderRemoval::Incomplete;
    }
    DeletionCounter tally(progress);
    const bool emptied = removeContents(folder.get(), RemovalBounds{opened.st_dev, keptMark}, tally);
    // The entry removed is the one proven: a folder put in its place since has another inode.
    struct stat named {};
    if (::fstatat(parent.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        return ProvenFolderRemoval::Incomplete;
    }
    return ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0 && emptied ? ProvenFolderRemoval::Removed
                                                                                : ProvenFolderRemoval::Incomplete;
}

}  // namespace tolvan::file_system
