#include "frontend_communication/CommandHandler.h"

#include "frontend_communication/CommandFailureLines.h"

namespace tolvan::frontend_communication {

CommandHandler::CommandHandler(MessageSender& messageSender) : m_messageSender(messageSender) {}

CommandHandler::~CommandHandler() = default;

void CommandHandler::logCommandFailure(const std::string& line)
{
    logCommandFailure(line, CommandFailureSeverity::Error);
}

void CommandHandler::logCommandFailure(const std::string& line, CommandFailureSeverity severity)
{
    if (!m_failureLines) {
        m_failureLines = std::make_unique<CommandFailureLines>();
    }
    m_failureLines->write(line, severity);
}

}  // namespace tolvan::frontend_communication
