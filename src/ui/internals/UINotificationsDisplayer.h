#pragma once

#include "fundamentals/SimpleClock.h"
#include "ui/internals/UiEventsPublisher.h"

#include <Poco/SharedPtr.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::frontend_communication {
class MessageSender;
}

namespace tolvan::ui {
class ClientUiNotification;
}

namespace tolvan::ui::internals {

// Shows the client's notifications inside the main page: they are queued as they come and sent in
// batches, at most one batch every 3 seconds, in arrival order; an interactive notification is sent
// once while it is shown, until the page reports a click on it. Main thread only; owned by the
// client page handler, which polls `dispatchNotifications`. The clock is a steady one, so a wall
// clock set back cannot hold notices back.
class UINotificationsDisplayer : public UiEventsPublisher {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    using Callback = std::function<void(const Poco::SharedPtr<Poco::JSON::Object>& arguments)>;

    explicit UINotificationsDisplayer(frontend_communication::MessageSender& sender);
    UINotificationsDisplayer(frontend_communication::MessageSender& sender, const Clock& clock);
    ~UINotificationsDisplayer() override;

    // Queues the notification; the same one queued twice in a row stays queued once.
    void pushUINotification(std::shared_ptr<ClientUiNotification> notification);
    void dispatchNotifications();
    // The page's answer to an interactive notification: runs the named callback (none is known, so
    // it is logged) and lets the notification be shown again.
    void interactiveNotificationClicked(const std::string& callbackName, const std::string& notificationId,
                                        const Poco::SharedPtr<Poco::JSON::Object>& arguments);

private:
    frontend_communication::MessageSender& m_sender;
    const Clock& m_clock;
    std::chrono::steady_clock::time_point m_lastDispatch;
    std::vector<std::shared_ptr<ClientUiNotification>> m_pending;
    std::map<std::string, std::shared_ptr<ClientUiNotification>> m_shownInteractive;
    std::map<std::string, Callback> m_callbacks;
};

}  // namespace tolvan::ui::internals
