#pragma once

namespace tolvan::logging {

// Where the logger's console output goes. Every value other than None and StandardError behaves
// as StandardLog.
enum class ConsoleChannelStream : int {
    None = 0,           // no console output
    StandardLog = 1,    // the buffered standard log stream (which ends up on standard error)
    StandardError = 2,  // the unbuffered standard error stream
};

}  // namespace tolvan::logging
