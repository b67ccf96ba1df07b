#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"

namespace tolvan::frontend_communication {

class MessageSender;

// The main page's messages about the friends' activity: "FriendsRecentPlaySessionsData" (the
// sessions as a JSON value) and "ActivityFeed" (the feed body as a string). Main thread only.
class ActivityMessageSender : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    explicit ActivityMessageSender(MessageSender& messageSender);
    ~ActivityMessageSender() override;

    void handleAction(const communication::Action& action) override;
    void visit(const user_library::FriendsRecentPlaySessionsRetrievedAction& action) override;
    void visit(const user_library::ActivityFeedRetrievedAction& action) override;

private:
    MessageSender& m_messageSender;
};

// "AuthenticationStateChanged" for the sign-in state the pages are to show. Main thread only.
class AuthenticationMessageSender : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    explicit AuthenticationMessageSender(MessageSender& messageSender);
    ~AuthenticationMessageSender() override;

    void handleAction(const communication::Action& action) override;
    void visit(const ui::AuthenticationStateAction& action) override;

private:
    MessageSender& m_messageSender;
};

}  // namespace tolvan::frontend_communication
