#pragma once

#include "communication/AbstractMonitor.h"

#include <memory>

namespace tolvan::desktop_notifications {
class DesktopNotification;
}

namespace tolvan::desktop_notifications::internals {

// Told on the main thread of a card that someone else built (the main page's cards).
class ShowDesktopNotificationMonitor : public virtual communication::AbstractMonitor {
public:
    ~ShowDesktopNotificationMonitor() override = default;
    virtual void handleShowDesktopNotificationRequest(const std::shared_ptr<DesktopNotification>& notification) = 0;
};

}  // namespace tolvan::desktop_notifications::internals
