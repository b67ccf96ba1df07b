#include "file_system/FilesBelowRoot.h"

#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "fundamentals/UnsafePathError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace tolvan::file_system {
namespace {

std::string belowRootReason(int error)
{
    return std::strerror(error);
}

// The steps of `path` below `root`, or an UnsafePathError. Both are compared as texts after
// removing repeated and trailing separators and "." steps.
std::vector<std::string> belowRootSteps(const Path& root, const Path& path)
{
    const auto split = [](const std::string& text) {
        std::vector<std::string> steps;
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find('/', start), text.size());
            std::string step = text.substr(start, end - start);
            if (!step.empty() && step != ".") {
                steps.push_back(std::move(step));
            }
            start = end + 1;
        }
        return steps;
    };
    const std::vector<std::string> rootSteps = split(root.string());
    std::vector<std::string> pathSteps = split(path.string());
    const bool absolute = !path.string().empty() && path.string().front() == '/';
    if (absolute != (!root.string().empty() && root.string().front() == '/') || pathSteps.size() <= rootSteps.size() ||
        !std::equal(rootSteps.begin(), rootSteps.end(), pathSteps.begin())) {
        throw fundamentals::UnsafePathError(root.string(), path.string(), "it does not lie below the root");
    }
    pathSteps.erase(pathSteps.begin(), pathSteps.begin() + static_cast<std::ptrdiff_t>(rootSteps.size()));
    for (const std::string& step : pathSteps) {
        if (step == "..") {
            throw fundamentals::UnsafePathError(root.string(), path.string(), "it climbs out of the root");
        }
    }
    return pathSteps;
}

bool belowRootIsLink(int folder, const std::string& name)
{
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

[[noreturn]] void belowRootRefuseLink(const Path& root, const Path& path, const std::string& step)
{
    throw fundamentals::UnsafePathError(root.string(), path.string(),
                                        "its step '" + step + "' is a symbolic link; nothing is written through it");
}

// One folder step, opened without following a link, created when asked.
OpenedBelowRoot belowRootOpenFolder(int parent, const std::string& name, const Path& root, const Path& path,
                                    bool create)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int descriptor = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor >= 0) {
            return OpenedBelowRoot(descriptor);
        }
        const int error = errno;
        if (belowRootIsLink(parent, name)) {
            belowRootRefuseLink(root, path, name);
        }
        if (!create || (error != ENOENT && error != ENOTDIR)) {
            throw DirectoryError(path.string(), "Opening its folder '" + name + "' failed: " + belowRootReason(error));
        }
        if (error == ENOTDIR && ::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) {
            throw DirectoryError(path.string(),
                                 "Removing the non-folder '" + name + "' failed: " + belowRootReason(errno));
        }
        if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
            throw DirectoryError(path.string(), "Creating its folder '" + name + "' failed: " + belowRootReason(errno));
        }
    }
    throw DirectoryError(path.string(), "Its folder '" + name + "' kept changing while it was opened.");
}

// The folder that holds the last step, and that step's name.
std::pair<OpenedBelowRoot, std::string> belowRootParent(const Path& root, const Path& path, bool create)
{
    std::vector<std::string> steps = belowRootSteps(root, path);
    if (create) {
        ::mkdir(root.string().c_str(), 0755);
    }
    OpenedBelowRoot folder(::open(root.string().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.descriptor() < 0) {
        throw DirectoryError(root.string(), "Opening the root folder failed: " + belowRootReason(errno));
    }
    std::string last = std::move(steps.back());
    steps.pop_back();
    for (const std::string& step : steps) {
        folder = belowRootOpenFolder(folder.descriptor(), step, root, path, create);
    }
    return {std::move(folder), std::move(last)};
}

}  // namespace

