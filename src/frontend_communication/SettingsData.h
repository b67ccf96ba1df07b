#pragma once

#include "fundamentals/JsonMessageBuilder.h"

#include <QLocale>
#include <QString>

#include <cstdint>

namespace tolvan::preferences {
class Preferences;
}

namespace tolvan::frontend_communication {

// The locale and the format in which the bandwidth schedule reaches the pages: two-digit 24-hour
// hours and minutes ("07:30").
const QLocale& settingsLocale();
const QString& bandwidthLimitFormat();

// The user's settings as every page receives them, read from the preferences at the moment of
// fillJson for the user whose per-user values are shown. A short-lived value; the preferences
// outlive it. Main thread.
class SettingsData {
public:
    // The preferences are only read; their per-user getters are not const, hence the reference.
    SettingsData(preferences::Preferences& preferences, std::uint64_t userId);

    void fillJson(fundamentals::JsonMessageBuilder::JsonObject& object) const;

private:
    preferences::Preferences& m_preferences;
    std::uint64_t m_userId;
};

}  // namespace tolvan::frontend_communication
