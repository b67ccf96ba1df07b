/*
 * Reads the status of a path to answer questions about its kind, size and access, and changes
 * access with chmod and links with symlink and unlink. The second argument of readStatus decides
 * whether a final link is followed, so its value settles if an answer concerns the link or its
 * target. Permission and class sets become mode bits in modeBits and come back in classSet; the
 * checks in between are mask comparisons. Nothing is remembered between calls, so a permission
 * change reads the current mode first and writes a whole new one. Failed changes throw, except in
 * setExecutable and deleteSymlink, which log and return false.
 */
#include "file_system/FileAttributes.h"

#include "file_system/FileSystemChannel.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "file_system/internals/BundleInformation.h"
#include "file_system/internals/FileStatus.h"
#include "file_system/internals/LocalFilePath.h"
#include "file_system/internals/PosixFileOperations.h"
#include "fundamentals/Version.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tolvan::file_system {
namespace {

using internals::describeError;
using internals::permissionBits;
using internals::readStatus;
using service_library::Logger;

constexpr mode_t anyWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// True when the two sets share at least one class, so an empty set never matches.
bool has(FileClass set, FileClass member)
{
    return (static_cast<unsigned>(set) & static_cast<unsigned>(member)) != 0;
}

bool has(Permissions set, Permissions member)
{
    return (static_cast<unsigned>(set) & static_cast<unsigned>(member)) != 0;
}

// The mode bits that the permissions select for the classes.
mode_t modeBits(Permissions permissions, FileClass classes)
{
    // Permissions numbers its values differently from the mode (Read is 1 there but 04 here), so
    // each one is translated, not shifted. Read and Write give 06.
    mode_t forOne = 0;
    if (has(permissions, Permissions::Read)) {
        forOne |= 04;
    }
    if (has(permissions, Permissions::Write)) {
        forOne |= 02;
    }
    if (has(permissions, Permissions::Execute)) {
        forOne |= 01;
    }
    // The same three bits are repeated at the position of each class: 06 for User and Group gives
    // 0600 | 0060 = 0660.
    mode_t bits = 0;
    if (has(classes, FileClass::User)) {
        bits |= forOne << 6;
    }
    if (has(classes, FileClass::Group)) {
        bits |= forOne << 3;
    }
    if (has(classes, FileClass::Other)) {
        bits |= forOne;
    }
    return bits;
}

// Scoped enumerations do not convert to integers by themselves; the masks and the hexadecimal log
// output need the plain value.
unsigned number(Permissions permissions)
{
    return static_cast<unsigned>(permissions);
}

// The permission bits of what the path names (links followed); none for a missing path.
mode_t currentBits(const std::string& path)
{
    // A missing path looks the same as a mode of 0 to the callers, which matters to the early
    // returns in the functions that add and remove permissions.
    const auto status = readStatus(path, true);
    return status ? permissionBits(status->st_mode) : 0;
}

// The set a class has, built from its three mode bits at the shift of the class.
Permissions classSet(mode_t mode, int shift)
{
    // The reverse of modeBits for one class; the shift is 6 for the user, 3 for the group and 0
    // for others. Mode 0754 at shift 3 leaves 05, which becomes Read | Execute.
    unsigned set = 0;
    if ((mode & (04 << shift)) != 0) {
        set |= number(Permissions::Read);
    }
    if ((mode & (02 << shift)) != 0) {
        set |= number(Permissions::Write);
    }
    if ((mode & (01 << shift)) != 0) {
        set |= number(Permissions::Execute);
    }
    return static_cast<Permissions>(set);
}

// Unlike has, which accepts any overlap, this needs every wanted permission. An empty wanted set
// is contained in any set.
bool containsAll(Permissions set, Permissions wanted)
{
    return (number(set) & number(wanted)) == number(wanted);
}

// The last component of a path text, ignoring trailing separators.
std::string lastComponent(std::string text)
{
    // The size check keeps a lone "/" from being emptied. "/a/b//" shrinks to "/a/b" and yields
    // "b", while "/" yields an empty name.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    const auto slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Used for regular file status and file size; the directory and bundle checks hand the text of the
// path to readStatus as it is.
std::string localPath(const Path& path)
{
    return internals::toLocalFilePath(path.string()).toStdString();
}

}  // namespace

namespace internals {

// Hands back the whole status, so a caller that needs more than existence can take size or mode
// from the same reading. A link to a regular file counts; a link that leads nowhere gives nothing.
std::optional<struct stat> regularFileStatus(const Path& path)
{
    if (path.isEmpty()) {
        Logger::Warning("Empty path passed to fileExists function");
        return std::nullopt;
    }
    auto status = readStatus(localPath(path), true);
    if (!status || !S_ISREG(status->st_mode)) {
        return std::nullopt;
    }
    return status;
}

}  // namespace internals

bool pathExists(const std::string& path)
{
    if (path.empty()) {
        Logger::Warning("Empty path passed");
        return false;
    }
    // Because the link itself is examined, one whose target is gone still exists here, although
    // fileOrDirectoryExists answers false for it.
    return readStatus(path, false).has_value();
}

bool directoryExists(const Path& path)
{
    if (path.isEmpty()) {
        Logger::Warning("Empty path passed to directoryExists function.");
        return false;
    }
    const auto status = readStatus(path.string(), true);
    return status && S_ISDIR(status->st_mode);
}

bool bundleExists(const Path& path)
{
    if (path.isEmpty()) {
        Logger::Warning("Empty path passed to bundleExists function.");
        return false;
    }
    // A bundle is a folder that describes itself in "Contents/Info.plist".
    const auto status = readStatus(path.string(), true);
    if (!status || !S_ISDIR(status->st_mode)) {
        return false;
    }
    // Only the presence of the file is checked, not its content, so readFileVersion can still
    // throw for a bundle that exists.
    const auto information = readStatus(path.string() + "/Contents/Info.plist", true);
    return information && S_ISREG(information->st_mode);
}

bool fileOrDirectoryExists(const Path& path)
{
    if (path.isEmpty()) {
        Logger::Warning("Empty path passed to fileOrDirectoryExists function.");
        return false;
    }
    const auto status = readStatus(path.string(), true);
    // Other kinds, such as sockets, pipes and devices, answer false even though pathExists finds
    // them.
    return status && (S_ISDIR(status->st_mode) || S_ISREG(status->st_mode));
}

bool fileExists(const Path& path)
{
    return internals::regularFileStatus(path).has_value();
}

fundamentals::Optional<unsigned long long> fileSize(const Path& path)
{
    if (path.isEmpty()) {
        Logger::Warning("Empty path supplied when getting the size of a file.");
        return {};
    }
    const auto status = readStatus(localPath(path), true);
    if (!status || S_ISDIR(status->st_mode)) {
        Logger::Warning("Failed getting file '{}' size: it either doesn't exist or is not a regular file.", path);
        return {};
    }
    // An empty file gives a result holding 0, which differs from the empty result returned on
    // failure.
    return static_cast<unsigned long long>(status->st_size);
}

bool isSymlink(const std::string& path)
{
    if (path.empty()) {
        Logger::Warning("Empty path passed");
        return false;
    }
    // Following the link would give the status of its target, and the test below could then never
    // succeed.
    const auto status = readStatus(path, false);
    return status && S_ISLNK(status->st_mode);
}

// Each class named must hold all the permissions asked for. With mode 0644, Write for User and
// Group is false, because the group has only Read. The answer comes from the mode, not from an
// attempt to access the file as the current user.
bool checkPermission(const std::string& path, FileClass classes, Permissions permissions)
{
    // A missing path gives mode 0, so a request for any permission of any class fails without an
    // exception.
    const mode_t mode = currentBits(path);
    Permissions owner = classSet(mode, 6);
    if (has(owner, Permissions::Write) && isReadOnly(path)) {
        owner = static_cast<Permissions>(number(owner) & ~number(Permissions::Write));
    }
    if (has(classes, FileClass::User) && !containsAll(owner, permissions)) {
        return false;
    }
    if (has(classes, FileClass::Group) && !containsAll(classSet(mode, 3), permissions)) {
        return false;
    }
    if (has(classes, FileClass::Other) && !containsAll(classSet(mode, 0), permissions)) {
        return false;
    }
    return true;
}

// Several classes are joined by "and": for mode 0640, User | Group is true but User | Other is
// false.
bool canRead(const std::string& path, FileClass classes)
{
    return checkPermission(path, classes, Permissions::Read);
}

bool canWrite(const std::string& path, FileClass classes)
{
    return checkPermission(path, classes, Permissions::Write);
}

bool canExecute(const std::string& path, FileClass classes)
{
    return checkPermission(path, classes, Permissions::Execute);
}

// The read-only state is the write bits themselves here, so there is no separate flag to lift
// around the change (lifting and restoring it would undo the change).
void addFilePermissions(const std::string& path, Permissions permissions, FileClass classes)
{
    const mode_t wanted = modeBits(permissions, classes);
    const mode_t current = currentBits(path);
    // All wanted bits must be present to skip the change; if only some are, chmod still runs. A
    // missing path normally gets past this test with mode 0 and then fails in chmod.
    if ((current & wanted) == wanted) {
        Logger::ChannelInfo(fileSystemChannel, "File '{}' already has the requested permissions ({:#x}) set.", path,
                            number(permissions));
        return;
    }
    // chmod replaces the whole mode, so the current bits are passed along: 0644 with Execute for
    // User and Group becomes 0754.
    if (::chmod(path.c_str(), current | wanted) != 0) {
        // Saved at once, since building the message may make calls that overwrite errno.
        const int error = errno;
        throw AttributeError(path, fmt::format("Could not add permissions '{:#x}': {} (code: {})", number(permissions),
                                               describeError(error), error));
    }
    Logger::ChannelInfo(fileSystemChannel, "Added permissions '{:#x}' on file '{}'.", number(permissions), path);
}

void removeFilePermissions(const std::string& path, Permissions permissions, FileClass classes)
{
    const mode_t wanted = modeBits(permissions, classes);
    const mode_t current = currentBits(path);
    // One wanted bit still set is enough to go on. A missing path reads as mode 0 and therefore
    // returns here without throwing.
    if ((current & wanted) == 0) {
        Logger::ChannelInfo(fileSystemChannel, "File '{}' already has the requested permissions ({:#x}) removed.", path,
                            number(permissions));
        return;
    }
    // Clears just the selected bits: removing Write for Group and Other from 0666 leaves 0644.
    if (::chmod(path.c_str(), current & ~wanted) != 0) {
        const int error = errno;
        throw AttributeError(path, fmt::format("Could not remove permissions '{:#x}': {} (code: {})",
                                               number(permissions), describeError(error), error));
    }
    Logger::ChannelInfo(fileSystemChannel, "Removed permissions '{:#x}' on file '{}'.", number(permissions), path);
}

void setWritable(const std::string& path, bool writable)
{
    if (writable) {
        // The owner's write bit is enough to change or delete an item; others gain nothing.
        addFilePermissions(path, Permissions::Write, FileClass::User);
        Logger::ChannelInfo(fileSystemChannel, "The file '{}' is now writable by its owner.", path);
        return;
    }
    // isReadOnly needs every write bit gone, so all classes are cleared: 0664 becomes 0444. Making
    // the file writable again gives 0644, since the group's bit is not remembered.
    removeFilePermissions(path, Permissions::Write, allFileClasses);
    Logger::ChannelInfo(fileSystemChannel, "The file '{}' is now {}writable by user, group, and other.", path, "not ");
}

bool setExecutable(const std::string& path)
{
    const mode_t mode = currentBits(path);
    // Existing bits are kept, so 0640 becomes 0751. For a missing path the mode is 0 and chmod
    // fails, which leads to the false result.
    const int result = ::chmod(path.c_str(), mode | S_IXUSR | S_IXGRP | S_IXOTH);
    if (result != 0) {
        Logger::Error("Failed setting executable flag for file {} with error code {}", path, result);
        return false;
    }
    return true;
}

bool isReadOnly(const std::string& path)
{
    // The exception thrown below is caught in this same function, so a failed status reading is
    // logged and answered with false; callers cannot tell it from a writable file.
    try {
        const auto status = readStatus(path, false);
        if (!status) {
            throw AttributeError(path, "Could not get the current attributes. " + describeError(errno));
        }
        // A link carries no access of its own.
        return !S_ISLNK(status->st_mode) && (status->st_mode & anyWriteBits) == 0;
    } catch (const std::exception& error) {
        Logger::Error("Failed to determine read-only attribute, defaulting to false. {}", error.what());
        return false;
    }
}

void setReadOnly(const std::string& path, bool readOnly)
{
    // Links are followed because chmod follows them too; the mode examined must belong to the file
    // that is changed.
    const auto status = readStatus(path, true);
    if (!status) {
        throw AttributeError(path, "Could not set read-only attribute. " + describeError(errno));
    }
    const mode_t mode = permissionBits(status->st_mode);
    mode_t wanted = mode;
    if (readOnly) {
        wanted = mode & ~anyWriteBits;
    } else if ((mode & anyWriteBits) == 0) {
        // Reached only when nobody can write: 0444 becomes 0644. A mode with any write bit, such
        // as 0464, already counts as not read-only and stays as it is.
        wanted = mode | S_IWUSR;
    }
    // An unchanged mode skips chmod, so asking for the state a file already has succeeds even
    // where the caller may not change it.
    if (wanted != mode && ::chmod(path.c_str(), wanted) != 0) {
        throw AttributeError(path, "Could not set read-only attribute. " + describeError(errno));
    }
    Logger::ChannelInfo(fileSystemChannel, "The file '{}' read-only flag was {}set.", path, readOnly ? "" : "un");
}

bool isHidden(const std::string& path)
{
    // A text that starts with a dot, such as ".config", is decided without reading the disk, so
    // the item need not exist.
    if (!path.empty() && path.front() == '.') {
        return true;
    }
    if (!readStatus(path, false)) {
        Logger::Error("Failed to get hidden attribute for path '{}', error {}.", path, describeError(errno));
        return false;
    }
    // Only the item's own name counts: "/data/.cache/" is hidden, "/data/.cache/log" is not. The
    // size test and the comparison below keep "." and ".." from counting as hidden names.
    const std::string name = lastComponent(path);
    return name.size() > 1 && name.front() == '.' && name != "..";
}

void setHidden(const std::string& path, bool hidden)
{
    if (!path.empty() && path.front() == '.') {
        return;
    }
    // The name alone decides whether an item is hidden; there is no attribute to change, so the
    // item only has to exist.
    if (!readStatus(path, false)) {
        throw AttributeError(path, "Could not set hidden attribute. " + describeError(errno) + ".");
    }
    Logger::Debug("The hidden state of '{}' follows its name; nothing to change (asked for {}).", path, hidden);
}

void createSymlink(const std::string& link, const std::string& target)
{
    // Failures of the preparing steps are noted here, not thrown at once; a later failure replaces
    // the earlier text.
    std::string error;
    // The link is not followed, so an old one with a missing target is still found and replaced.
    if (const auto status = readStatus(link, false)) {
        if (!S_ISLNK(status->st_mode)) {
            throw SymbolicLinkError(link, target, "Something that is not a symbolic link is in the way.");
        }
        // The old link must go first, because symlink refuses a name that is already taken.
        if (::unlink(link.c_str()) != 0) {
            error = describeError(errno);
        }
    }
    const auto slash = link.find_last_of('/');
    // Without a slash the link goes into the working directory, and with the only slash in front
    // its folder is the root; neither has a folder to create.
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = link.substr(0, slash);
        if (!readStatus(folder, true)) {
            if (const int failure = internals::createDirectories(folder); failure != 0) {
                error = describeError(failure);
            }
        }
    }
    Logger::Info("Creating Symbolic Link: {} -> {}.", link, target);
    // The target is stored as text and need not exist; a relative one is resolved from the folder
    // of the link.
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        error = describeError(errno);
    }
    // A failure noted earlier throws even if symlink itself succeeded.
    if (!error.empty()) {
        throw SymbolicLinkError(link, target, error);
    }
}

