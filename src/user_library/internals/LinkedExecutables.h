#pragma once

#include <string>

namespace tolvan::user_library::internals {

// What a file the user linked to a game, or a custom play task, may be started as.
enum class LinkedExecutableCheck {
    // A regular file (after links) that every permission class may execute and that this user may
    // run.
    Runnable,
    // Nothing is there, or this user cannot reach it.
    Missing,
    // Something is there that is no such file: a folder, a device, a file lacking an execute bit,
    // or one the system refuses to run for this user.
    NotExecutable,
};

// Checks the path as it is, relative paths against the current folder. Page input decides which
// program a launch starts, so a link and a launch both pass this check.
LinkedExecutableCheck checkLinkedExecutable(const std::string& path);

// The folder a linked executable runs in: inside an application bundle (the extension "app",
// exact case) the bundle's "Contents/MacOS" folder, otherwise the folder that holds the file.
// Throws TracedError for a path without a directory separator.
std::string linkedExecutableWorkingDirectory(const std::string& path);

}  // namespace tolvan::user_library::internals
