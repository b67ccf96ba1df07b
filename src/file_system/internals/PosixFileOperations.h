#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

// The operating-system steps beneath the file and directory operations. None of them follows a
// symbolic link that it meets inside a tree.
namespace tolvan::file_system::internals {

// Creates the folder with every missing parent, each 0755. 0 on success, else the error number.
int createDirectories(const std::string& path);

// Removes what is at the path: a folder with everything below it (links inside are removed, never
// followed), or one entry of any other kind. Goes on past entries it cannot remove and answers
// whether nothing is left.
bool removeTree(const std::string& path);

// Why a copy stopped: the error number and which step failed.
struct CopyFailure {
    int error = 0;
    std::string step;
};

// Copies a file (content, permission bits and times), a symbolic link (as a link) or a folder
// tree to a destination where nothing exists yet. On failure what was made is left for the
// caller to remove.
std::optional<CopyFailure> copyItem(const std::string& source, const std::string& destination);

// Copies the bytes of one open file into another (from where each stands), then the permission bits
// and times of `status`; the names only describe a failing step. The caller closes both.
std::optional<CopyFailure> copyOpenedFile(int input, int output, const std::string& source,
                                          const std::string& destination, const struct stat& status);

// Renames the entry `name` of an open folder (AT_FDCWD: the working folder; `name` may then be a
// path) to a free "<name>.moved-aside", or "-2", "-3", ... when that is taken, never replacing what
// holds a name already, also on a file system that refuses the system's no-replace rename. 0 with
// the new name in `aside`, else the error number (ENOENT: nothing stands there any more).
int moveAside(int folder, const std::string& name, std::string& aside);

// A path in the same folder as the given one where nothing exists, for staging a replacement.
std::string temporarySibling(const std::string& path);

}  // namespace tolvan::file_system::internals
