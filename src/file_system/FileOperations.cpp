/*
 * Creates, deletes, moves and copies files and folders through POSIX calls, some functions
 * throwing on failure and others logging it and answering false or an error number. Moves and
 * copies share one scheme: refuse the same or nested items, make the parent folder, rename an
 * existing target to a temporary name beside it, rename the new item into place, then delete the
 * old one. An object on the stack holds the renamed target, so an exception before its commit puts
 * the old item back. Copies are completed under a temporary name first, which leaves only renames
 * for the moment the target changes. Folder deletion walks the tree recursively with one counter
 * that reports progress.
 */
#include "file_system/FileOperations.h"

#include "file_system/FileAttributes.h"
#include "file_system/FileSystemChannel.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "file_system/PathFunctions.h"
#include "file_system/internals/FileStatus.h"
#include "file_system/internals/LocalFilePath.h"
#include "file_system/internals/PosixFileOperations.h"
#include "fundamentals/ScopeTimer.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace tolvan::file_system {
namespace {

using internals::describeError;
using internals::isSameFile;
using internals::readStatus;
using service_library::Logger;
using Flags = Path::NormalizationFlags;

// The error of a failed operating-system call, in the form the logger's exception methods take.
Poco::FileException systemFailure(int error, const std::string& path)
{
    // The path goes in as the exception's argument and the errno value as its code, so a handler
    // can read the number as well as the text.
    return Poco::FileException(describeError(error), path, error);
}

std::string moveFailure(const Path& target, const std::string& description, const std::string& reason)
{
    return fmt::format("Could not move to {}; because of error {} and reason {}", target, description, reason);
}

std::string copyFailure(const Path& target, const std::string& description, const std::string& reason)
{
    return "Could not copy to " + target.string() + "; because of error " + description + " and reason " + reason;
}

// The folder that holds a path text.
std::string holdingFolder(const std::string& path)
{
    // "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", the two end points at which
    // liesWithin stops climbing.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Who an item is for the nesting checks: a link is itself, anything else is what it names.
std::optional<struct stat> identity(const std::string& path)
{
    // A link can be moved into the folder it names without taking that folder along, so its own
    // device and inode are used. liesWithin compares with followed status, which makes a link the
    // container of nothing.
    auto status = readStatus(path, false);
    if (status && S_ISLNK(status->st_mode)) {
        return status;
    }
    return readStatus(path, true);
}

// Whether the path, or one of the folders above it, is the given item: the path then lies inside
// it. Folders are compared by device and inode, so links and bind mounts on the way count.
bool liesWithin(std::string path, const struct stat& item)
{
    // Parts that do not exist yet have no status and are climbed past. For the item /a and the
    // path /a/b/c with c missing, the loop tests /a/b/c, then /a/b, then finds /a and answers
    // true.
    for (;;) {
        const auto status = readStatus(path, true);
        if (status && isSameFile(*status, item)) {
            return true;
        }
        // Everything above an existing entry is a folder, which a non-folder item cannot be.
        if ((status && !S_ISDIR(item.st_mode)) || path == "/" || path == ".") {
            return false;
        }
        path = holdingFolder(path);
    }
}

// Both paths name the same existing file, directly or through links or bind mounts.
bool sameExistingFile(const std::string& a, const std::string& b)
{
    // A missing path or a dangling link has no followed status, so the answer is then false and
    // callers go on as with two separate items.
    const auto first = readStatus(a, true);
    const auto second = readStatus(b, true);
    return first && second && isSameFile(*first, *second);
}

// Why the source cannot be put at the target without destroying one inside the other, or empty.
std::string nestingConflict(const std::string& source, const std::string& target)
{
    // The search starts at the folder holding the target, since the target itself need not exist.
    // With source /a and target /a/b/c it climbs from /a/b to /a and refuses: a folder cannot be
    // renamed into itself, and a copy would be written into the tree being read.
    if (const auto item = identity(source); item && liesWithin(holdingFolder(target), *item)) {
        return "The target lies inside the source.";
    }
    // An existing source has only folders above it, so only a folder target can hold it.
    if (const auto item = identity(target);
        item && S_ISDIR(item->st_mode) && liesWithin(holdingFolder(source), *item)) {
        // With target /a and source /a/b, setting the target aside would carry the source away
        // with it, and the commit would then delete both.
        return "The source lies inside the target.";
    }
    return {};
}

// Moves an existing target out of the way so that a new item can take its place. Once the new
// item is in place, commit() removes the old one; otherwise the old one is put back.
class TargetSetAside {
public:
    // Failure to rename is recorded, not thrown, so that each caller can clean up and throw its
    // own error; callers must ask failed() before they put anything at the target.
    explicit TargetSetAside(std::string target) : m_target(std::move(target))
    {
        // Links are not followed, so even a dangling link counts as a target to be set aside. With
        // nothing there, commit() and the destructor have no work.
        if (!readStatus(m_target, false)) {
            return;
        }
        // A name in the same folder keeps both this rename and the one back within one file
        // system.
        std::string aside = internals::temporarySibling(m_target);
        if (::rename(m_target.c_str(), aside.c_str()) != 0) {
            m_error = errno;
            return;
        }
        // Set only after the rename succeeded, because a filled m_aside is what tells the
        // destructor to rename back.
        m_aside = std::move(aside);
    }
    // A copy would hold the same temporary name and try to put the old item back a second time.
    TargetSetAside(const TargetSetAside&) = delete;
    TargetSetAside& operator=(const TargetSetAside&) = delete;

    ~TargetSetAside()
    {
        if (m_aside.empty()) {
            return;
        }
        // This runs while an exception may be on its way to the caller, so a failure here is
        // logged and not thrown.
        if (::rename(m_aside.c_str(), m_target.c_str()) != 0) {
            Logger::Error("Could not put '{}' back in place of '{}': {}", m_aside, m_target, describeError(errno));
        }
    }

    bool failed() const { return m_error != 0; }
    int error() const { return m_error; }

    void commit()
    {
        if (m_aside.empty()) {
            return;
        }
        // The name is taken out before the deletion, so the destructor does not put a half-deleted
        // old item over the new one. A moved-from string has no guaranteed value, hence the
        // explicit clear. A failed deletion is only logged, as the new item already stands in its
        // place.
        const std::string aside = std::move(m_aside);
        m_aside.clear();
        if (!deleteFileOrDirectory(Path(aside), true)) {
            Logger::Error("The replaced '{}' is left behind as '{}'.", m_target, aside);
        }
    }

private:
    std::string m_target;
    // Where the old target is now; empty when there was none, when its rename failed, or after
    // commit().
    std::string m_aside;
    // The errno of the failed rename, zero when it succeeded or was not needed.
    int m_error = 0;
};

// Copies the source into a temporary item beside the target; empty on failure (nothing is left).
std::optional<internals::CopyFailure> stageCopy(const std::string& source, const std::string& staged)
{
    // A partial copy is removed here, so callers have to clean up the staged item only for
    // failures that come after a successful copy.
    auto failure = internals::copyItem(source, staged);
    if (failure) {
        internals::removeTree(staged);
    }
    return failure;
}

// Copies `from` beside `to` and puts the copy in the target's place. An existing target is removed
// only once the copy is complete; when it cannot be moved out of the way, refuse() throws.
template <typename Refusal>
void copyIntoPlace(const Path& source, const Path& target, const std::string& from, const std::string& to,
                   const Refusal& refuse)
{
    // Staged in the target's own folder, so that the last step is a rename within one file system
    // and not another copy.
    const std::string staged = internals::temporarySibling(to);
    if (const auto failure = stageCopy(from, staged)) {
        throw FileError(source, copyFailure(target, describeError(failure->error), failure->step));
    }
    // Comes after the copy: a source that cannot be read or a full disk leaves the target
    // untouched under its own name.
    TargetSetAside old(to);
    if (old.failed()) {
        internals::removeTree(staged);
        // Must not return, or the rename below would run with the target still in place and the
        // staged copy gone.
        refuse();
    }
    if (::rename(staged.c_str(), to.c_str()) != 0) {
        // Saved first, because the calls made by removeTree can change errno. The throw below then
        // destroys the set-aside object, which puts the old target back.
        const int error = errno;
        internals::removeTree(staged);
        throw FileError(source, copyFailure(target, describeError(error), ""));
    }
    old.commit();
}

void deleteObject(const Path& path)
{
    Logger::ChannelInfo(fileSystemChannel, "Attempting to delete object '{}'.", path);
    const std::string normal = path.native();
    // The status is that of the item itself, so a missing path, a link or a plain file returns
    // here without a change and without an error.
    const auto status = readStatus(normal, false);
    if (!status || !S_ISDIR(status->st_mode)) {
        return;
    }
    if (!internals::removeTree(normal)) {
        throw DirectoryError(path, fmt::format("Could not remove '{}'.", normal));
    }
}

void deleteDirectoryRecursive(const Path& directory, DeletionCounter& counter)
{
    try {
        const std::string normal = directory.native();
        // The names are collected before any entry is touched, since changing a folder while it is
        // being listed can make readdir skip or repeat entries.
        std::vector<std::string> names;
        if (DIR* listing = ::opendir(normal.c_str())) {
            while (const dirent* entry = ::readdir(listing)) {
                const std::string name = entry->d_name;
                // Following these two would lead the recursion back into the same folder or up
                // into its parent.
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
            ::closedir(listing);
        }
        for (const auto& name : names) {
            const Path entry = Path(normal + "/" + name).localized();
            // Tested before directoryExists, so that a link to a folder is removed as a link and
            // the folder it names is not entered.
            if (isSymlink(entry)) {
                if (!deleteSymlink(entry)) {
                    throw DirectoryError(entry, fmt::format("Failed to delete symbolic link, '{}'.", entry));
                }
                counter.removed();
                continue;
            }
            setWritable(entry, true);
            if (directoryExists(entry)) {
                // Not counted here: the inner call counts the subfolder itself as its last step.
                deleteDirectoryRecursive(entry, counter);
            } else {
                deleteObject(entry);
                counter.removed();
            }
        }
        setWritable(directory, true);
        deleteObject(directory);
        counter.removed();
    } catch (const std::exception& error) {
        // An exception caught here is wrapped with this folder's path, so an error deep in the
        // tree gathers one layer for each folder on the way out.
        throw DirectoryError(
            directory,
            fmt::format("Could not remove {} '{}'.", directoryExists(directory) ? "directory" : "file", directory),
            error);
    }
}

}  // namespace

void createDirectory(const Path& directory)
{
    const std::string normal = directory.native();
    // Links are followed, so a link to a folder counts as an existing folder and is left as it is.
    const auto status = readStatus(normal, true);
    if (status && !S_ISDIR(status->st_mode)) {
        throw DirectoryError(directory, "The 'directory' already exists as a file.");
    }
    if (status) {
        Logger::Info("Directory paths: '{}' already exists.", normal);
        return;
    }
    Logger::Info("Creating directory paths: '{}'.", normal);
    if (const int error = internals::createDirectories(normal); error != 0) {
        // The reason is part of the message: it is what the user reads of the failure.
        throw DirectoryError(directory, "Could not create directory: " + describeError(error) + ".",
                             systemFailure(error, normal));
    }
}

bool createDirectoryForFile(const Path& file)
{
    // Failures in this function are logged and answered with false; callers that need an exception
    // throw their own.
    if (file.isEmpty()) {
        Logger::Warning("Empty path passed to createDirectoryForFile function.");
        return false;
    }
    const std::string parent = file.parent().native();
    if (pathExists(parent)) {
        if (directoryExists(parent)) {
            return true;
        }
        // What stands there may be the user's: it is kept beside its place, never deleted.
        std::string aside;
        // ENOENT means the item vanished after the check, which frees the place just as well, so
        // the work goes on. Other errors end the call before any folder is made.
        if (const int error = internals::moveAside(AT_FDCWD, parent, aside); error != 0 && error != ENOENT) {
            Logger::ExceptionError(systemFailure(error, parent),
                                   "Could not create directory for file '{}': Error moving aside the file in its place",
                                   file);
            return false;
        } else if (error == 0) {
            Logger::Warning("The file '{}' stands where a folder goes: it is moved aside to '{}'.", parent, aside);
        }
    }
    if (const int error = internals::createDirectories(parent); error != 0) {
        Logger::ExceptionError(systemFailure(error, parent),
                               "Could not create directory for file '{}': Error creating directory", file);
        return false;
    }
    return true;
}

void createNewFile(const Path& file, unsigned long long size)
{
    // Ensures the parent first, so the exclusive open below does not fail for want of a folder.
    if (!createDirectoryForFile(file)) {
        throw DirectoryError(file, "Failed to create directory for the file.");
    }
    const std::string& path = file.string();
    try {
        // Not following links: a link, even a dangling one, is replaced and its target untouched.
        if (const auto status = readStatus(path, false)) {
            const bool link = S_ISLNK(status->st_mode);
            const auto actual = static_cast<unsigned long long>(status->st_size);
            // Only a regular file of exactly the wanted size is kept, with its content as it is. A
            // link's size is the length of its target text, so a match there means nothing and the
            // type is tested too.
            if (S_ISREG(status->st_mode) && actual == size) {
                Logger::Info("Attempting to create file '{}' which already exists with the proper size ({} B); "
                             "skipping.",
                             file, size);
                return;
            }
            if (link) {
                Logger::Info("Attempting to create file '{}' which already exists, but is a symbolic link. Will "
                             "remove the symbolic link first.",
                             file);
            } else {
                Logger::Info("Attempting to create file '{}' which already exists with the wrong size: {} B, "
                             "expected {} B. Will remove the existing file first.",
                             file, actual, size);
            }
            // rmdir removes only an empty folder, so one with content is refused and reported
            // instead of being deleted.
            const int removed = S_ISDIR(status->st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
            if (removed != 0) {
                throw systemFailure(errno, path);
            }
        }
        // O_EXCL makes the open fail if something has taken the name since the removal above, so a
        // file made by another process is not opened or resized. The mode is further reduced by
        // the process's umask.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            if (errno != EEXIST) {
                throw systemFailure(errno, path);
            }
            throw FileError(file, std::string("Failed to create the file.") +
                                      (pathExists(path) ? "The file exists." : "The file does not exist."));
        }
        bool failed = false;
        if (size > 0) {
            const char zero = 0;
            // One zero byte at the last position stretches the file, and the gap before it reads
            // as zeros without being written: a size of 1000 writes at offset 999. Size 0 is
            // excluded above because size - 1 would wrap around.
            failed = ::pwrite(descriptor, &zero, 1, static_cast<off_t>(size - 1)) != 1;
        }
        // close stands first in the expression so that it runs even after a failed write; it can
        // also report a write error that was delayed until then.
        failed = ::close(descriptor) != 0 || failed;
        if (failed) {
            throw FileError(file, "Failed to resize the file. Possibly, out of disk space.");
        }
    } catch (const Poco::Exception& error) {
        // Turns the system errors thrown above into a FileError that keeps the original as its
        // cause.
        throw FileError(file, "Failed creating new file.", error);
    }
    Logger::ChannelInfo(fileSystemChannel, "Created new file '{}' with size {} bytes.", file, size);
}

void deleteFile(const Path& file)
{
    if (file.isEmpty()) {
        throw FileError(file, "Empty path passed.");
    }
    const QString localText = internals::toLocalFilePath(file.string());
    const std::string local = localText.toStdString();
    // The check is on the converted local path, the same text that is unlinked below.
    if (local.empty() || local.front() != '/') {
        throw FileError(file, "Path is not absolute.");
    }
    const std::string parent = QFileInfo(localText).absolutePath().toStdString();
    // Links are not followed, so a dangling link counts as present and is itself what gets
    // unlinked.
    const auto status = readStatus(local, false);
    if (!status) {
        Logger::ChannelInfo(fileSystemChannel, "File {} does not exist. Treat as successful delete.", file);
        return;
    }
    // Tried without preparation first; permissions are changed only after a refusal.
    if (::unlink(local.c_str()) != 0) {
        try {
            // Removing a name needs write permission on the folder that holds it, so the parent
            // comes before the file.
            if (!canWrite(parent, FileClass::User)) {
                setWritable(parent, true);
            }
            // Links are left out because a change of mode goes through a link and would alter the
            // file it names.
            if (!S_ISLNK(status->st_mode) && !canWrite(local, FileClass::User)) {
                setWritable(local, true);
            }
        } catch (const std::exception& error) {
            // Only a warning: the second unlink decides whether the deletion failed.
            Logger::Warning("Could not make '{}' writable before deleting it again: {}", file, error.what());
        }
        if (::unlink(local.c_str()) != 0) {
            // Kept in a variable because building the message may change errno.
            const int error = errno;
            throw FileError(file,
                            fmt::format("Failed to delete file '{}' (code {}): {}", file, error, describeError(error)));
        }
    }
    Logger::ChannelInfo(fileSystemChannel, "Deleted file: {}", file);
}

// A path that is not a folder answers true, while a folder that cannot be listed answers false, so
// an only-if-empty deletion refuses what it cannot look into.
bool isDirectoryEmpty(const Path& directory)
{
    if (!directoryExists(directory)) {
        return true;
    }
    DIR* listing = ::opendir(directory.string().c_str());
    if (listing == nullptr) {
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(listing);
    return empty;
}

// The clock starts at construction, so a deletion shorter than one interval reports nothing. The
// progress object is held by pointer and must outlive the counter.
DeletionCounter::DeletionCounter(const DeletionProgress* progress)
    : m_progress(progress), m_lastTold(std::chrono::steady_clock::now())
{
}

void DeletionCounter::removed()
{
    ++m_removed;
    if (m_progress == nullptr || !m_progress->report) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Time is looked at only when an item is counted. With an interval of 100 ms and items at 40,
    // 90 and 130 ms, there is one report, at 130 ms, with the number 3. No closing report is made,
    // so the last number told can be below the final count.
    if (now - m_lastTold >= m_progress->interval) {
        m_lastTold = now;
        m_progress->report(m_removed);
    }
}

void deleteDirectory(const Path& directory, bool onlyIfEmpty)
{
    // The temporary lives until this call returns, which covers the counter that points to it.
    deleteDirectory(directory, onlyIfEmpty, DeletionProgress{});
}

void deleteDirectory(const Path& directory, bool onlyIfEmpty, const DeletionProgress& progress)
{
    const fundamentals::ScopeTimer timer(fmt::format("deleteDirectory ({}) timer", directory));
    if (directory.isEmpty()) {
        throw DirectoryError(directory, "Empty path passed.");
    }
    if (!directory.isAbsolute()) {
        throw DirectoryError(directory, "Path is not absolute.");
    }
    if (!directory.doesExist()) {
        Logger::ChannelInfo(fileSystemChannel, "Directory '{}' does not exist. Treating as successful delete.",
                            directory);
        return;
    }
    // A link to a folder goes alone: what it points to belongs to someone else.
    if (isSymlink(directory)) {
        if (!deleteSymlink(directory)) {
            throw DirectoryError(directory, fmt::format("Failed to delete symbolic link, '{}'.", directory));
        }
        Logger::Info("The directory '{}' was a symbolic link; the link was deleted.", directory);
        return;
    }
    if (!directoryExists(directory)) {
        throw DirectoryError(directory, "The path is not a directory.");
    }
    // Refused before any permission is changed, so a folder with content stays exactly as it was.
    if (onlyIfEmpty && !isDirectoryEmpty(directory)) {
        throw DirectoryError(directory, "Directory is not empty.");
    }
    if (!canWrite(directory, FileClass::User)) {
        Logger::ChannelInfo(fileSystemChannel, "Making the directory '{}' writable prior to deletion.", directory);
        setWritable(directory, true);
    }
    DeletionCounter counter(&progress);
    deleteDirectoryRecursive(directory, counter);
    Logger::Info("The directory '{}' was deleted {}.", directory, onlyIfEmpty ? "(it was empty)" : "recursively");
}

bool deleteFileOrDirectory(const Path& path, bool recursively)
{
    return deleteFileOrDirectory(path, recursively, KnownPresence::Unknown);
}

bool deleteFileOrDirectory(const Path& path, bool recursively, KnownPresence presence)
{
    // A caller that knows the item is missing saves the status call; other values of presence lead
    // to the normal check.
    if (presence == KnownPresence::Missing || !path.doesExist()) {
        Logger::ChannelInfo(fileSystemChannel,
                            "Attempted to delete a non-existent file or directory. Acting as if delete was "
                            "successful: {}",
                            path);
        return true;
    }
    try {
        // directoryExists alone would let a link to a folder through to the folder branch; with
        // the second test, only the link is unlinked.
        if (!directoryExists(path) || isSymlink(path)) {
            deleteFile(path);
        } else {
            const bool empty = isDirectoryEmpty(path);
            // The argument is onlyIfEmpty, and it is false only for a recursive request on a
            // folder with content. A non-recursive request on such a folder therefore throws,
            // which becomes false below; an empty folder stays guarded in case something appears
            // in it meanwhile.
            deleteDirectory(path, !recursively || empty);
        }
    } catch (const std::exception& error) {
        Logger::Error("Could not remove '{}'. Error: {}", path, error.what());
        return false;
    }
    return true;
}

void moveFileOrDirectory(const Path& source, const Path& target)
{
    // Compares the spelling, so a rename that changes only letter case is not taken for a move
    // onto itself.
    if (source.normalized(Flags::None).string() == target.normalized(Flags::None).string()) {
        return;
    }
    if (!isCaseSensitive() && source == target) {
        // Where case is ignored, both spellings find the same item and the same-file check below
        // would end the move without renaming. The random suffix makes both names differ by more
        // than case, so neither inner call comes back to this branch.
        const Path temporary = source + ("-" + fundamentals::string_algorithms::randomCharacters(8));
        Logger::Info("Detected file/directory move on case insensitive platform with the same name. Will first "
                     "rename the old path to '{}', before renaming to the new path.",
                     temporary);
        moveFileOrDirectory(source, temporary);
        moveFileOrDirectory(temporary, target);
        return;
    }
    const std::string from = source.native();
    const std::string to = target.native();
    // Links are not followed, so a dangling link can be moved like any other item.
    if (!readStatus(from, false)) {
        throw FileError(source, moveFailure(target, describeError(errno), ""));
    }
    // Also true for a link and the file it names. Moving that link over its file would delete the
    // content and leave a link to nothing.
    if (sameExistingFile(from, to)) {
        Logger::Info("'{}' and '{}' are the same file; nothing to move.", source, target);
        return;
    }
    // Checked before any folder is made or the target set aside, so a refused move changes nothing
    // on disk.
    if (const std::string conflict = nestingConflict(from, to); !conflict.empty()) {
        throw FileError(source, moveFailure(target, describeError(EINVAL), conflict));
    }
    if (!createDirectoryForFile(target)) {
        throw DirectoryError(target, "Failed to create the directories.");
    }
    // rename cannot put a file over a folder or replace a folder that has content; clearing the
    // place first makes each combination work and keeps the old item until the new one has
    // arrived.
    TargetSetAside old(to);
    if (old.failed()) {
        throw FileError(target, "Failed to remove the file or directory.");
    }
    Logger::Info("Moving '{}' to '{}'.", source, target);
    if (::rename(from.c_str(), to.c_str()) == 0) {
        old.commit();
        return;
    }
    // Saved at once, before other calls can change it. On the throws below, the set-aside target
    // returns to its place.
    const int error = errno;
    if (error != EXDEV) {
        throw FileError(source, moveFailure(target, describeError(error), ""));
    }
    // Another file system: copy, and remove the source only once the copy is complete.
    const std::string staged = internals::temporarySibling(to);
    if (const auto failure = stageCopy(from, staged)) {
        throw FileError(source, moveFailure(target, describeError(failure->error), failure->step));
    }
    if (::rename(staged.c_str(), to.c_str()) != 0) {
        const int renameError = errno;
        internals::removeTree(staged);
        throw FileError(source, moveFailure(target, describeError(renameError), ""));
    }
    old.commit();
    // The target is complete by now, so a source that cannot be removed is logged and the move
    // still counts as done; both items then exist.
    if (!deleteFileOrDirectory(Path(from), true)) {
        Logger::Error("Moved '{}' to '{}' by copying, but the source could not be removed.", source, target);
    }
}

// Answers 0 or an errno value and does not throw for a failed rename. There is no copying between
// file systems and no making of parent folders: such cases come back as EXDEV or ENOENT.
int renameWithoutReplacing(const Path& source, const Path& target)
{
    // The kernel tests for an existing target and renames in one step, so no other process can
    // create the target in between, as it could after a separate check.
    if (::renameat2(AT_FDCWD, source.native().c_str(), AT_FDCWD, target.native().c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Both codes mean that the target is taken, and callers get one value to test for.
    return errno == ENOTEMPTY ? EEXIST : errno;
}

void copyFile(const Path& source, const Path& target)
{
    if (source == target) {
        return;
    }
    const std::string from = source.native();
    const std::string to = target.native();
    if (sameExistingFile(from, to)) {
        Logger::Info("'{}' and '{}' are the same file; nothing to copy.", source, target);
        return;
    }
    // Comes before the parent folders are made, so a refused copy leaves no new folders behind.
    if (const std::string conflict = nestingConflict(from, to); !conflict.empty()) {
        throw FileError(source, copyFailure(target, describeError(EINVAL), conflict));
    }
    if (!createDirectoryForFile(target)) {
        throw DirectoryError(target, "Failed to create the directories for the new file.");
    }
    Logger::Info("Copying file '{}' to '{}'.", source, target);
    // The refusal is passed in so that files and folders share the copying steps while each keeps
    // its own error type and text.
    copyIntoPlace(source, target, from, to,
                  [&target] { throw FileError(target, "Failed to remove the file before copying."); });
}

void copyFileOrDirectory(const Path& source, const Path& target)
{
    // Names that differ only in case cannot stand side by side here, so the request becomes a
    // rename to the new spelling.
    if (!isCaseSensitive() && source == target) {
        Logger::Info("Detected file/directory copy on case insensitive platform with the same name.");
        moveFileOrDirectory(source, target);
        return;
    }
    // Anything but a folder goes this way, a missing source included.
    if (!directoryExists(source)) {
        copyFile(source, target);
        return;
    }
    if (source == target) {
        return;
    }
    const std::string from = source.native();
    // Folders of the target that do not exist yet are made in the case-normalised form.
    const Path targetRoot = target.normalized(Flags::NormalizedCase);
    const std::string to = targetRoot.native();
    if (sameExistingFile(from, to)) {
        Logger::Info("'{}' and '{}' are the same directory; nothing to copy.", source, target);
        return;
    }
    if (const std::string conflict = nestingConflict(from, to); !conflict.empty()) {
        throw DirectoryError(target, conflict);
    }
    Logger::Info("Copying directory '{}' to '{}'.", source, target);
    // Throws when a file stands in the parent's place, unlike createDirectoryForFile, which moves
    // such a file aside.
    createDirectory(targetRoot.parent());
    // A link given as the source stands for the folder it names: its content is copied.
    const auto real = readStatus(from, false);
    // "/a/link" becomes "/a/link/.", which the system resolves to the folder itself, so the copy
    // starts from a folder and not from a link.
    const std::string copyFrom = real && S_ISLNK(real->st_mode) ? from + "/." : from;
    copyIntoPlace(source, target, copyFrom, to,
                  [&target] { throw DirectoryError(target, "Failed to remove the directory before copying."); });
}

}  // namespace tolvan::file_system
