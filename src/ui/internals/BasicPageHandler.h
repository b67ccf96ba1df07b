#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "frontend_communication/CommandHandler.h"
#include "ui/internals/ExternalWindowPublisher.h"
#include "ui/internals/UiEventsPublisher.h"

namespace tolvan::ui::internals {

// The commands every top-level page of the client has: title-bar buttons, a page that failed to
// load, quitting the client and writing to the client's log; and the page messages that a window
// header was pressed and a window gained or lost focus. Main thread only.
class BasicPageHandler : public frontend_communication::CommandHandler,
                         public ExternalWindowPublisher,
                         public UiEventsPublisher,
                         public communication::ActionMonitor,
                         public communication::ActionPublisher,
                         public communication::ActionVisitor {
public:
    explicit BasicPageHandler(frontend_communication::MessageSender& messageSender);
    ~BasicPageHandler() override;

    void registerMessageFromBrowserCallbacks(frontend_communication::MessageFromBrowserCallbacks& callbacks) override;
    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const DraggableRegionPressedAction& action) override;
    void visit(const browser::WindowFocusStateChangedAction& action) override;

private:
    void onTitleBarButtonClicked(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onLoadPageError(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onExitTolvanClient();
    void onLog(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

// The two commands every browser window accepts, whatever page it shows: joining a multiplayer
// match from an invitation, and opening a chat room, which the main window always shows. Main
// thread only.
class GenericPageHandler : public frontend_communication::CommandHandler,
                           public ExternalWindowPublisher,
                           public UiEventsPublisher {
public:
    explicit GenericPageHandler(frontend_communication::MessageSender& messageSender);
    ~GenericPageHandler() override;

    void registerMessageFromBrowserCallbacks(frontend_communication::MessageFromBrowserCallbacks& callbacks) override;

private:
    // Never throws: a malformed invitation is logged and dropped.
    void onJoinMultiplayerMatch(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onChatOpenRoom(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

}  // namespace tolvan::ui::internals
