#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "frontend_communication/SendLoadEventAction.h"

namespace tolvan::frontend_communication {

class MessageSender;

// Tells a window's pages where to go and how its frames load: one message per navigation action or
// frame-load event. Keeps no state between messages. Main thread only.
class NavigationMessageSender : public communication::ActionMonitor,
                                public communication::ActionVisitor,
                                public SendLoadEventActionVisitor {
public:
    explicit NavigationMessageSender(MessageSender& messageSender);
    ~NavigationMessageSender() override;

    void handleAction(const communication::Action& action) override;

    using communication::ActionVisitor::visit;
    void visit(const SendLoadEventAction& action) override;
    void visit(const communication::ShowDownloadsAction& action) override;
    void visit(const communication::ShowFriendsWindowAction& action) override;
    void visit(const communication::SendCampaignPayloadUpdateAction& action) override;
    void visit(const communication::ShowLibraryAction& action) override;
    void visit(const communication::ShowLoginFormAction& action) override;
    void visit(const communication::ShowMessagesWindowAction& action) override;
    void visit(const communication::ShowOfflinePageAction& action) override;
    void visit(const communication::ShowRedeemPageAction& action) override;
    void visit(const communication::ShowRegisterFormAction& action) override;
    void visit(const communication::ShowSettingsWindowAction& action) override;
    void visit(const communication::ShowStoreAction& action) override;
    void visit(const communication::ToggleSearchAction& action) override;

private:
    // A message whose "Arguments" object is empty.
    void sendCommand(const std::string& name);

    MessageSender& m_messageSender;
};

}  // namespace tolvan::frontend_communication
