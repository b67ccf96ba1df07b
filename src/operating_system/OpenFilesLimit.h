#pragma once

#include <cstdint>

namespace tolvan::operating_system {

// The limit of open files of this process before and after raiseOpenFilesLimit().
struct OpenFilesLimit {
    std::uint64_t before = 0;
    std::uint64_t now = 0;
    std::uint64_t hard = 0;
};

// Raises the soft limit of open files to the hard one: a download keeps a connection per worker,
// the databases and logs their files, and a user's shell often starts the client with a soft limit
// of 256 or 1,024. The limit is never lowered; a failure keeps the limit as it was (`now` says it).
OpenFilesLimit raiseOpenFilesLimit();

}  // namespace tolvan::operating_system
