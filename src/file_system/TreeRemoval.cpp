#include "file_system/TreeRemoval.h"

#include "file_system/internals/OwnedDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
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

bool removeEntry(int parent, const std::string& name);

// Removes everything inside the open folder.
bool removeContents(int folder)
{
    const auto names = entryNamesOf(folder);
    if (!names) {
        return false;
    }
    bool removed = true;
    bool madeWritable = false;
    for (const std::string& name : *names) {
        bool entryRemoved = removeEntry(folder, name);
        if (!entryRemoved && errno == EACCES && !madeWritable) {
            // A folder the game made read-only for its owner: the owner may make it writable again.
            madeWritable = true;
            struct stat status {};
            if (::fstat(folder, &status) == 0 && ::fchmod(folder, (status.st_mode & 07777) | S_IRWXU) == 0) {
                entryRemoved = removeEntry(folder, name);
            }
        }
        removed = entryRemoved && removed;
    }
    return removed;
}

// Removes one entry of the open folder: a folder with what it holds, anything else (a link
// included) by its name.
bool removeEntry(int parent, const std::string& name)
{
    if (::unlinkat(parent, name.c_str(), 0) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return true;
    }
    if (errno != EISDIR && errno != EPERM) {
        return false;
    }
    const internals::OwnedDescriptor folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        return false;
    }
    const bool emptied = removeContents(folder.get());
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 && emptied;
}

}  // namespace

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
    auto current =
        std::make_unique<internals::OwnedDescriptor>(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current->get() < 0) {
        return errno == ENOENT;
    }
    for (std::size_t index = first; index + 1 < steps.size(); ++index) {
        auto next = std::make_unique<internals::OwnedDescriptor>(
            ::openat(current->get(), steps[index].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next->get() < 0) {
            // A missing step leaves nothing to remove; a link or a file on the way is refused.
            return errno == ENOENT;
        }
        current = std::move(next);
    }
    return removeEntry(current->get(), steps.back());
}

std::optional<std::vector<std::string>> entryNamesOf(int folder)
{
    const int listingDescriptor = ::dup(folder);
    if (listingDescriptor < 0) {
        return std::nullopt;
    }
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

}  // namespace tolvan::file_system
