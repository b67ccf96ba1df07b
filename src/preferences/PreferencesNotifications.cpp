/*
 * Reads and writes the settings in m_state->user, with m_state->userMutex held for each access.
 * Text is mostly judged when it is read: a position or window behaviour that is not known gives
 * way to the setting's default, while the stored text stays as it was. The two setters that take
 * platform JSON work the other way round and filter the text before they lock and store it.
 * Entries kept per account or per product are created on first access, so their getters change the
 * state too and are not const. The helpers that touch settings do no locking and rely on the
 * calling method for it.
 */
#include "error_handling/TracedError.h"
#include "preferences/Preferences.h"
#include "preferences/SettingsDataKeys.h"
#include "preferences/internals/PreferencesState.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>

// The notification switches, positions and volume, the values kept per account, the closing of
// other platforms' clients and the window behaviours of the preferences object.
namespace tolvan::preferences {

using internals::NotificationKind;
using service_library::Logger;

namespace {

// The setting of the switch at the location; any other location throws before anything is touched.
template <typename User>
auto& notificationSetting(User& user, NotificationKind kind, Preferences::NotificationLocation location)
{
    // The number serves twice, as the text of the error and as the offset within the pair of slots
    // below.
    const auto number = static_cast<std::int32_t>(location);
    // This has to come before the indexing: a location numbered 2 would otherwise land on the
    // first slot of the next kind.
    if (location != Preferences::NotificationLocation::Desktop &&
        location != Preferences::NotificationLocation::Overlay) {
        throw error_handling::TracedError("Unknown notification location " + std::to_string(number));
    }
    // Each kind owns two neighbouring slots, one per location, so kind 3 with location 1 gives 3 *
    // 2 + 1 = 7. Whatever fills the array must follow the same order of kinds and locations, or a
    // switch would read and write another one's setting.
    return user.notifications[static_cast<std::size_t>(kind) * 2 + static_cast<std::size_t>(number)];
}

// The position texts that the getters accept; a new position has to be added here, or reading it
// gives the default.
constexpr std::array<std::string_view, 4> notificationPositions = {"top_right", "top_left", "bottom_right",
                                                                   "bottom_left"};

// Returns the stored position if it is in the list, otherwise the setting's default. Nothing is
// written back, so an unknown text stays stored and the warning comes again on each read. `which`
// is used for the log line alone.
std::string checkedPosition(const internals::UserSetting<std::string>& setting, const char* which)
{
    std::string position = setting.read();
    if (std::find(notificationPositions.begin(), notificationPositions.end(), position) !=
        notificationPositions.end()) {
        return position;
    }
    Logger::Warning("Preference {} notification position, {}, is not known. Using default value {}.", which, position,
                    setting.defaultValue);
    return setting.defaultValue;
}

// The user's entry of a per-account map, created with an empty default on first use.
internals::UserSetting<std::string>&
accountSetting(std::map<unsigned long long, internals::UserSetting<std::string>>& map, const std::string& baseKey,
               unsigned long long userId)
{
    // The lookup comes first so that the key text is built just for a new entry. With base key
    // "base" and user 42 the key is "base_42". The returned reference stays valid when other
    // accounts are added later, because std::map does not move its nodes, but it must be used
    // under userMutex.
    auto found = map.find(userId);
    if (found == map.end()) {
        found = map.emplace(userId,
                            internals::UserSetting<std::string>(fmt::format("{}_{}", baseKey, userId), std::string()))
                    .first;
    }
    return found->second;
}

// The product's entry of a per-product map of the install's tries (its count of installs failed by
// the network, the start that counted the last one), created with its default on first use.
template <typename T>
internals::UserSetting<T>& installTriesSetting(std::map<std::string, internals::UserSetting<T>>& map,
                                               const char* baseKey, const std::string& productId, T defaultValue)
{
    // Works like accountSetting, but with a text id and a caller-chosen default. The default
    // counts on the call that creates the entry and is ignored afterwards, so callers sharing a
    // map have to pass the same one.
    auto found = map.find(productId);
    if (found == map.end()) {
        // defaultValue may be moved from here because this branch is its last use.
        found = map.emplace(productId, internals::UserSetting<T>(fmt::format("{}_{}", baseKey, productId),
                                                                 std::move(defaultValue)))
                    .first;
    }
    return found->second;
}

// An empty text stands for "nothing set", which is also the default of the per-account entries, so
// callers cannot tell an account without a value from one whose value was set to empty.
fundamentals::Optional<std::string> nonEmpty(std::string text)
{
    if (text.empty()) {
        return fundamentals::nullOpt;
    }
    return text;
}

// The object of the text without the members that name no valid external platform, as compact JSON;
// empty (after the error line) for a text that is no JSON object. `unknownPlatform` logs a name that
// makes no platform at all (the empty one); such members are dropped too, so the stored text always
// reads again.
template <typename UnknownPlatform>
fundamentals::Optional<std::string> platformMembersOnly(const std::string& json, const char* unsupportedFormat,
                                                        UnknownPlatform&& unknownPlatform)
{
    // The outcome for bad text differs from that for bad names: text that does not parse gives no
    // value, while an object whose members are all dropped still gives "{}", which the setters
    // then store over the earlier text.
    auto object = json::Object::parse(json);
    if (!object.hasValue()) {
        Logger::Error("Couldn't deserialize '{}' settings string into JSON", json);
        return fundamentals::nullOpt;
    }
    for (const std::string& name : object->keys()) {
        try {
            // Two kinds of bad name part here. A name that makes a platform, but not a valid
            // external one, gets the warning; a name the constructor rejects by throwing goes to
            // the handler below, where the caller words the log line. The values of the members
            // are not looked at.
            if (!fundamentals::isValidExternalPlatform(fundamentals::SupportedPlatform(name))) {
                // The format arrives as a parameter and is no compile-time constant, so fmt has to
                // be told to check it at run time.
                Logger::Warning(fmt::runtime(unsupportedFormat), name);
                object->remove(name);
            }
        } catch (const std::exception& error) {
            unknownPlatform(name, error);
            object->remove(name);
        }
    }
    return object->stringify();
}

// Turns the stored text into the enum with `parse`, which reports an unknown text by throwing
// std::logic_error; exceptions of other types pass through to the caller.
template <typename E>
E behaviourOrDefault(const internals::UserSetting<std::string>& setting, E (*parse)(const std::string&),
                     const char* what)
{
    const std::string text = setting.read();
    try {
        return parse(text);
    } catch (const std::logic_error&) {
        // The default goes through the same parser, outside the try block, so a default text that
        // `parse` does not know would throw out of the getter. Defaults and parser must therefore
        // be kept in step.
        const E fallback = parse(setting.defaultValue);
        Logger::Warning("Preference action to perform when {}, '{}', is not known. Using default value ({}).", what,
                        text, fallback);
        return fallback;
    }
}

}  // namespace

// Defines one getter and setter pair. Both find their slot through notificationSetting, so an
// unknown location throws from either, and the lock guard releases the mutex on the way out.
#define TOLVAN_NOTIFICATION_SETTING(getter, setter, kind)                                                              \
    bool Preferences::getter(NotificationLocation location) const                                                      \
    {                                                                                                                  \
        const std::lock_guard lock(m_state->userMutex);                                                                \
        return notificationSetting(m_state->user, NotificationKind::kind, location).read();                            \
    }                                                                                                                  \
    void Preferences::setter(NotificationLocation location, bool value)                                                \
    {                                                                                                                  \
        const std::lock_guard lock(m_state->userMutex);                                                                \
        notificationSetting(m_state->user, NotificationKind::kind, location).write(value);                             \
    }

// The sound switches are kinds of their own with their own two slots, so turning off a
// notification leaves its sound setting unchanged. A new switch needs a NotificationKind value and
// two more slots in the array.
TOLVAN_NOTIFICATION_SETTING(notifChatMessage, setNotifChatMessage, ChatMessage)
TOLVAN_NOTIFICATION_SETTING(notifFriendInvite, setNotifFriendInvite, FriendInvite)
TOLVAN_NOTIFICATION_SETTING(notifGameInvite, setNotifGameInvite, GameInvite)
TOLVAN_NOTIFICATION_SETTING(notifFriendOnline, setNotifFriendOnline, FriendOnline)
TOLVAN_NOTIFICATION_SETTING(notifFriendStartsGame, setNotifFriendStartsGame, FriendStartsGame)
TOLVAN_NOTIFICATION_SETTING(notifDownloadStatus, setNotifDownloadStatus, DownloadStatus)
TOLVAN_NOTIFICATION_SETTING(notifWishlist, setNotifWishlist, Wishlist)
TOLVAN_NOTIFICATION_SETTING(notifAnnouncement, setNotifAnnouncement, Announcement)
TOLVAN_NOTIFICATION_SETTING(notifSoundChatMessage, setNotifSoundChatMessage, SoundChatMessage)
TOLVAN_NOTIFICATION_SETTING(notifSoundFriendInvite, setNotifSoundFriendInvite, SoundFriendInvite)
TOLVAN_NOTIFICATION_SETTING(notifSoundGameInvite, setNotifSoundGameInvite, SoundGameInvite)
TOLVAN_NOTIFICATION_SETTING(notifSoundFriendOnline, setNotifSoundFriendOnline, SoundFriendOnline)
TOLVAN_NOTIFICATION_SETTING(notifSoundFriendStartsGame, setNotifSoundFriendStartsGame, SoundFriendStartsGame)
TOLVAN_NOTIFICATION_SETTING(notifSoundDownloadStatus, setNotifSoundDownloadStatus, SoundDownloadStatus)
TOLVAN_NOTIFICATION_SETTING(notifSoundWishlist, setNotifSoundWishlist, SoundWishlist)
TOLVAN_NOTIFICATION_SETTING(notifSoundAnnouncement, setNotifSoundAnnouncement, SoundAnnouncement)

#undef TOLVAN_NOTIFICATION_SETTING

std::string Preferences::desktopNotificationsPosition() const
{
    const std::lock_guard lock(m_state->userMutex);
    return checkedPosition(m_state->user.desktopNotificationsPosition, "desktop");
}

// The text is stored without a check; desktopNotificationsPosition judges it when it is read, so
// storing "center" succeeds and reads back as the default.
void Preferences::setDesktopNotificationsPosition(const std::string& position)
{
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.desktopNotificationsPosition.write(position);
}

std::string Preferences::overlayNotificationsPosition() const
{
    const std::lock_guard lock(m_state->userMutex);
    return checkedPosition(m_state->user.overlayNotificationsPosition, "overlay");
}

// Stored unchecked as well, and apart from the desktop position, so the two can differ.
void Preferences::setOverlayNotificationsPosition(const std::string& position)
{
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.overlayNotificationsPosition.write(position);
}

unsigned int Preferences::notifSoundVolume() const
{
    const std::lock_guard lock(m_state->userMutex);
    return m_state->user.notifSoundVolume.read();
}

void Preferences::setNotifSoundVolume(unsigned char volume)
{
    const std::lock_guard lock(m_state->userMutex);
    // The parameter can hold up to 255, so values above 100 are cut: 200 is stored as 100, while
    // 40 stays 40. The explicit template argument is needed because the two operands have
    // different types.
    m_state->user.notifSoundVolume.write(std::min<unsigned int>(volume, 100U));
}

// Gives no value for an account that has nothing stored. The call may add the account's entry to
// the map, which is why it needs the lock even though it looks like a plain read.
fundamentals::Optional<std::string> Preferences::subscriptionVisibility(const unsigned long long& userId)
{
    const std::lock_guard lock(m_state->userMutex);
    return nonEmpty(
        accountSetting(m_state->user.subscriptionVisibility, settings_data_keys::subscriptionVisibilityKey, userId)
            .read());
}

void Preferences::setSubscriptionVisibility(const unsigned long long& userId, const std::string& json)
{
    // Parsing, filtering and logging happen before the mutex is taken, so other users of the
    // settings do not wait for them. The lambda may hold userId by reference because it is called
    // during this call alone.
    const auto filtered = platformMembersOnly(
        json, "Unsupported external platform to change subscription visibility for: {}.",
        [&userId](const std::string& name, const std::exception& error) {
            Logger::Error("Unknown platform '{key}' in the {settingKey} settings JSON for user {userId}. Error: "
                          "{error}.",
                          fmt::arg("key", name), fmt::arg("settingKey", settings_data_keys::subscriptionVisibilityKey),
                          fmt::arg("userId", userId), fmt::arg("error", error.what()));
        });
    // Text that is no JSON object leaves the account's earlier value in place.
    if (!filtered.hasValue()) {
        return;
    }
    const std::lock_guard lock(m_state->userMutex);
    accountSetting(m_state->user.subscriptionVisibility, settings_data_keys::subscriptionVisibilityKey, userId)
        .write(*filtered);
}

fundamentals::Optional<std::string> Preferences::userPresence(const unsigned long long& userId)
{
    const std::lock_guard lock(m_state->userMutex);
    return nonEmpty(accountSetting(m_state->user.userPresence, settings_data_keys::userPresenceKey, userId).read());
}

// Unlike the subscription visibility, the value is stored as given, with no JSON filtering.
// Writing an empty text makes userPresence report no value again.
void Preferences::setUserPresence(const unsigned long long& userId, const std::string& value)
{
    const std::lock_guard lock(m_state->userMutex);
    accountSetting(m_state->user.userPresence, settings_data_keys::userPresenceKey, userId).write(value);
}

std::string Preferences::closeExternalClientAfterGameIsQuit() const
{
    const std::lock_guard lock(m_state->userMutex);
    return m_state->user.closeExternalClientAfterGameIsQuit.read();
}

// A product without a stored count reads as 0, the default given here.
unsigned int Preferences::installNetworkFailures(const std::string& productId)
{
    const std::lock_guard lock(m_state->userMutex);
    return installTriesSetting(m_state->user.installNetworkFailures, "installNetworkFailures", productId, 0U).read();
}

void Preferences::setInstallNetworkFailures(const std::string& productId, unsigned int count)
{
    const std::lock_guard lock(m_state->userMutex);
    auto& setting = installTriesSetting(m_state->user.installNetworkFailures, "installNetworkFailures", productId, 0U);
    // Zero equals the default, so the stored value is dropped instead of written, and products
    // without failures leave no key behind. The entry in the map stays for later calls.
    if (count != 0) {
        setting.write(count);
    } else {
        internals::removeIfStored(setting);
    }
}

// An empty text means that no start has been recorded for the product.
std::string Preferences::installNetworkFailureStart(const std::string& productId)
{
    const std::lock_guard lock(m_state->userMutex);
    return installTriesSetting(m_state->user.installNetworkFailureStarts, "installNetworkFailureStart", productId,
                               std::string())
        .read();
}

void Preferences::setInstallNetworkFailureStart(const std::string& productId, const std::string& start)
{
    const std::lock_guard lock(m_state->userMutex);
    auto& setting = installTriesSetting(m_state->user.installNetworkFailureStarts, "installNetworkFailureStart",
                                        productId, std::string());
    // The empty text plays the part that zero plays for the count: it is the default, so it clears
    // the stored value.
    if (!start.empty()) {
        setting.write(start);
    } else {
        internals::removeIfStored(setting);
    }
}

bool Preferences::shouldCloseExternalClientAfterGameIsQuit(const fundamentals::SupportedPlatform& platform) const
{
    // The getter takes and releases userMutex itself, so no lock is taken here and the parsing
    // works on a copy of the text.
    const std::string text = closeExternalClientAfterGameIsQuit();
    const auto object = json::Object::parse(text);
    // Unreadable text and a null member both answer false, so the platform's client is left open
    // unless the setting clearly says otherwise.
    if (!object.hasValue() || object->isNull(platform.str())) {
        return false;
    }
    try {
        // A value that does not convert to bool throws, and the handler turns that into false as
        // well.
        return object->underlying().get(platform.str()).convert<bool>();
    } catch (...) {
        return false;
    }
}

void Preferences::setCloseExternalClientAfterGameIsQuit(const std::string& json)
{
    // Only the member names are filtered; a value that is no bool is stored and then counts as
    // false in shouldCloseExternalClientAfterGameIsQuit. The new text replaces the old one as a
    // whole, so platforms left out of it lose their setting.
    const auto filtered =
        platformMembersOnly(json, "Unsupported external platform to close the platform client for: {}.",
                            [](const std::string& name, const std::exception& error) {
                                Logger::Error("Unknown platform '{}' in the {} settings JSON. Error: {}.", name,
                                              settings_data_keys::closeExternalClientAfterGameIsQuitKey, error.what());
                            });
    if (!filtered.hasValue()) {
        return;
    }
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.closeExternalClientAfterGameIsQuit.write(*filtered);
}

WhenClosingMainWindow Preferences::whenClosingMainWindow() const
{
    const std::lock_guard lock(m_state->userMutex);
    return behaviourOrDefault(m_state->user.whenClosingMainWindow, &toWhenClosingMainWindow, "closing main window");
}

// Stores the enum's value name, which toWhenClosingMainWindow has to understand on the next read;
// if the two disagree, the getter falls back to the default.
void Preferences::setWhenClosingMainWindow(WhenClosingMainWindow value)
{
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.whenClosingMainWindow.write(
        fundamentals::enum_traits::EnumTraits<WhenClosingMainWindow>::toValueName(value));
}

// An unknown stored text is logged and answered with the default, so callers get a valid value
// without the setting being rewritten.
WhenLaunchingGame Preferences::whenLaunchingGame() const
{
    const std::lock_guard lock(m_state->userMutex);
    return behaviourOrDefault(m_state->user.whenLaunchingGame, &toWhenLaunchingGame, "launching a game");
}

// The name written here is read back through toWhenLaunchingGame, so renaming an enum value makes
// texts stored under the old name read as the default.
void Preferences::setWhenLaunchingGame(WhenLaunchingGame value)
{
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.whenLaunchingGame.write(fundamentals::enum_traits::EnumTraits<WhenLaunchingGame>::toValueName(value));
}

// The last argument is the wording for the warning and has no effect on which value is returned.
WhenMinimizingMainWindow Preferences::whenMinimizingMainWindow() const
{
    const std::lock_guard lock(m_state->userMutex);
    return behaviourOrDefault(m_state->user.whenMinimizingMainWindow, &toWhenMinimizingMainWindow,
                              "minimizing main window");
}

// Writes the name that toWhenMinimizingMainWindow parses, under the same lock as the getter, so a
// reader sees either the old or the new behaviour.
void Preferences::setWhenMinimizingMainWindow(WhenMinimizingMainWindow value)
{
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.whenMinimizingMainWindow.write(
        fundamentals::enum_traits::EnumTraits<WhenMinimizingMainWindow>::toValueName(value));
}

}  // namespace tolvan::preferences
