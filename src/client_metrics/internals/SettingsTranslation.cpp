/*
 * Translates one changed setting into the fields that the settings event reports.
 * translateSettings looks the key up in a table of functions and runs the one it finds: plain
 * settings are copied under their reporting name, notification settings have two switches folded
 * into one location, and the two per-platform settings are compared with their old value so that
 * only the differences are listed. A translator either returns a complete object or throws, so a
 * caller gets no half-filled result. The table is the only shared state.
 */
#include "client_metrics/internals/SettingsTranslation.h"

#include "error_handling/TracedError.h"
#include "preferences/PlatformSettings.h"
#include "preferences/SettingsDataKeys.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Array.h>
#include <fmt/format.h>

#include <functional>
#include <ostream>
#include <unordered_map>

namespace tolvan::client_metrics::internals {

namespace keys = preferences::settings_data_keys;
using Poco::JSON::Object;

namespace {

using SettingsTranslator = std::function<Object(const Object&)>;

// Copies the value with whatever JSON type it has, unconverted. A missing "value" would give an
// empty entry instead of an error; MetricsSender rules that out before it calls.
Object translateSimpleValue(const std::string& name, const Object& change)
{
    Object result;
    result.set(name, change.get("value"));
    return result;
}

Object translateNotificationSettings(const std::string& type, const Object& change)
{
    // A value that is no object gives a null pointer, which throws when it is read.
    const auto value = change.getObject("value");
    // Both switches have to be present: converting an absent one throws, so it is not taken as
    // "off".
    const bool desktop = value->get(keys::desktopKey).convert<bool>();
    const bool overlay = value->get(keys::overlayKey).convert<bool>();
    // The two switches are added up as bits, which works only while the enumerators keep the
    // values 0 to 3. With desktop off and overlay on the sum is 0 + 2 = 2, Overlay, reported as
    // "overlay"; with both on it is 1 + 2 = 3, "desktop_and_overlay".
    const auto location = static_cast<NotificationLocation>((desktop ? 1 : 0) + (overlay ? 2 : 0));
    Object notification;
    notification.set("type", type);
    notification.set("enabled_on", fmt::format("{:n}", location));
    Object result;
    result.set("notification", notification);
    return result;
}

// Old and new value arrive as texts, not as nested JSON objects, and their comparison is left to
// the preferences code. The result lists the platforms found to have changed.
Object translateCloseExternalClientSettings(const Object& change)
{
    const auto newValue = change.get("value").convert<std::string>();
    const auto oldValue = json::extractOptionalField<std::string, error_handling::TracedError>(
        "extracting old value from metrics object", change, "oldValue");
    // Without an old value the new one is compared with the empty object "{}", so a first choice
    // can be reported too.
    const auto changes = preferences::closeExternalClientChanges(oldValue.hasValue() ? *oldValue : "{}", newValue);
    if (changes.empty()) {
        throw error_handling::TracedError(
            fmt::format("No changes for {} setting!", keys::closeExternalClientAfterGameIsQuitKey));
    }
    Poco::JSON::Array list;
    for (const auto& [platform, close] : changes) {
        Object item;
        item.set("platform", fmt::format("{}", platform));
        item.set("close_on_game_exit", close);
        list.add(item);
    }
    Object result;
    result.set("external_platform_settings", list);
    return result;
}

// Produces one flat list from a map of maps, platform first and subscription second. The old value
// decides how the changes are found: null takes every entry of the new value, a text is compared
// with the new one, and a missing field throws in the conversion below.
Object translateSubscriptionVisibilitySettings(const Object& change)
{
    const auto newValue = change.get("value").convert<std::string>();
    preferences::SubscriptionVisibilityChanges changes;
    // has() is needed beside isNull(), because Poco's isNull() is also true for a key that does
    // not exist. Only a null that was really sent counts as "nothing stored yet".
    if (change.has("oldValue") && change.isNull("oldValue")) {
        // The pages send null when the user has no stored visibility yet. Against no setting at all
        // every subscription the first choice names has changed.
        for (const auto& [platform, visibility] : preferences::parseSubscriptionVisibility(newValue)) {
            for (const auto& [name, mode] : visibility) {
                changes[platform][name] = mode;
            }
        }
    } else {
        changes = preferences::subscriptionVisibilityChanges(change.get("oldValue").convert<std::string>(), newValue);
    }
    // Reached from both branches: an old value equal to the new one ends here, and so does a first
    // choice that names no subscription.
    if (changes.empty()) {
        throw error_handling::TracedError(fmt::format("No changes for {} setting!", keys::subscriptionVisibilityKey));
    }
    Poco::JSON::Array list;
    // Every subscription becomes an item of its own and repeats its platform: two changes on one
    // platform and one on another give three items.
    for (const auto& [platform, subscriptions] : changes) {
        for (const auto& [name, mode] : subscriptions) {
            Object item;
            item.set("platform", platform.str());
            item.set("name", name);
            json::setNullableField(item, "mode", mode);
            list.add(item);
        }
    }
    Object result;
    result.set("subscriptions", list);
    return result;
}

// The name is moved into the returned function, which must own it: the function is stored in the
// static table and runs long after this call has ended.
SettingsTranslator simple(std::string name)
{
    return [name = std::move(name)](const Object& change) { return translateSimpleValue(name, change); };
}

SettingsTranslator notification(std::string type)
{
    return [type = std::move(type)](const Object& change) { return translateNotificationSettings(type, change); };
}

// Built on first use, under the one-time initialisation of the local static; only read afterwards.
const std::unordered_map<std::string, SettingsTranslator>& settingsTranslations()
{
    // Maps the stored key of a setting to its translator; the texts given to simple() and
    // notification() are the names that appear in the event. A setting has to be entered here to
    // be reported, and a key may appear only once, since the map keeps a single entry per key.
    static const std::unordered_map<std::string, SettingsTranslator> table{
        {keys::closeExternalClientAfterGameIsQuitKey, translateCloseExternalClientSettings},
        {keys::languageCodeKey, simple("client_language")},
        {keys::sendBugReportsKey, simple("disallow_bug_reports")},
        {keys::publicBetaEnabledKey, simple("participate_in_public_beta")},
        {keys::runAtStartupKey, simple("enable_auto_start")},
        {keys::keepLoggedInKey, simple("keep_me_logged_in")},
        {keys::startingPageKey, simple("client_starting_page")},
        {keys::storeKey, simple("preferred_store")},
        {keys::showFriendsSidebarKey, simple("show_friends_sidebar")},
        {keys::preferredGameLanguageCodeKey, simple("preferred_game_language")},
        {keys::defaultInstallPathKey, simple("game_installation_folder")},
        {keys::extrasDirectoryPathKey, simple("other_downloads_folder")},
        {keys::pauseDownloadsWhenPlayingKey, simple("pause_downloads_when_playing")},
        {keys::limitBandwidthKey, simple("bandwidth_limit_enabled")},
        {keys::bandwidthLimitValueKey, simple("bandwidth_limit_value")},
        {keys::scheduleBandwidthLimitKey, simple("bandwidth_limit_schedule_enabled")},
        {keys::bandwidthLimitScheduleStartKey, simple("bandwidth_limit_schedule_start")},
        {keys::bandwidthLimitScheduleStopKey, simple("bandwidth_limit_schedule_end")},
        {keys::featureAutoUpdateGamesKey, simple("enable_auto_update_games")},
        {keys::featureCloudSavesKey, simple("enable_cloud_saves")},
        {keys::featureAchievementsKey, simple("enable_achievements")},
        {keys::featureGameTimeTrackingKey, simple("enable_game_time_tracking")},
        {keys::featureOverlayKey, simple("enable_overlay")},
        {keys::notifChatMessageKey, notification("message_received")},
        {keys::notifDownloadStatusKey, notification("installing_updating_status")},
        {keys::notifWishlistKey, notification("wishlist")},
        {keys::notifAnnouncementKey, notification("announcement")},
        {keys::notifFriendInviteKey, notification("friend_invite")},
        {keys::notifFriendOnlineKey, notification("friend_come_online")},
        {keys::notifFriendStartsGameKey, notification("friend_start_game")},
        {keys::notifGameInviteKey, notification("game_invite")},
        {keys::subscriptionVisibilityKey, translateSubscriptionVisibilitySettings},
        {keys::whenClosingMainWindowKey, simple("when_closing_main_window")},
        {keys::whenLaunchingGameKey, simple("when_launching_game")},
        {keys::whenMinimizingMainWindowKey, simple("when_minimizing_main_window")},
    };
    return table;
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const NotificationLocation& location)
{
    return fundamentals::enum_traits::writeTo(stream, location);
}

Object translateSettings(const std::string& key, const Object& change)
{
    const auto& table = settingsTranslations();
    const auto entry = table.find(key);
    // An unknown key is an error and not an empty result; otherwise the caller would post a
    // settings event that says nothing.
    if (entry == table.end()) {
        throw error_handling::TracedError(fmt::format("Missing settings translation for key '{}'.", key));
    }
    return entry->second(change);
}

}  // namespace tolvan::client_metrics::internals
