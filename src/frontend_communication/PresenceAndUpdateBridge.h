#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "frontend_communication/CommandHandler.h"

#include <Poco/SharedPtr.h>

namespace Poco::JSON {
class Object;
}

// The main window's bridge of the user's own presence, the remote configuration and the client's
// self-update: two command handlers and three senders. Main thread only; no state of their own.
namespace tolvan::frontend_communication {

// "SetPresenceStatus" {"presence": "offline" | "online" | "invisible"} becomes a
// PresenceChangeRequestedAction; anything else is an Error line.
class PresenceMessageHandler : public CommandHandler, public communication::ActionPublisher {
public:
    explicit PresenceMessageHandler(MessageSender& messageSender);
    ~PresenceMessageHandler() override;

    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override;
    void onSetPresenceStatus(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

// "CheckForTolvanUpdate", whatever its arguments, becomes a CheckForSelfUpdateAction.
class SelfUpdateCommandHandler : public communication::ActionPublisher, public CommandHandler {
public:
    explicit SelfUpdateCommandHandler(MessageSender& messageSender);
    ~SelfUpdateCommandHandler() override;

    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override;
    void onCheckForTolvanUpdate(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

// "UpdatedPresenceStatus" with the presence in force.
class PresenceSender : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    explicit PresenceSender(MessageSender& messageSender);
    ~PresenceSender() override;

    void handleAction(const communication::Action& action) override;
    void visit(const presence::PresenceStatusUpdatedAction& action) override;

private:
    MessageSender& m_messageSender;
};

// "RemoteConfigChanged" with the fetched configuration as a JSON value: parsed and written again,
// {} when it is empty or does not parse.
class RemoteConfigSender : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    explicit RemoteConfigSender(MessageSender& messageSender);
    ~RemoteConfigSender() override;

    void handleAction(const communication::Action& action) override;
    void visit(const communication::RemoteConfigRetrievedAction& action) override;

private:
    MessageSender& m_messageSender;
};

// "TolvanUpdateStateChange" (the state, and the version when there is one) and
// "NativeUpdateButtonClicked".
class SelfUpdateMessageSender : public communication::ActionVisitor, public communication::ActionMonitor {
public:
    explicit SelfUpdateMessageSender(MessageSender& messageSender);
    ~SelfUpdateMessageSender() override;

    void visit(const communication::SelfUpdateStateChangedAction& action) override;
    void visit(const communication::SelfUpdateNativeButtonClickedAction& action) override;
    void handleAction(const communication::Action& action) override;

private:
    MessageSender& m_messageSender;
};

}  // namespace tolvan::frontend_communication
