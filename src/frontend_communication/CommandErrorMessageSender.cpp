#include "frontend_communication/CommandErrorMessageSender.h"

#include "communication/Actions.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "service_library/Logger.h"

namespace tolvan::frontend_communication {

CommandErrorMessageSender::CommandErrorMessageSender(MessageSender& messageSender) : m_messageSender(messageSender) {}

CommandErrorMessageSender::~CommandErrorMessageSender() = default;

void CommandErrorMessageSender::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void CommandErrorMessageSender::visit(const communication::SendCommandErrorMessageAction& action)
{
    const std::string arguments = action.requestedArguments().text();
    const auto data = action.data();
    const std::string dataText = data.hasValue() ? data->text() : std::string("<NULL>");
    service_library::Logger::Info(
        "Sending FrontendRequestFailed command to frontend with command '{}' and arguments '{}', error: '{}', data: "
        "'{}'.",
        action.requestedCommand(), arguments, action.error(), dataText);
    fundamentals::JsonMessageBuilder message;
    auto& fields = message.makeCommand("FrontendRequestFailed");
    fields.addStringProperty("requestedCommand", action.requestedCommand());
    // Both objects were serialised by Poco from parsed or built values: valid JSON.
    fields.addObjectFromLiteral("requestedArguments", arguments);
    fields.addStringProperty("error", action.error());
    if (data.hasValue()) {
        fields.addObjectFromLiteral("data", data->text());
    } else {
        fields.addNull("data");
    }
    m_messageSender.publishToJs(message.toString());
}

}  // namespace tolvan::frontend_communication
