#pragma once

#include "communication/AbstractMonitor.h"
#include "fundamentals/ProductId.h"

namespace tolvan::ui {

// What the pages' per-product switches ask of the client core: the user turned a product's cloud
// saves or overlay on or off. Main thread.
class PerProductSettingMonitor : public virtual communication::AbstractMonitor {
public:
    ~PerProductSettingMonitor() override = default;

    virtual void handleCloudStorageSettingChange(const fundamentals::ProductId& productId, bool enabled) = 0;
    virtual void handleOverlaySettingChange(const fundamentals::ProductId& productId, bool enabled) = 0;
};

}  // namespace tolvan::ui
