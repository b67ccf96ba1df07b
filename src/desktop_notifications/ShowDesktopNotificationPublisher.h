#pragma once

#include "communication/ClientMonitorRegistry.h"

#include <memory>

namespace tolvan::desktop_notifications {

class DesktopNotification;

// Asks, through the monitor registry's queue, every desktop notification service to show a card;
// the service answers through the card's own callback. Main thread only.
class ShowDesktopNotificationPublisher : private communication::ClientMonitorRegistry {
public:
    ShowDesktopNotificationPublisher();
    ~ShowDesktopNotificationPublisher() override;

    void publishShowDesktopNotificationRequest(const std::shared_ptr<DesktopNotification>& notification);
};

}  // namespace tolvan::desktop_notifications