bool deleteSymlink(const std::string& path)
{
    const auto status = readStatus(path, false);
    std::string error;
    if (!status) {
        error = describeError(errno);
    } else if (!S_ISLNK(status->st_mode)) {
        // This test must come before unlink, which would otherwise delete an ordinary file at the
        // path.
        error = "Not a symbolic link.";
    } else if (::unlink(path.c_str()) != 0) {
        error = describeError(errno);
    }
    if (!error.empty()) {
        Logger::Warning("Failed deleting symbolic Link at {} with error {}", path, error);
        return false;
    }
    return true;
}

unsigned long hardLinkCount(const std::string& /*path*/)
{
    throw std::logic_error("hardLinkCount should not be used on macOS.");
}

fundamentals::Version readFileVersion(const Path& bundle)
{
    const auto status = readStatus(bundle.string(), true);
    if (!status || !S_ISDIR(status->st_mode)) {
        throw FileError(bundle, "The bundle does not exist.");
    }
    fundamentals::Optional<std::string> version;
    try {
        version =
            internals::readPropertyListString(bundle.string() + "/Contents/Info.plist", "CFBundleShortVersionString");
    } catch (const Poco::Exception& error) {
        // Wrapped so that callers meet FileError for a list that cannot be read, with the original
        // exception attached.
        throw FileError(bundle, "The bundle failed to be opened.", error);
    }
    if (!version.hasValue()) {
        throw FileError(bundle, "Failed to read version from the bundle.");
    }
    // Outside the try block, so whatever the Version constructor throws for an unsuitable text
    // reaches the caller unchanged.
    return fundamentals::Version(version.value());
}

fundamentals::Version readProductVersion(const Path& /*path*/)
{
    throw std::logic_error("readProductVersion is not implemented on macOS");
}

std::string readProductVersionString(const Path& /*path*/)
{
    throw std::logic_error("readProductVersionString is not implemented on macOS");
}

}  // namespace tolvan::file_system
