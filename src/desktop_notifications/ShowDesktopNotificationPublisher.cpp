/*
 * Puts a request to show a card into the monitor registry's queue, addressed to the monitors that
 * can show one.
 */
#include "desktop_notifications/ShowDesktopNotificationPublisher.h"

#include "desktop_notifications/internals/ShowDesktopNotificationMonitor.h"

namespace tolvan::desktop_notifications {

ShowDesktopNotificationPublisher::ShowDesktopNotificationPublisher() = default;

ShowDesktopNotificationPublisher::~ShowDesktopNotificationPublisher() = default;

void ShowDesktopNotificationPublisher::publishShowDesktopNotificationRequest(
    const std::shared_ptr<DesktopNotification>& notification)
{
    Instance().push(
        [notification](communication::AbstractMonitor* monitor) {
            // Monitors of other kinds give null here and are passed over. The captured pointer
            // keeps the card alive while the request waits.
            if (auto* target = dynamic_cast<internals::ShowDesktopNotificationMonitor*>(monitor)) {
                target->handleShowDesktopNotificationRequest(notification);
            }
        },
        typeid(ShowDesktopNotificationPublisher));
}

}  // namespace tolvan::desktop_notifications
