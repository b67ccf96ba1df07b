#pragma once

#include "communication/AbstractMonitor.h"

namespace tolvan::website_data {
struct UserData;
}

namespace tolvan::ui {

// Told on the main thread after the user's web-cache resources were downloaded.
class UserResourceDataMonitor : public virtual communication::AbstractMonitor {
public:
    ~UserResourceDataMonitor() override = default;
    virtual void handleResourceUserDataDownloaded(const website_data::UserData& userData) = 0;
};

}  // namespace tolvan::ui
