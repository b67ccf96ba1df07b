#pragma once

#include "communication/AbstractMonitor.h"

namespace tolvan::website_data {
class InstallationData;
}

namespace tolvan::ui {

// Told on the main thread when a product's installation data has arrived.
class InstallationDataMonitor : public virtual communication::AbstractMonitor {
public:
    ~InstallationDataMonitor() override = default;
    virtual void handleInstallationDataAvailable(const website_data::InstallationData& data) = 0;
};

}  // namespace tolvan::ui
