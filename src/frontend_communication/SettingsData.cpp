/*
 * Writes the stored preferences into the JSON object that the pages receive as their settings.
 * fillJson() reads each value afresh, so the result is a snapshot that keeps no link to the
 * preferences. Values stored as JSON text are checked before they are inserted, and schedule times
 * go through one fixed locale and format. The keys are the shared settings_data_keys constants,
 * which SettingsView also uses to store what the pages send back.
 */
#include "frontend_communication/SettingsData.h"

#include "frontend_communication/internals/SettingsNotifications.h"
#include "fundamentals/Language.h"
#include "preferences/Preferences.h"
#include "preferences/SettingsDataKeys.h"
#include "preferences/WindowBehaviours.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <QTime>

#include <fmt/format.h>

#include <memory>
#include <string>

namespace tolvan::frontend_communication {

namespace {

namespace keys = preferences::settings_data_keys;
using Builder = fundamentals::JsonMessageBuilder;

// A stored JSON object text as the settings object carries it: only a text that parses as an
// object is inserted; an empty one, or anything else, gives {} (with a Warning), so one bad stored
// value cannot make every page's settings invalid JSON.
std::shared_ptr<Builder::JsonVar> storedObjectValue(const std::string& key, const std::string& text)
{
    // An empty text means that nothing is stored, which is ordinary, so it gives {} without a
    // Warning.
    if (!text.empty()) {
        try {
            Poco::JSON::Parser parser;
            // Parsing alone is not enough: "[1,2]" is valid JSON but parses to an array, so it
            // falls through to the Warning. A text that does not parse throws, and the empty catch
            // leads to that same Warning.
            if (parser.parse(text).type() == typeid(Poco::JSON::Object::Ptr)) {
                // The stored text itself is inserted, not a rewritten form of the parsed object;
                // the parse serves only as the check.
                return std::make_shared<Builder::JsonObjectLiteral>(text);
            }
        } catch (const Poco::Exception&) {
        }
        service_library::Logger::Warning("The stored setting '{}' is no JSON object; the pages get {{}} for it.", key);
    }
    return std::make_shared<Builder::JsonObjectLiteral>("{}");
}

std::string scheduleText(const QTime& time)
{
    // Half past seven in the evening becomes "19:30" and five past seven in the morning "07:05",
    // whatever the user's own locale.
    return settingsLocale().toString(time, bandwidthLimitFormat()).toStdString();
}

}  // namespace

const QLocale& settingsLocale()
{
    // Fixed rather than taken from the system, whose digits or time conventions could change the
    // text the pages have to read.
    static const QLocale locale(QLocale::English, QLocale::LatinScript, QLocale::UnitedStates);
    return locale;
}

const QString& bandwidthLimitFormat()
{
    static const QString format = QStringLiteral("HH:mm");
    return format;
}

SettingsData::SettingsData(preferences::Preferences& preferences, std::uint64_t userId)
    : m_preferences(preferences), m_userId(userId)
{
}

void SettingsData::fillJson(Builder::JsonObject& object) const
{
    // Reading through a const reference lets the compiler reject any setter call in here. Only
    // subscriptionVisibility() goes through the member, because that per-user getter is not const.
    const preferences::Preferences& preferences = m_preferences;
    object.addStringProperty(keys::languageCodeKey, preferences.language().code());
    // Stored as a prohibition but shown as a permission, hence the negation: disallowed = true
    // reaches the pages as false. SettingsView::storeBoolSetting() negates it back, and the two
    // must change together.
    object.addBoolProperty(keys::sendBugReportsKey, !preferences.problemReportsDisallowed());
    object.addBoolProperty(keys::publicBetaEnabledKey, preferences.publicBetasEnabled());
    object.addStringProperty(keys::preferredGameLanguageCodeKey, preferences.preferredGameLanguage().code());
    object.addStringProperty(keys::defaultInstallPathKey, preferences.libraryPath());
    object.addProperty(keys::closeExternalClientAfterGameIsQuitKey,
                       storedObjectValue(keys::closeExternalClientAfterGameIsQuitKey,
                                         preferences.closeExternalClientAfterGameIsQuit()));
    object.addStringProperty(keys::storeKey, preferences.store().str());
    // The window behaviours travel as texts; the same key comes back through
    // preferences::toWhenClosingMainWindow() and its siblings, so formatter and parser have to
    // agree on the words.
    object.addStringProperty(keys::whenClosingMainWindowKey, fmt::format("{}", preferences.whenClosingMainWindow()));
    object.addStringProperty(keys::whenLaunchingGameKey, fmt::format("{}", preferences.whenLaunchingGame()));
    object.addStringProperty(keys::whenMinimizingMainWindowKey,
                             fmt::format("{}", preferences.whenMinimizingMainWindow()));
    // A user with no stored value yields an empty text here, which storedObjectValue() turns into
    // {}.
    object.addProperty(keys::subscriptionVisibilityKey,
                       storedObjectValue(keys::subscriptionVisibilityKey,
                                         m_preferences.subscriptionVisibility(m_userId).valueOr(std::string())));
    object.addBoolProperty(keys::keepLoggedInKey, preferences.keepLoggedIn());
    object.addStringProperty(keys::startingPageKey, preferences.startingPage());
    object.addBoolProperty(keys::featureAutoUpdateGamesKey, preferences.featureAutoUpdateGames());
    object.addBoolProperty(keys::featureCloudSavesKey, preferences.featureCloudSaves());
    object.addBoolProperty(keys::featureAchievementsKey, preferences.featureAchievements());
    object.addBoolProperty(keys::featureGameTimeTrackingKey, preferences.featureGameTimeTracking());
    object.addBoolProperty(keys::featureOverlayKey, preferences.featureOverlay());
    object.addBoolProperty(keys::createShortcutOnDesktopKey, preferences.createShortcutOnDesktop());
    object.addBoolProperty(keys::limitBandwidthKey, preferences.limitBandwidth());
    const auto limit = preferences.bandwidthLimitValue();
    // No limit is sent as 0, and SettingsView::storeUIntSetting() reads 0 as no limit again.
    // Whether the limit is in use is a separate setting, limitBandwidthKey.
    object.addNumericUnsignedProperty(keys::bandwidthLimitValueKey, limit.hasValue() ? limit->bytesPs() : 0);
    object.addStringProperty(keys::bandwidthLimitScheduleStopKey,
                             scheduleText(preferences.bandwidthLimitScheduleStop()));
    object.addStringProperty(keys::bandwidthLimitScheduleStartKey,
                             scheduleText(preferences.bandwidthLimitScheduleStart()));
    object.addBoolProperty(keys::pauseDownloadsWhenPlayingKey, preferences.pauseDownloadsWhenPlaying());
    object.addBoolProperty(keys::scheduleBandwidthLimitKey, preferences.scheduleBandwidthLimit());
    object.addNumericUnsignedProperty(keys::notifSoundVolumeKey, preferences.notifSoundVolume());
    object.addStringProperty(keys::desktopNotificationsPositionKey, preferences.desktopNotificationsPosition());
    object.addStringProperty(keys::overlayNotificationsPositionKey, preferences.overlayNotificationsPosition());
    // These two folders may be unset. The nullable form keeps that state apart from a text, and a
    // null sent back clears the folder again.
    object.addNullableStringProperty(keys::extrasDirectoryPathKey, preferences.extrasDirectoryPath());
    object.addNullableStringProperty(keys::temporaryUpdatePathKey, preferences.temporaryUpdatePath());
    object.addBoolProperty(keys::runAtStartupKey, preferences.runAtStartup());
    object.addStringProperty(keys::skinIdKey, preferences.skinId());
    object.addBoolProperty(keys::showFriendsSidebarKey, preferences.showFriendsSidebar());
    object.addBoolProperty(keys::overlaySuppressOtherGameInvitesKey, preferences.overlaySuppressOtherGameInvites());
    using Location = preferences::Preferences::NotificationLocation;
    // Each notification becomes a nested object with a desktop and an overlay flag. The getter is
    // a pointer to a member function from the shared table, so a notification added there is sent
    // here and accepted by SettingsView without a change in either place.
    for (const auto& notification : internals::settingsNotifications()) {
        object.addObject(notification.key)
            .addBoolProperty(keys::desktopKey, (preferences.*notification.get)(Location::Desktop))
            .addBoolProperty(keys::overlayKey, (preferences.*notification.get)(Location::Overlay));
    }
}

}  // namespace tolvan::frontend_communication
