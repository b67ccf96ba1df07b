#pragma once

namespace tolvan::logging {

// Where the logger's console output goes. Every value not named here behaves as StandardLog.
enum class ConsoleChannelStream : int {
    None = 0,           // no console output
    StandardLog = 1,    // the buffered standard log stream (which ends up on standard error)
    StandardError = 2,  // the unbuffered standard error stream
    // The standard log stream with Warnings and worse only: a person's terminal, where the rest
    // would bury what the client prints of its own
    WarningsToStandardLog = 3,
};

}  // namespace tolvan::logging
