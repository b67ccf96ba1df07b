#pragma once

#include "fundamentals/Optional.h"

#include <string>

namespace tolvan::fundamentals {
class Version;
}

// Questions about what is at a path and changes of its access: kind, size, permission bits, the
// read-only (locked) state, the hidden state and symbolic links. Stateless; runs on the caller's
// thread. Questions answer false or an empty result (and log); changes throw.
//
// On this platform the read-only state is the absence of every write bit of the mode, and an item
// is hidden when its name begins with ".".
namespace tolvan::file_system {

class Path;

// Classes of users, combinable: the value 7 names all three.
enum class FileClass : unsigned {
    User = 1,
    Group = 2,
    Other = 4,
};

// Access kinds, combinable.
enum class Permissions : unsigned {
    Read = 1,
    Write = 2,
    Execute = 4,
};

constexpr FileClass operator|(FileClass a, FileClass b)
{
    return static_cast<FileClass>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

constexpr Permissions operator|(Permissions a, Permissions b)
{
    return static_cast<Permissions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

inline constexpr FileClass allFileClasses = FileClass::User | FileClass::Group | FileClass::Other;

// An entry exists at the path; a final symbolic link is not followed.
bool pathExists(const std::string& path);
// Links are followed by these four.
bool directoryExists(const Path& path);
bool bundleExists(const Path& path);
bool fileOrDirectoryExists(const Path& path);
bool fileExists(const Path& path);
// The size in bytes of what the path names (links followed); empty for a directory or nothing.
fundamentals::Optional<unsigned long long> fileSize(const Path& path);
bool isSymlink(const std::string& path);

bool checkPermission(const std::string& path, FileClass classes, Permissions permissions);
bool canRead(const std::string& path, FileClass classes);
bool canWrite(const std::string& path, FileClass classes);
bool canExecute(const std::string& path, FileClass classes);
// Throw AttributeError.
void addFilePermissions(const std::string& path, Permissions permissions, FileClass classes);
void removeFilePermissions(const std::string& path, Permissions permissions, FileClass classes);
// Writable adds the owner's write bit; not writable removes every write bit.
void setWritable(const std::string& path, bool writable);
// Adds execute for user, group and other; false (after an error line) when the mode cannot be set.
bool setExecutable(const std::string& path);
bool isReadOnly(const std::string& path);
void setReadOnly(const std::string& path, bool readOnly);
bool isHidden(const std::string& path);
void setHidden(const std::string& path, bool hidden);

// Creates a link holding the target text. An existing link at the path is replaced; anything
// else in the way is left alone and the call throws SymbolicLinkError.
void createSymlink(const std::string& link, const std::string& target);
// Removes the link at the path (never its target, never anything that is not a link).
bool deleteSymlink(const std::string& path);
// Not available on this platform: throws std::logic_error.
unsigned long hardLinkCount(const std::string& path);

// The version of an application bundle from its "Contents/Info.plist"; throws FileError.
fundamentals::Version readFileVersion(const Path& bundle);
// Not available on this platform: throw std::logic_error.
fundamentals::Version readProductVersion(const Path& path);
std::string readProductVersionString(const Path& path);

}  // namespace tolvan::file_system
