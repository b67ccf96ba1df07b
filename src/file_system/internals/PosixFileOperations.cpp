/*
 * Copies, moves and removes file system entries with POSIX and Linux calls, reporting errors as
 * numbers or as a CopyFailure. copyItem reads the kind of the source and hands it to the function
 * for a link, a folder or a regular file; the one for folders calls copyItem again for each entry,
 * so the first failure ends the whole copy. Most steps learn their error from errno, so its value
 * has to be taken before another system call can change it.
 */
#include "file_system/internals/PosixFileOperations.h"

#include "file_system/internals/FileStatus.h"
#include "fundamentals/StringAlgorithms.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

namespace tolvan::file_system::internals {
namespace {

constexpr mode_t createdFolderMode = 0755;

// Reads all names and closes the folder before returning, so a recursing caller holds no folder
// open per level and may remove entries while it goes through the list. An empty list alone does
// not tell an empty folder from one that could not be opened; `error` does.
std::vector<std::string> entryNames(const std::string& folder, int& error)
{
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        error = errno;
        return names;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(directory);
    error = 0;
    return names;
}

// Takes errno as it stands, so call it directly after the failing step, before any clean-up.
std::optional<CopyFailure> failure(const std::string& step)
{
    return CopyFailure{errno, step};
}

// Sets the times of the entry itself, even if it is a link. A failure is not reported: the copy
// counts as done without its times.
void copyTimes(const std::string& destination, const struct stat& source)
{
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    ::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::optional<CopyFailure> copyRegularFile(const std::string& source, const std::string& destination,
                                           const struct stat& status)
{
    // The kind was read by name earlier; O_NOFOLLOW makes the open fail if a link has taken that
    // name since.
    const int input = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (input < 0) {
        return failure("Opening '" + source + "' failed.");
    }
    // O_EXCL refuses a name that is already taken. The file stays owner-only until copyOpenedFile
    // has written the content and sets the final bits.
    const int output = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (output < 0) {
        // The failure is built before the close, which could change errno.
        auto result = failure("Creating '" + destination + "' failed.");
        ::close(input);
        return result;
    }
    auto result = copyOpenedFile(input, output, source, destination, status);
    // Closing can be the first step to report a delayed write error, so its result counts too,
    // unless an earlier failure is already held.
    if (::close(output) != 0 && !result) {
        result = failure("Writing '" + destination + "' failed.");
    }
    ::close(input);
    return result;
}

std::optional<CopyFailure> copyLink(const std::string& source, const std::string& destination)
{
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = ::readlink(source.c_str(), target.data(), target.size() - 1);
    if (length < 0) {
        return failure("Reading the link '" + source + "' failed.");
    }
    // readlink adds no terminating zero, so the text is cut by the returned length.
    const std::string text(target.data(), static_cast<size_t>(length));
    if (::symlink(text.c_str(), destination.c_str()) != 0) {
        return failure("Creating the link '" + destination + "' failed.");
    }
    return std::nullopt;
}

std::optional<CopyFailure> copyFolder(const std::string& source, const std::string& destination,
                                      const struct stat& status)
{
    // Owner-only while it fills, so nobody else sees a half-copied tree.
    if (::mkdir(destination.c_str(), 0700) != 0) {
        return failure("Creating the directory '" + destination + "' failed.");
    }
    int error = 0;
    const auto names = entryNames(source, error);
    if (error != 0) {
        // failure() reads errno, so the number from the listing is put back first.
        errno = error;
        return failure("Listing '" + source + "' failed.");
    }
    for (const auto& name : names) {
        if (auto result = copyItem(source + "/" + name, destination + "/" + name)) {
            return result;
        }
    }
    // The bits come after the entries: a source folder of mode 0555 would otherwise refuse its own
    // content. The mask drops set-user-ID, set-group-ID and sticky bits.
    if (::chmod(destination.c_str(), status.st_mode & 0777) != 0) {
        return failure("Setting the permissions of '" + destination + "' failed.");
    }
    // Last, because creating entries changes the folder's modification time.
    copyTimes(destination, status);
    return std::nullopt;
}

}  // namespace

std::optional<CopyFailure> copyOpenedFile(int input, int output, const std::string& source,
                                          const std::string& destination, const struct stat& status)
{
    std::optional<CopyFailure> result;
    // The kernel copies without passing the bytes through the process where the file system allows
    // it; otherwise, before anything was copied, the bytes are read and written here.
    bool kernelCopied = false;
    bool copyDone = false;
    while (!result && !copyDone) {
        // Null offsets make the call use and advance the positions of both files. Each call asks
        // for at most 1 GiB, so larger files take several turns.
        const ssize_t moved = ::copy_file_range(input, nullptr, output, nullptr, std::size_t{1} << 30, 0);
        if (moved > 0) {
            kernelCopied = true;
        } else if (moved == 0) {
            // Zero after some bytes were moved is the end of the file. Zero on the first call may
            // also come from a file system that cannot serve this call, so the read loop below
            // decides; for an empty file it ends at once.
            copyDone = kernelCopied;
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (!kernelCopied && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                                     errno == EBADF || errno == ETXTBSY)) {
            break;
        } else {
            result = failure("Writing '" + destination + "' failed.");
        }
    }
    // Stays empty when the kernel did the work or a step failed; the loop below is then skipped.
    std::vector<char> buffer(copyDone || result ? 0 : 256 * 1024);
    while (!result && !copyDone) {
        const ssize_t got = ::read(input, buffer.data(), buffer.size());
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            result = failure("Reading '" + source + "' failed.");
            break;
        }
        // A write may take fewer bytes than offered: of 262144 read, a first write of 100000
        // leaves 162144 to be written from offset 100000.
        ssize_t written = 0;
        while (written < got) {
            const ssize_t put = ::write(output, buffer.data() + written, static_cast<size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                result = failure("Writing '" + destination + "' failed.");
                break;
            }
            written += put;
        }
    }
    if (!result && ::fchmod(output, status.st_mode & 0777) != 0) {
        result = failure("Setting the permissions of '" + destination + "' failed.");
    }
    // Set after the last write, since writing changes the modification time.
    if (!result) {
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        ::futimens(output, times);
    }
    return result;
}

// Makes the folders from the top down, one prefix per separator: "/a/b" gives "/a", then "/a/b".
// The search starts at index 1, so a leading "/" yields no empty prefix.
int createDirectories(const std::string& path)
{
    if (path.empty()) {
        return ENOENT;
    }
    std::string::size_type position = 0;
    while (position != std::string::npos) {
        position = path.find('/', position + 1);
        const std::string prefix = path.substr(0, position);
        if (prefix.empty() || prefix == "/") {
            continue;
        }
        if (::mkdir(prefix.c_str(), createdFolderMode) == 0) {
            continue;
        }
        // Kept before readStatus can change errno.
        const int error = errno;
        const auto status = readStatus(prefix, true);
        if (error == EEXIST && status && S_ISDIR(status->st_mode)) {
            continue;
        }
        if (status && S_ISDIR(status->st_mode)) {
            continue;  // exists already, although mkdir reported something else (read-only parent)
        }
        // EEXIST here means that something other than a folder holds the name, which ENOTDIR tells
        // the caller more clearly.
        return error == EEXIST ? ENOTDIR : error;
    }
    return 0;
}

namespace {

// The move where the file system refuses a rename that never replaces (some network and FUSE file
// systems answer EINVAL): the free name is taken first by an empty file of our own, created only if
// nothing holds the name, and the plain rename then replaces just that file. 0, EEXIST when the
// name is taken, or the rename's error (the placeholder removed again).
int moveAsideOverPlaceholder(int folder, const std::string& name, const std::string& aside)
{
    const int placeholder = ::openat(folder, aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder < 0) {
        return errno;
    }
    ::close(placeholder);
    if (::renameat(folder, name.c_str(), folder, aside.c_str()) == 0) {
        return 0;
    }
    // Saved first, because removing the placeholder can change errno.
    const int error = errno;
    ::unlinkat(folder, aside.c_str(), 0);
    return error;
}

}  // namespace

// For "save" the names tried are "save.moved-aside", "save.moved-aside-2" and so on up to "-999";
// if all are taken the answer is EEXIST. `aside` is overwritten on failure too.
int moveAside(int folder, const std::string& name, std::string& aside)
{
    bool noReplaceRefused = false;
    for (int number = 1; number < 1000; ++number) {
        aside = name + ".moved-aside" + (number == 1 ? std::string() : "-" + std::to_string(number));
        int error = 0;
        if (!noReplaceRefused) {
            error = ::renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
            // After one such refusal the placeholder way is used in this same turn and for the
            // remaining numbers.
            noReplaceRefused = error == EINVAL || error == ENOSYS;
        }
        if (noReplaceRefused) {
            error = moveAsideOverPlaceholder(folder, name, aside);
        }
        // A taken name is the one reason to try the next number; success or another error ends the
        // search.
        if (error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}

bool removeTree(const std::string& path)
{
    const auto status = readStatus(path, false);
    if (!status) {
        // An entry that is already gone counts as removed.
        return errno == ENOENT;
    }
    if (!S_ISDIR(status->st_mode)) {
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    }
    int error = 0;
    bool removedAll = true;
    for (const auto& name : entryNames(path, error)) {
        // The recursive call stands left of "&&" so that it runs even after an earlier entry
        // failed; the other way round, the remaining entries would be skipped.
        removedAll = removeTree(path + "/" + name) && removedAll;
    }
    if (error != 0) {
        return false;
    }
    return ::rmdir(path.c_str()) == 0 && removedAll;
}

std::optional<CopyFailure> copyItem(const std::string& source, const std::string& destination)
{
    const auto status = readStatus(source, false);
    if (!status) {
        return failure("Reading the attributes of '" + source + "' failed.");
    }
    if (S_ISLNK(status->st_mode)) {
        return copyLink(source, destination);
    }
    if (S_ISDIR(status->st_mode)) {
        return copyFolder(source, destination, *status);
    }
    if (S_ISREG(status->st_mode)) {
        return copyRegularFile(source, destination, *status);
    }
    // A pipe, socket or device lands here. No call failed, so the error number is given directly
    // instead of through errno.
    return CopyFailure{EINVAL, "'" + source + "' is neither a file, a directory nor a symbolic link."};
}

// Gives a name and creates nothing. "/srv/data.txt" leads to a name in "/srv", "data.txt" to one
// in ".".
std::string temporarySibling(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    // For a child of the root folder the folder text is empty and the name starts with "/".
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string candidate;
    // A clash with an existing name is rare; a few draws settle it, and a folder that cannot be
    // read makes the caller's next step fail with a clear error anyway.
    for (int attempt = 0; attempt < 16; ++attempt) {
        candidate = folder + "/.tolvan-" + fundamentals::string_algorithms::randomCharacters(8) + ".tmp";
        // A name counts as free only on ENOENT; any other error leads to another draw. After 16
        // draws the last candidate is returned as it is.
        if (!readStatus(candidate, false) && errno == ENOENT) {
            break;
        }
    }
    return candidate;
}

}  // namespace tolvan::file_system::internals