OpenedBelowRoot::OpenedBelowRoot(OpenedBelowRoot&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

OpenedBelowRoot& OpenedBelowRoot::operator=(OpenedBelowRoot&& other) noexcept
{
    if (this != &other) {
        close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

OpenedBelowRoot::~OpenedBelowRoot()
{
    close();
}

bool OpenedBelowRoot::close()
{
    if (m_descriptor < 0) {
        return true;
    }
    return ::close(std::exchange(m_descriptor, -1)) == 0;
}

OpenedBelowRoot openBelowRoot(const Path& root, const Path& path, const BelowRootOpening& opening)
{
    auto [folder, name] = belowRootParent(root, path, opening.createFolders);
    if ((opening.flags & O_DIRECTORY) != 0) {
        return belowRootOpenFolder(folder.descriptor(), name, root, path, opening.createFolders);
    }
    const int descriptor =
        ::openat(folder.descriptor(), name.c_str(), opening.flags | O_NOFOLLOW | O_CLOEXEC, opening.mode);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ELOOP || belowRootIsLink(folder.descriptor(), name)) {
            belowRootRefuseLink(root, path, name);
        }
        throw FileError(path.string(), "Opening the file failed: " + belowRootReason(error));
    }
    return OpenedBelowRoot(descriptor);
}

bool writeBelowRoot(const Path& root, const Path& file, std::string_view data, std::uint64_t offset)
{
    OpenedBelowRoot opened;
    try {
        opened = openBelowRoot(root, file, {O_WRONLY | O_CREAT, 0644, false});
    } catch (const fundamentals::UnsafePathError&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t count = ::pwrite(opened.descriptor(), data.data() + written, data.size() - written,
                                       static_cast<off_t>(offset + written));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return opened.close();
}

void createNewFileBelowRoot(const Path& root, const Path& file, unsigned long long size)
{
    {
        auto [folder, name] = belowRootParent(root, file, true);
        struct stat status {};
        if (::fstatat(folder.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(status.st_mode) && static_cast<unsigned long long>(status.st_size) == size) {
                return;
            }
            const int removed =
                ::unlinkat(folder.descriptor(), name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0);
            if (removed != 0 && errno != ENOENT) {
                throw FileError(file.string(),
                                "Removing what was at the file's place failed: " + belowRootReason(errno));
            }
        }
    }
    OpenedBelowRoot opened = openBelowRoot(root, file, {O_WRONLY | O_CREAT | O_EXCL, 0644, true});
    bool failed = false;
    if (size > 0) {
        const char zero = 0;
        failed = ::pwrite(opened.descriptor(), &zero, 1, static_cast<off_t>(size - 1)) != 1;
    }
    if (!opened.close() || failed) {
        throw FileError(file.string(), "Failed to resize the file. Possibly, out of disk space.");
    }
}

void moveBelowRoot(const Path& root, const Path& source, const Path& target)
{
    auto [from, fromName] = belowRootParent(root, source, false);
    auto [to, toName] = belowRootParent(root, target, true);
    if (belowRootIsLink(from.descriptor(), fromName)) {
        belowRootRefuseLink(root, source, fromName);
    }
    if (::renameat(from.descriptor(), fromName.c_str(), to.descriptor(), toName.c_str()) != 0) {
        throw FileError(source.string(), "Moving it to '" + target.string() + "' failed: " + belowRootReason(errno));
    }
}

void removeBelowRoot(const Path& root, const Path& file)
{
    std::pair<OpenedBelowRoot, std::string> parent;
    try {
        parent = belowRootParent(root, file, false);
    } catch (const DirectoryError&) {
        // A folder that is missing holds no file to remove.
        return;
    }
    if (::unlinkat(parent.first.descriptor(), parent.second.c_str(), 0) != 0 && errno != ENOENT) {
        throw FileError(file.string(), "Removing the file failed: " + belowRootReason(errno));
    }
}

BelowRootChecker::BelowRootChecker(std::string root) : m_root(std::move(root)) {}

bool BelowRootChecker::isRegularFile(const std::string& path, std::uint64_t size) const
{
    const std::size_t separator = path.rfind('/');
    if (separator == std::string::npos) {
        return false;
    }
    const std::string_view folderText(path.data(), separator);
    struct stat status {};
    if (m_realFolders.find(folderText) != m_realFolders.end()) {
        return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
               static_cast<std::uint64_t>(status.st_size) == size;
    }
    try {
        auto [folder, name] = belowRootParent(Path(m_root), Path(path), false);
        m_realFolders.emplace(folderText);
        return ::fstatat(folder.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) == size;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tolvan::file_system
