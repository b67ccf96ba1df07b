#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"

namespace tolvan::communication {
class SendCommandErrorMessageAction;
}

namespace tolvan::frontend_communication {

class MessageSender;

// Tells its page that a command failed: every SendCommandErrorMessageAction becomes one
// "FrontendRequestFailed" message. Main thread only.
class CommandErrorMessageSender : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    explicit CommandErrorMessageSender(MessageSender& messageSender);
    ~CommandErrorMessageSender() override;

    void handleAction(const communication::Action& action) override;
    void visit(const communication::SendCommandErrorMessageAction& action) override;

private:
    MessageSender& m_messageSender;
};

}  // namespace tolvan::frontend_communication
