#pragma once

#include "frontend_communication/RepeatedLineLimiter.h"

#include <string>

namespace tolvan::frontend_communication {

// The level a command's failure line is written at; its count of repeats too.
enum class CommandFailureSeverity { Error, Critical };

// The Error (or Critical) lines of one page command handler's failed commands: a page that sends the same bad
// command in a loop gets its line once a second, and the number of the identical ones held back,
// instead of a line each time. The counts still held are written when it goes. Main thread (the
// dispatcher's).
class CommandFailureLines {
public:
    CommandFailureLines();
    ~CommandFailureLines();
    CommandFailureLines(const CommandFailureLines&) = delete;
    CommandFailureLines& operator=(const CommandFailureLines&) = delete;

    void write(const std::string& line, CommandFailureSeverity severity = CommandFailureSeverity::Error);

private:
    RepeatedLineLimiter m_repeats;
    CommandFailureSeverity m_lastSeverity = CommandFailureSeverity::Error;
};

}  // namespace tolvan::frontend_communication
