/*
 * Queues notifications and sends them to the page in batches when polled. A push only adds to the
 * pending list; dispatchNotifications checks the interval, sends the list in order and empties it.
 * Interactive notifications are also recorded by id, which holds back repeats until a click with
 * that id removes the record.
 */
#include "ui/internals/UINotificationsDisplayer.h"

#include "error_handling/TracedError.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/StdChronoClock.h"
#include "service_library/Logger.h"
#include "ui/ClientUiNotification.h"
#include "ui/internals/UiNotifications.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <exception>
#include <sstream>
#include <utility>

namespace tolvan::ui::internals {

namespace {

constexpr auto uiNotificationsBatchInterval = std::chrono::seconds(3);

}  // namespace

UINotificationsDisplayer::UINotificationsDisplayer(frontend_communication::MessageSender& sender)
    : UINotificationsDisplayer(sender, fundamentals::stdChronoClock)
{
}

// The interval starts at construction, so the first batch goes out 3 seconds later at the
// earliest. The clock is kept by reference and must outlive this object.
UINotificationsDisplayer::UINotificationsDisplayer(frontend_communication::MessageSender& sender, const Clock& clock)
    : m_sender(sender), m_clock(clock), m_lastDispatch(clock.now())
{
}

UINotificationsDisplayer::~UINotificationsDisplayer() = default;

void UINotificationsDisplayer::pushUINotification(std::shared_ptr<ClientUiNotification> notification)
{
    m_pending.push_back(std::move(notification));
    // Compares pointers, and only neighbours: A, A, B becomes A, B, while A, B, A stays as it is.
    // Two separate objects with the same content both remain.
    m_pending.erase(std::unique(m_pending.begin(), m_pending.end()), m_pending.end());
}

void UINotificationsDisplayer::dispatchNotifications()
{
    // A call that comes too early leaves the queue untouched for a later poll. After a batch at
    // second 10, a call at 12 waits and one at 13 sends.
    if (m_clock.now() - m_lastDispatch < uiNotificationsBatchInterval || m_pending.empty()) {
        return;
    }
    bool sent = false;
    for (const auto& notification : m_pending) {
        if (notification == nullptr) {
            continue;
        }
        std::string shownId;
        bool interactive = false;
        if (notification->isInteractive()) {
            const auto* withButtons = dynamic_cast<const InteractiveUiNotification*>(notification.get());
            shownId = withButtons != nullptr ? withButtons->getUniqueId() : std::string();
            // emplace fails when the id is already recorded as shown, and the repeat is then
            // dropped.
            if (!m_shownInteractive.emplace(shownId, notification).second) {
                continue;
            }
            interactive = true;
        }
        try {
            std::ostringstream text;
            notification->toJson()->stringify(text);
            service_library::Logger::Info("The client's page is sent the notification {}", text.str());
            m_sender.publishToJs(text.str());
            sent = true;
        } catch (const std::exception& error) {
            // One notification that cannot be written must not keep the batch from the page.
            service_library::Logger::Error("The UI notification of type {} could not be sent: {}",
                                           static_cast<int>(notification->getType()),
                                           error_handling::shortErrorMessage(error));
            // The page never got this one, so its record is taken back; otherwise later
            // notifications with the same id would be held back. The failed one itself is not
            // tried again, as the queue is cleared below.
            if (interactive) {
                m_shownInteractive.erase(shownId);
            }
        }
    }
    m_pending.clear();
    // A batch that sent nothing does not restart the interval, so the next notification need not
    // wait another 3 seconds.
    if (sent) {
        m_lastDispatch = m_clock.now();
    }
}

void UINotificationsDisplayer::interactiveNotificationClicked(const std::string& callbackName,
                                                              const std::string& notificationId,
                                                              const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    if (const auto callback = m_callbacks.find(callbackName); callback != m_callbacks.end()) {
        callback->second(arguments);
    } else {
        service_library::Logger::Warning("Unknown interactive notification callback, callbackId = {}.", callbackName);
    }
    // The record goes whether or not a callback was found; an id that is not recorded is ignored.
    m_shownInteractive.erase(notificationId);
}

}  // namespace tolvan::ui::internals
