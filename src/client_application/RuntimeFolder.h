#pragma once

#include "fundamentals/Optional.h"

#include <string>
#include <string_view>

// The per-user runtime folder that holds the running client's instance lock and launch-argument
// socket. With XDG_RUNTIME_DIR (a folder of the user's alone) it has the fixed name
// "$XDG_RUNTIME_DIR/qovcorp-tolvan"; without, or while another user holds that name, the holder of
// the instance lock makes a folder of its own in the temporary folder, named at random so that no
// one can take the name before it (mkdtemp), and names it in the data folder's lock, where later
// starts find it. Nothing here follows a link.
namespace tolvan::client_application {

// The lock file at the path (created 0600, never through a link), opened and locked exclusively
// while it is still the file at the path: its descriptor, or -1 while another holds it. Throws
// TracedError when the file cannot be used.
int lockInstanceFile(const std::string& file);

// The temporary folder in which runtime folders of their own are made: TMPDIR, resolved, when it is
// an absolute path of an existing folder that no other user can take things out of (it and each
// folder above it belong to root or this user, and those others can write are sticky), short enough
// for the path of the socket `socketName` in such a folder to fit a local socket address; else /tmp.
std::string runtimeFolderBase(std::string_view socketName);

// A new runtime folder of its own (mode 0700) in the base, its name taken by no one before, with the
// lock file `lockFileName` in it created and locked: the folder and the lock's descriptor. A folder
// that another start's clean-up removed before its lock was taken is given up for a new one. Throws
// TracedError when none can be made.
struct MadeRuntimeFolder {
    std::string folder;
    int descriptor = -1;
    // Why the temporary base could not take it, where the folder went to the data folder instead.
    std::string baseRefusal;
};
MadeRuntimeFolder makeRuntimeFolder(const std::string& base, std::string_view lockFileName);

// The same in the base, or where the base cannot take one (full, not writable, gone), in the data
// folder, another private place of the user's own:
//   the base takes a new folder                              there
//   it cannot, and the data folder is the user's alone, no   in the data folder, `baseRefusal` says
//     other user could replace a folder on its path, and     why not in the base
//     the socket's path fits there
//   anything else (the data folder cannot take one either,   TracedError with both reasons: no
//     another user could replace it, the path is too long)   runtime folder, the start fails
MadeRuntimeFolder makeRuntimeFolderOrInData(const std::string& base, const std::string& dataFolder,
                                            std::string_view lockFileName, std::string_view socketName);

// Removes the runtime folders of this user that earlier clients made in the base (and the folder of
// the fixed name earlier versions used there) whose lock no live client holds, with the lock file
// and a socket left in them: they do not pile up over the starts of a user. Anything else in such a
// folder keeps it. Returns how many were removed.
int removeLeftoverRuntimeFolders(const std::string& base, std::string_view lockFileName, std::string_view socketName);

// Removes a runtime folder this process made and still holds the lock of (its lock file, then the
// folder, which is empty by then unless something else was put there).
void removeOwnRuntimeFolder(const std::string& folder, std::string_view lockFileName);

}  // namespace tolvan::client_application
