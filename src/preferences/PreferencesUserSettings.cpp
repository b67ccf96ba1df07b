/*
 * Answers and changes one user's settings through the shared m_state->user, whose members do the
 * storing, caching and change logging. The Preferences methods here take userMutex before they
 * touch it; the helpers in the unnamed namespace take no lock and rely on the caller's. Plain
 * values pass straight through, while others are translated on the way, and a stored code or store
 * name that is not supported is answered with a default. Asking for the window frame can also
 * write: isWindowPositionSet() and windowPlacement() repair or remove stored values that do not
 * read.
 */
#include "commandline/SecretArguments.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Language.h"
#include "fundamentals/QtConversions.h"
#include "preferences/Preferences.h"
#include "preferences/internals/PreferencesState.h"
#include "preferences/internals/SettingKeys.h"
#include "service_library/Logger.h"
#include "json/JsonError.h"
#include "json/Object.h"

#include <Poco/JSON/Array.h>
#include <QLocale>
#include <QTime>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

// The per-user settings of the preferences object (the user's choices and remembered state in the
// per-user settings file), apart from the notifications and per-account values.
namespace tolvan::preferences {

using service_library::Logger;

namespace {

// Marks a coordinate as not set. Zero or -1 would not do, since a window on a screen left of or
// above the main one has negative coordinates; the lowest int (-2147483648 with 32 bits) is no
// place a window can be.
constexpr int noWindowPosition = std::numeric_limits<int>::min();

// Formats with a fixed locale, so the stored text does not change with the user's regional
// settings. The pattern is 24-hour with leading zeros and no seconds: 9:05:40 in the evening is
// stored as "21:05".
std::string scheduleText(const QTime& time)
{
    return QLocale(QLocale::English, QLocale::LatinScript, QLocale::UnitedStates)
        .toString(time, QStringLiteral("HH:mm"))
        .toStdString();
}

// Reads the position; a coordinate that older clients stored unsigned is rewritten once as "no
// position" and the position read again. The caller holds the per-user lock.
std::pair<int, int> windowPosition(internals::PerUserSettings& user)
{
    // readOrThrow() is needed here: read() would answer the default for a value that does not
    // convert, and the bad coordinate would stay in the file unnoticed.
    try {
        const int x = user.windowX.readOrThrow();
        const int y = user.windowY.readOrThrow();
        return {x, y};
    } catch (const json::JsonError&) {
        Logger::Info("There was a problem while reading position of window from user config that wasn't fixed by "
                     "migration procedure. It was restored to signed integer value.");
        try {
            // Writes through setting objects of its own, so whatever windowX and windowY have
            // cached is untouched by it and has to be dropped before the reads below.
            makeMainWindowPositionSignedInt();
            // A coordinate read before the other failed is no position either: the frame stays
            // the same for the whole run, and the same as the next start reads.
            user.windowX.forgetCachedValue();
            user.windowY.forgetCachedValue();
            const int x = user.windowX.readOrThrow();
            const int y = user.windowY.readOrThrow();
            return {x, y};
        } catch (const std::exception& error) {
            // A file that cannot be rewritten still opens the window, at its default place.
            Logger::Warning("The stored position of the main window could not be replaced: {}", error.what());
            return {noWindowPosition, noWindowPosition};
        }
    }
}

// Removes a stored member whatever it holds; one that is absent already, or a file that cannot
// be written, leaves it as it is (the caller reads the default either way).
template <typename Member>
void forgetStored(Member& member)
{
    try {
        member.removeStored();
    } catch (const std::exception& error) {
        Logger::Debug("The stored value of '{}' was not removed: {}", member.key, error.what());
    }
}

// Reads the stored size; a value that does not convert to a size, or one no screen can show (past
// the largest signed coordinate, which is how the window layer measures), counts as no frame
// stored: empty then, once the line is written and the stored frame removed, so that the line comes
// once and the next start opens the window as this one does. The caller holds the per-user lock.
std::optional<std::pair<unsigned int, unsigned int>> windowSize(internals::PerUserSettings& user)
{
    // Compared as unsigned, the type the sizes are read in: 1280x720 passes, while a width of
    // 4294967196, which is what -100 becomes in 32 unsigned bits, is above 2147483647 and makes
    // the whole size unusable.
    constexpr auto largest = static_cast<unsigned int>(std::numeric_limits<std::int32_t>::max());
    std::string fault;
    try {
        const unsigned int width = user.windowWidth.readOrThrow();
        const unsigned int height = user.windowHeight.readOrThrow();
        if (width <= largest && height <= largest) {
            return std::make_pair(width, height);
        }
        fault = fmt::format("{}x{} is larger than any screen", width, height);
    } catch (const json::JsonError& error) {
        fault = error.message();
    }
    Logger::Warning("The stored size of the main window cannot be used ({}): the window opens at its default place "
                    "and size.",
                    fault);
    // The position goes too, even when it read well; left in the file, it would be combined with
    // the default size at the next start. Removal also empties the cache, which may hold a width
    // read before the height failed.
    forgetStored(user.windowX);
    forgetStored(user.windowY);
    forgetStored(user.windowWidth);
    forgetStored(user.windowHeight);
    return std::nullopt;
}

// The size is either one that windowSize() accepted or the settings' defaults, since storedFrame()
// sets all four members; the zeros here do not reach its callers.
struct StoredFrame {
    int x = noWindowPosition;
    int y = noWindowPosition;
    unsigned int width = 0;
    unsigned int height = 0;
};

// The frame as the window layer uses it: a position without a usable size is no frame either.
StoredFrame storedFrame(internals::PerUserSettings& user)
{
    // x and y are copies, so they still hold the old position after windowSize() has removed it
    // from the store; that is why the last return does not use them.
    const auto [x, y] = windowPosition(user);
    if (const auto size = windowSize(user)) {
        return {x, y, size->first, size->second};
    }
    return {noWindowPosition, noWindowPosition, user.windowWidth.defaultValue, user.windowHeight.defaultValue};
}

// As windowSize() for the maximised state.
bool windowMaximized(internals::PerUserSettings& user)
{
    // Recovered apart from the frame: an unreadable flag does not cost the stored position and
    // size, nor the other way round.
    try {
        return user.windowMaximized.readOrThrow();
    } catch (const json::JsonError& error) {
        Logger::Warning("The stored maximised state of the main window cannot be read ({}): the window opens "
                        "not maximised.",
                        error.message());
        forgetStored(user.windowMaximized);
        return user.windowMaximized.defaultValue;
    }
}

}  // namespace

// Defines a getter and a setter that pass the member's value through unchanged under the lock. The
// getter returns a copy, so a later write does not alter what the caller holds.
#define TOLVAN_USER_SETTING(Type, getter, setter, member)                                                              \
    Type Preferences::getter() const                                                                                   \
    {                                                                                                                  \
        const std::lock_guard lock(m_state->userMutex);                                                                \
        return m_state->user.member.read();                                                                            \
    }                                                                                                                  \
    void Preferences::setter(const Type& value)                                                                        \
    {                                                                                                                  \
        const std::lock_guard lock(m_state->userMutex);                                                                \
        m_state->user.member.write(value);                                                                             \
    }

TOLVAN_USER_SETTING(bool, problemReportsDisallowed, setProblemReportsDisallowed, problemReportsDisallowed)
TOLVAN_USER_SETTING(bool, featureAutoUpdateGames, setFeatureAutoUpdateGames, featureAutoUpdateGames)
TOLVAN_USER_SETTING(bool, featureCloudSaves, setFeatureCloudSaves, featureCloudSaves)
TOLVAN_USER_SETTING(bool, featureAchievements, setFeatureAchievements, featureAchievements)
TOLVAN_USER_SETTING(bool, featureGameTimeTracking, setFeatureGameTimeTracking, featureGameTimeTracking)
TOLVAN_USER_SETTING(bool, featureOverlay, setFeatureOverlay, featureOverlay)
TOLVAN_USER_SETTING(bool, showedTrayBubble, setShowedTrayBubble, showedTrayBubble)
TOLVAN_USER_SETTING(bool, overlaySuppressOtherGameInvites, setOverlaySuppressOtherGameInvites,
                    overlaySuppressOtherGameInvites)
TOLVAN_USER_SETTING(bool, createShortcutOnDesktop, setCreateShortcutOnDesktop, createShortcutOnDesktop)
TOLVAN_USER_SETTING(bool, keepLoggedIn, setKeepLoggedIn, keepLoggedIn)
TOLVAN_USER_SETTING(bool, showFriendsSidebar, setShowFriendsSidebar, showFriendsSidebar)
TOLVAN_USER_SETTING(bool, limitBandwidth, setLimitBandwidth, limitBandwidth)
TOLVAN_USER_SETTING(bool, pauseDownloadsWhenPlaying, setPauseDownloadsWhenPlaying, pauseDownloadsWhenPlaying)
TOLVAN_USER_SETTING(bool, scheduleBandwidthLimit, setScheduleBandwidthLimit, scheduleBandwidthLimit)
TOLVAN_USER_SETTING(std::string, skinId, setSkinId, skinId)
TOLVAN_USER_SETTING(std::string, startingPage, setStartingPage, startingPage)

#undef TOLVAN_USER_SETTING

fundamentals::Optional<http::BytesPerSecond> Preferences::bandwidthLimitValue() const
{
    const std::lock_guard lock(m_state->userMutex);
    const unsigned int value = m_state->user.bandwidthLimitValue.read();
    // Zero is the stored form of no limit, so it does not leave this method as a rate of zero
    // bytes per second.
    if (value == 0) {
        return fundamentals::nullOpt;
    }
    return http::BytesPerSecond(value);
}

void Preferences::setBandwidthLimitValue(const fundamentals::Optional<http::BytesPerSecond>& value)
{
    // No value and a rate of zero are both stored as 0 and read back as no limit.
    const std::uint64_t rate = value.hasValue() ? value->bytesPs() : 0;
    // Clamped before narrowing, because a plain cast would wrap: with a 32-bit unsigned int,
    // 4294967297 bytes per second would become 1, whereas here it is stored as 4294967295.
    const auto stored =
        static_cast<unsigned int>(std::min<std::uint64_t>(rate, std::numeric_limits<unsigned int>::max()));
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.bandwidthLimitValue.write(stored);
}

QTime Preferences::bandwidthLimitScheduleStart() const
{
    const std::lock_guard lock(m_state->userMutex);
    return fundamentals::toQTime(m_state->user.bandwidthLimitScheduleStart.read());
}

void Preferences::setBandwidthLimitScheduleStart(const QTime& time)
{
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.bandwidthLimitScheduleStart.write(scheduleText(time));
}

QTime Preferences::bandwidthLimitScheduleStop() const
{
    const std::lock_guard lock(m_state->userMutex);
    return fundamentals::toQTime(m_state->user.bandwidthLimitScheduleStop.read());
}

void Preferences::setBandwidthLimitScheduleStop(const QTime& time)
{
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.bandwidthLimitScheduleStop.write(scheduleText(time));
}

void Preferences::resetBandwidthLimitSchedule()
{
    const std::lock_guard lock(m_state->userMutex);
    auto& user = m_state->user;
    // The defaults are written as ordinary values, not restored by removing the stored ones, so
    // the schedule counts as stored afterwards.
    user.bandwidthLimitScheduleStart.write(user.bandwidthLimitScheduleStart.defaultValue);
    user.bandwidthLimitScheduleStop.write(user.bandwidthLimitScheduleStop.defaultValue);
}

bool Preferences::hasStore() const
{
    const std::lock_guard lock(m_state->userMutex);
    // Asks the backend itself, since read() answers the default when nothing is stored and cannot
    // tell the two apart. A stored name that store() does not recognise still counts.
    return m_state->user.store.backend.has(m_state->user.store.key);
}

fundamentals::StoreType Preferences::store() const
{
    const std::lock_guard lock(m_state->userMutex);
    fundamentals::StoreType stored(m_state->user.store.read());
    if (fundamentals::isKnownStoreType(stored)) {
        return stored;
    }
    Logger::Warning("Preference store value '{}' is not known. Using default ('{}').", stored.str(),
                    fundamentals::storeQovCom.str());
    return fundamentals::storeQovCom;
}

void Preferences::setStore(const fundamentals::StoreType& store)
{
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.store.write(store.str());
}

void Preferences::setWindowPos(const int& x, const int& y)
{
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.windowX.write(x);
    m_state->user.windowY.write(y);
}

void Preferences::setWindowSize(const unsigned int& width, const unsigned int& height)
{
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.windowWidth.write(width);
    m_state->user.windowHeight.write(height);
}

void Preferences::setWindowMaximized(bool maximized)
{
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.windowMaximized.write(maximized);
}

// A const question that may still change the store, since storedFrame() repairs or removes what
// does not read. One unset coordinate is enough for no position.
bool Preferences::isWindowPositionSet() const
{
    const std::lock_guard lock(m_state->userMutex);
    const StoredFrame frame = storedFrame(m_state->user);
    return frame.x != noWindowPosition && frame.y != noWindowPosition;
}

// Fills all five values under one lock, so the frame and the maximised state belong to the same
// moment. Without a usable frame, x and y are the lowest int, not a place on a screen.
void Preferences::windowPlacement(int& x, int& y, unsigned int& width, unsigned int& height, bool& maximized) const
{
    const std::lock_guard lock(m_state->userMutex);
    const StoredFrame frame = storedFrame(m_state->user);
    x = frame.x;
    y = frame.y;
    width = frame.width;
    height = frame.height;
    maximized = windowMaximized(m_state->user);
}

// Resets both coordinates, including one that would have read well. Takes no lock itself:
// windowPosition() calls it with the per-user lock held.
void makeMainWindowPositionSignedInt()
{
    using WidePosition = internals::UserSetting<long long>;
    for (const std::string* key : {&internals::windowXKey, &internals::windowYKey}) {
        // The wide type matters because write() first reads the previous value for the log:
        // 4294967196, a -100 stored unsigned, fits long long but not a 32-bit int, so it can be
        // shown as the old value before it is replaced.
        WidePosition position(*key, noWindowPosition);
        try {
            position.write(noWindowPosition);
        } catch (const json::JsonError&) {
            // Not a number at all (a text, null, an object): there is no previous value to show,
            // and the coordinate is replaced all the same.
            position.removeStored();
            // Nothing is stored any more, so this write has no previous value to convert and is
            // logged as a first one.
            position.write(noWindowPosition);
        }
    }
}

std::vector<std::string> Preferences::launchParams() const
{
    std::string text;
    {
        // The lock covers only the copying of the text; parsing works on the local copy and does
        // not hold up other settings.
        const std::lock_guard lock(m_state->userMutex);
        text = m_state->user.launchParams.read();
    }
    std::vector<std::string> params;
    if (text.empty()) {
        return params;
    }
    const auto array = json::Array<std::string>::parse(text);
    if (!array.hasValue()) {
        return params;
    }
    try {
        for (const std::string& param : *array) {
            params.push_back(param);
        }
    } catch (const json::JsonError&) {
        // One element that does not read discards those already collected, so the caller gets the
        // complete list or none of it.
        return {};
    }
    return params;
}

void Preferences::setLaunchParams(const std::vector<std::string>& params)
{
    // A secret (a refresh token, a branch password, an authorisation code) in any spelling the
    // parser takes, and the value that follows it, is never stored.
    Poco::JSON::Array array;
    for (const std::string& param : commandline::withoutSecretArguments(params)) {
        array.add(param);
    }
    std::ostringstream text;
    // Indent 0 gives compact text: the parameters a and b become ["a","b"]. An empty list is
    // stored as [], which launchParams() reads back as an empty list.
    array.stringify(text, 0);
    const std::lock_guard lock(m_state->userMutex);
    m_state->user.launchParams.write(text.str());
}

std::string Preferences::username() const
{
    const std::lock_guard lock(m_state->userMutex);
    return m_state->user.username.read();
}

std::string Preferences::userId() const
{
    const std::lock_guard lock(m_state->userMutex);
    return m_state->user.userId.read();
}

void Preferences::setUsername(const std::string& name)
{
    // Takes both mutexes with the deadlock avoidance of std::scoped_lock, so their order here does
    // not matter; registryMutex covers the legacy copy below.
    const std::scoped_lock lock(m_state->userMutex, m_state->registryMutex);
    m_state->user.username.write(name);
    // The legacy copy is written second: if the first write throws, it keeps its old name.
    internals::LegacyUserSetting<std::string>(internals::usernameKey, std::string()).write(name);
}

void Preferences::setUserId(const std::string& id)
{
    // Both stores change under the two locks, in the same order as in setUsername().
    const std::scoped_lock lock(m_state->userMutex, m_state->registryMutex);
    m_state->user.userId.write(id);
    internals::LegacyUserSetting<std::string>(internals::userIdKey, std::string()).write(id);
}

fundamentals::language::Language Preferences::language() const
{
    const std::lock_guard lock(m_state->userMutex);
    const std::string code = m_state->user.language.read();
    if (code.empty()) {
        return fundamentals::language::defaultClientLanguage;
    }
    const fundamentals::language::Language language(code);
    // An unsupported code gets the same answer as no code, and the stored text is left as it is.
    return fundamentals::language::isSupportedClientLanguage(language) ? language
                                                                       : fundamentals::language::defaultClientLanguage;
}

bool Preferences::isLanguageSet() const
{
    const std::lock_guard lock(m_state->userMutex);
    // Looks only at whether the code is empty; an unsupported one counts as set here while
    // language() answers the default.
    return !m_state->user.language.read().empty();
}

void Preferences::setLanguage(const fundamentals::language::Language& language)
{
    const std::lock_guard lock(m_state->userMutex);
    auto& setting = m_state->user.language;
    if (fundamentals::language::isSupportedClientLanguage(language)) {
        setting.write(language.code());
        return;
    }
    Logger::Warning("Attempted to set Tolvan language to unsupported language '{}' ({}). Setting default language "
                    "instead.",
                    language.englishName(), language.code());
    // An unsupported language also replaces the earlier choice: the default is written and the
    // previous value is not kept.
    setting.write(setting.defaultValue);
}

fundamentals::language::Language Preferences::preferredGameLanguage() const
{
    const std::lock_guard lock(m_state->userMutex);
    const auto& setting = m_state->user.preferredGameLanguageCode;
    const std::string code = setting.read();
    // Falls back to this setting's own default, not to the constant used by language();
    // refreshDefault() can change it, so it is read under the lock.
    const fundamentals::language::Language fallback(setting.defaultValue);
    if (code.empty()) {
        return fallback;
    }
    const fundamentals::language::Language language(code);
    return fundamentals::language::isSupportedClientLanguage(language) ? language : fallback;
}

void Preferences::setPreferredGameLanguage(const fundamentals::language::Language& language)
{
    const std::lock_guard lock(m_state->userMutex);
    auto& setting = m_state->user.preferredGameLanguageCode;
    if (fundamentals::language::isSupportedClientLanguage(language)) {
        setting.write(language.code());
        return;
    }
    std::ostringstream shown;
    shown << language;
    Logger::Warning("Attempted to set preferred game language to a not supported language {}. Setting default "
                    "preferred game language ('{}') instead.",
                    shown.str(), setting.defaultValue);
    setting.write(setting.defaultValue);
}

fundamentals::Optional<std::string> Preferences::extrasDirectoryPath() const
{
    const std::lock_guard lock(m_state->userMutex);
    return m_state->user.extrasPath.read();
}

void Preferences::setExtrasDirectoryPath(const fundamentals::Optional<std::string>& path)
{
    const std::lock_guard lock(m_state->userMutex);
    // An empty path is treated as no path: both take the removal branch, so this setter does not
    // store an empty text.
    if (path.hasValue() && !path->empty()) {
        m_state->user.extrasPath.write(*path);
    } else {
        internals::removeIfStored(m_state->user.extrasPath);
    }
}

fundamentals::Optional<std::string> Preferences::campaignParamsForLogIn() const
{
    const std::lock_guard lock(m_state->userMutex);
    std::string params = m_state->user.campaignParamsForLogIn.read();
    // An empty text is turned into no value, matching the setter, which removes the stored value
    // for either.
    if (params.empty()) {
        return fundamentals::nullOpt;
    }
    return params;
}

void Preferences::setCampaignParamsForLogIn(const fundamentals::Optional<std::string>& params)
{
    const std::lock_guard lock(m_state->userMutex);
    if (params.hasValue() && !params->empty()) {
        m_state->user.campaignParamsForLogIn.write(*params);
    } else {
        internals::removeIfStored(m_state->user.campaignParamsForLogIn);
    }
}

}  // namespace tolvan::preferences
