/*
 * Logs command failures while holding back repeated lines, whose counts are written later, at the
 * latest on destruction.
 */
#include "user_library/internals/PageCommandCallbacks.h"

#include "service_library/Logger.h"

#include <vector>

namespace tolvan::user_library::internals {

CommandFailureLines::CommandFailureLines() = default;

CommandFailureLines::~CommandFailureLines()
{
    for (const std::string& count : m_repeats.flush(true)) {
        service_library::Logger::Error("{}", count);
    }
}

void CommandFailureLines::write(const std::string& line)
{
    std::vector<std::string> counts;
    const bool first = m_repeats.admit(line, counts);
    // Counts handed back by admit are logged before the new line. Texts are passed as arguments,
    // so braces in them are not read as placeholders.
    for (const std::string& count : counts) {
        service_library::Logger::Error("{}", count);
    }
    if (first) {
        service_library::Logger::Error("{}", line);
    }
}

}  // namespace tolvan::user_library::internals
