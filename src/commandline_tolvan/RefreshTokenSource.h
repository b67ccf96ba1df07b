#pragma once

#include "fundamentals/Optional.h"

#include <string>

namespace tolvan::commandline_tolvan {

// What `--refreshTokenFile` names for standard input.
inline constexpr const char* refreshTokenFromStandardInput = "-";

// A refresh token read from where `--refreshTokenFile` names, or why it was not.
struct RefreshTokenRead {
    fundamentals::Optional<std::string> token;
    // "the file --refreshTokenFile names can be read or written by other users (mode 0644): make it
    // 0600", never the name itself (a token typed in its place is taken for it): empty when the
    // token was read.
    std::string refusal;
};

// Reads the refresh token from the file the source names, or from the descriptor `standardInput`
// for "-", so that the token never stands on a command line, where every local user reads it
// (/proc/<pid>/cmdline). The file is judged as opened (O_NOFOLLOW, then fstat of what was opened,
// so a link turned meanwhile changes nothing):
//   a link (as its last step)                      refused: its owner could turn it
//   cannot be opened                               refused with the system's reason
//   not a regular file                             refused
//   another user's                                 refused: they could change the token
//   readable or writable by others (group, other)  refused: they could read or change it
//   larger than 64 KiB                             refused: no token is that long
//   anything else                                  its text, spaces and line ends around it cut
// A token that is empty once cut is refused. Standard input is read to its end (at most 64 KiB),
// its text cut the same way.
RefreshTokenRead readRefreshTokenFrom(const std::string& source, int standardInput);

}  // namespace tolvan::commandline_tolvan
