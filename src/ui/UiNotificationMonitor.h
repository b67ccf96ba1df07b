#pragma once

#include "communication/AbstractMonitor.h"

#include <memory>

namespace tolvan::ui {

class ClientUiNotification;

// Told on the main thread of a notification to show inside the pages; every such monitor receives
// the same shared notification.
class UiNotificationMonitor : public virtual communication::AbstractMonitor {
public:
    ~UiNotificationMonitor() override = default;
    virtual void handleUiNotification(std::shared_ptr<ClientUiNotification> notification) = 0;
};

}  // namespace tolvan::ui
