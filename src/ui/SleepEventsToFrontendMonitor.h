#pragma once

#include "communication/AbstractMonitor.h"

namespace tolvan::ui {

// Told on the main thread when the machine goes to sleep and when it wakes.
class SleepEventsToFrontendMonitor : public virtual communication::AbstractMonitor {
public:
    ~SleepEventsToFrontendMonitor() override = default;
    virtual void handleSleep() = 0;
    virtual void handleWake() = 0;
};

}  // namespace tolvan::ui
