/*
 * Decides whether a path names a program that may be started, and in which folder it should run.
 * The check goes from cheap to specific: existence, then file type and mode bits, then the rights
 * of the effective user.
 */
#include "user_library/internals/LinkedExecutables.h"

#include "file_system/FileAttributes.h"
#include "fundamentals/PathAlgorithms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::user_library::internals {

LinkedExecutableCheck checkLinkedExecutable(const std::string& path)
{
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        return LinkedExecutableCheck::Missing;
    }
    // stat follows links, so a link to a regular file passes the type test here while a link to a
    // folder fails it.
    if (!S_ISREG(status.st_mode) || !file_system::canExecute(path, file_system::allFileClasses)) {
        return LinkedExecutableCheck::NotExecutable;
    }
    // The mode bits say nothing of access lists, mount options or the user's own rights.
    if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
        return LinkedExecutableCheck::NotExecutable;
    }
    return LinkedExecutableCheck::Runnable;
}

std::string linkedExecutableWorkingDirectory(const std::string& path)
{
    const std::string::size_type nameStart = path.find_last_of('/');
    // Only the last component is searched for a dot, so "/a.app/run" is not taken for a bundle,
    // while "/games/My.app" gives "/games/My.app/Contents/MacOS".
    const std::string name = nameStart == std::string::npos ? path : path.substr(nameStart + 1);
    const std::string::size_type dot = name.find_last_of('.');
    if (dot != std::string::npos && name.substr(dot + 1) == "app") {
        return path + "/Contents/MacOS";
    }
    return fundamentals::path_algorithms::splitFilePathName(path).first;
}

}  // namespace tolvan::user_library::internals
