#include "frontend_communication/CommandFailureLines.h"

#include "service_library/Logger.h"

#include <vector>

namespace tolvan::frontend_communication {

CommandFailureLines::CommandFailureLines() = default;

namespace {

void commandFailureLine(const std::string& line, CommandFailureSeverity severity)
{
    if (severity == CommandFailureSeverity::Critical) {
        service_library::Logger::Critical("{}", line);
    } else {
        service_library::Logger::Error("{}", line);
    }
}

}  // namespace

CommandFailureLines::~CommandFailureLines()
{
    for (const std::string& count : m_repeats.flush(true)) {
        commandFailureLine(count, m_lastSeverity);
    }
}

void CommandFailureLines::write(const std::string& line, CommandFailureSeverity severity)
{
    std::vector<std::string> counts;
    const bool first = m_repeats.admit(line, counts);
    // A handler writes its lines at one level: the counts go at the level of the last line.
    for (const std::string& count : counts) {
        commandFailureLine(count, m_lastSeverity);
    }
    m_lastSeverity = severity;
    if (first) {
        commandFailureLine(line, severity);
    }
}

}  // namespace tolvan::frontend_communication
