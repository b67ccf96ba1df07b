#pragma once

#include "preferences/Preferences.h"

#include <array>
#include <string>

namespace tolvan::frontend_communication::internals {

// One notification setting of the pages: its key and the preference pair that keeps its two flags.
struct SettingsNotification {
    const std::string& key;
    bool (preferences::Preferences::*get)(preferences::Preferences::NotificationLocation) const;
    void (preferences::Preferences::*set)(preferences::Preferences::NotificationLocation, bool);
};

// The 16 notification settings, in the order the pages list them.
const std::array<SettingsNotification, 16>& settingsNotifications();

}  // namespace tolvan::frontend_communication::internals
