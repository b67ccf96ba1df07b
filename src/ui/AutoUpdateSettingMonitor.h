#pragma once

#include "communication/AbstractMonitor.h"

namespace tolvan::fundamentals {
class ProductId;
}

namespace tolvan::ui {

// Told on the main thread when the user turned a game's automatic updates on or off on its page.
class AutoUpdateSettingMonitor : public virtual communication::AbstractMonitor {
public:
    ~AutoUpdateSettingMonitor() override = default;
    virtual void handleAutoUpdateSettingChange(const fundamentals::ProductId& productId, bool enabled) = 0;
};

}  // namespace tolvan::ui
