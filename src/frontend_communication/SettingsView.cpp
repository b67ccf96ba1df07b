/*
 * Stores the settings the pages change and sends the full settings back. A typed change runs from
 * onUpdateSetting() through a table that maps the key to a handler for its value type; the handler
 * converts the value, stores it and emits a signal where other parts follow the setting. A folder
 * button instead emits a request for a picker, whose answer arrives later through a callback. Both
 * ways publish the change for the metrics and end in sendAll(), which reads everything from the
 * preferences again.
 */
#include "frontend_communication/SettingsView.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/MessageSender.h"
#include "frontend_communication/SettingChangedMetricsAction.h"
#include "frontend_communication/SettingsData.h"
#include "frontend_communication/internals/CommandCallbacks.h"
#include "frontend_communication/internals/SettingsNotifications.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "fundamentals/Language.h"
#include "fundamentals/QtConversions.h"
#include "preferences/PlatformSettings.h"
#include "preferences/Preferences.h"
#include "preferences/SettingsDataKeys.h"
#include "preferences/WindowBehaviours.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "process_launching/ProcessInformation.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <QPointer>

#include <exception>
#include <stdexcept>
#include <utility>

namespace tolvan::frontend_communication {

namespace {

namespace keys = preferences::settings_data_keys;
using ArgumentsPtr = Poco::SharedPtr<Poco::JSON::Object>;

// what() of a Poco exception gives only the kind of error, while displayText() adds its message,
// so Poco errors are told apart first.
std::string settingsErrorText(const std::exception& error)
{
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&error)) {
        return poco->displayText();
    }
    return error_handling::shortErrorMessage(error);
}

// The "value" a store operation needs; missing or null is an error of that setting.
Poco::Dynamic::Var requiredSettingValue(const std::string& key, const ArgumentsPtr& arguments)
{
    // Absent and null are both refused, since Poco cannot convert an empty value.
    // storeNullableStringSetting() does not use this helper, because there null has a meaning.
    if (!arguments->has("value") || arguments->isNull("value")) {
        throw error_handling::TracedError("The setting '" + key + "' was sent without a value.");
    }
    return arguments->get("value");
}

// A Poco value can hold an object through a shared pointer or directly, and both count as an
// object.
bool isJsonObjectValue(const Poco::Dynamic::Var& value)
{
    return value.type() == typeid(Poco::JSON::Object::Ptr) || value.type() == typeid(Poco::JSON::Object);
}

// Reached when the key table sends a key to a handler that has no branch for it. The error is
// thrown inside readAndStore()'s try block, so it ends as an Error line and a
// failedToPersistSetting signal.
[[noreturn]] void unhandledSettingKey(const std::string& key)
{
    throw std::logic_error("Unhandled key: " + key);
}

}  // namespace

// What differs between the three folder buttons. The key is held by reference and the functions
// are plain pointers, so the lambdas given for them cannot capture anything.
struct SettingsView::PathPicker {
    const char* title;
    const std::string& key;
    void (*store)(preferences::Preferences&, const std::string&);
    void (*logFailure)(const std::string&);
};

SettingsView::SettingsView(MessageSender& messageSender, preferences::Preferences& preferences,
                           UserIdProvider userIdProvider)
    : Gizmo(messageSender), m_preferences(preferences), m_userIdProvider(std::move(userIdProvider))
{
    // Tests the member, not the parameter, which has been moved from by now. Refusing an empty
    // provider here spares each later use a check.
    if (!m_userIdProvider) {
        throw std::logic_error("The settings view needs a provider of the signed-in user's id.");
    }
    // The table chooses the handler by value type, and the handler then chooses the setter by key.
    // A new setting therefore needs two entries: its key in one of these lists and a branch in
    // that handler.
    for (const auto* key :
         {&keys::languageCodeKey, &keys::startingPageKey, &keys::preferredGameLanguageCodeKey,
          &keys::defaultInstallPathKey, &keys::bandwidthLimitScheduleStartKey, &keys::bandwidthLimitScheduleStopKey,
          &keys::desktopNotificationsPositionKey, &keys::overlayNotificationsPositionKey, &keys::skinIdKey,
          &keys::closeExternalClientAfterGameIsQuitKey, &keys::storeKey, &keys::subscriptionVisibilityKey,
          &keys::whenClosingMainWindowKey, &keys::whenLaunchingGameKey, &keys::whenMinimizingMainWindowKey}) {
        m_keyTable.emplace(*key, &SettingsView::storeStringSetting);
    }
    for (const auto* key :
         {&keys::sendBugReportsKey, &keys::publicBetaEnabledKey, &keys::runAtStartupKey, &keys::keepLoggedInKey,
          &keys::featureAutoUpdateGamesKey, &keys::featureCloudSavesKey, &keys::featureAchievementsKey,
          &keys::featureGameTimeTrackingKey, &keys::featureOverlayKey, &keys::createShortcutOnDesktopKey,
          &keys::limitBandwidthKey, &keys::pauseDownloadsWhenPlayingKey, &keys::scheduleBandwidthLimitKey,
          &keys::showFriendsSidebarKey}) {
        m_keyTable.emplace(*key, &SettingsView::storeBoolSetting);
    }
    // The notification keys come from the same table that SettingsData writes from, so what is
    // sent can also be stored.
    for (const auto& notification : internals::settingsNotifications()) {
        m_keyTable.emplace(notification.key, &SettingsView::storeNotificationSetting);
    }
    m_keyTable.emplace(keys::notifSoundVolumeKey, &SettingsView::storeUIntSetting);
    m_keyTable.emplace(keys::bandwidthLimitValueKey, &SettingsView::storeUIntSetting);
    m_keyTable.emplace(keys::extrasDirectoryPathKey, &SettingsView::storeNullableStringSetting);
    m_keyTable.emplace(keys::temporaryUpdatePathKey, &SettingsView::storeNullableStringSetting);
}

SettingsView::~SettingsView() = default;

void SettingsView::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    internals::enterCommandCallbacks<SettingsView>(
        callbacks, *this,
        {{"UpdateSetting", &SettingsView::onUpdateSetting},
         {"BrowseDefaultInstallPathSetting", &SettingsView::onBrowseDefaultInstallPathSetting},
         {"BrowseExtrasPathSetting", &SettingsView::onBrowseExtrasPathSetting},
         {"BrowseTemporaryUpdatePathSetting", &SettingsView::onBrowseTemporaryUpdatePathSetting}});
}

void SettingsView::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

// Answers a request for the settings without any change having been made.
void SettingsView::visit(const communication::SendAllSettingsAction&)
{
    sendAll();
}

void SettingsView::onUpdateSetting(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = internals::requiredArguments(arguments);
    // Without a key there is nothing to store or to report, so the command ends here with its
    // arguments in the log, and neither metrics nor settings are sent.
    if (!object.has("key")) {
        std::ostringstream text;
        object.stringify(text);
        service_library::Logger::Error("Frontend's command to update settings doesn't have 'key' parameter. "
                                       "Arguments: {}.",
                                       text.str());
        return;
    }
    // Has to run before readAndStore(): it reads the old value from the preferences, which the
    // store step overwrites.
    auto metrics = prepareSettingsChangedMetricsObject(arguments);
    readAndStore(arguments);
    publishAction<SettingChangedMetricsAction>(std::move(metrics));
    // Also reached when the handler failed, because readAndStore() catches its errors; the pages
    // then get the value that is really stored. An unknown key is different: it throws out of
    // readAndStore(), so neither the metrics nor the settings are sent.
    sendAll();
}

ArgumentsPtr SettingsView::prepareSettingsChangedMetricsObject(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = internals::requiredArguments(arguments);
    const auto key = object.get("key").convert<std::string>();
    ArgumentsPtr metrics = new Poco::JSON::Object();
    metrics->set("key", key);
    // A missing value is recorded as an empty one, so the metrics object has a "value" entry in
    // either case.
    metrics->set("value", object.has("value") ? object.get("value") : Poco::Dynamic::Var());
    // Only the two settings kept as JSON texts report their old value, as that text. For the
    // per-user one, a user with nothing stored gives an empty value instead.
    if (key == keys::closeExternalClientAfterGameIsQuitKey) {
        metrics->set("oldValue", m_preferences.closeExternalClientAfterGameIsQuit());
    } else if (key == keys::subscriptionVisibilityKey) {
        const auto stored = m_preferences.subscriptionVisibility(m_userIdProvider());
        metrics->set("oldValue", stored.hasValue() ? Poco::Dynamic::Var(*stored) : Poco::Dynamic::Var());
    }
    return metrics;
}

void SettingsView::readAndStore(const ArgumentsPtr& arguments)
{
    const auto key = json::extractOptionalField<std::string, error_handling::TracedError>(
        "UpdateSetting", internals::requiredArguments(arguments), "key");
    if (!key.hasValue()) {
        service_library::Logger::Error("'UpdateSetting' command has no setting key.");
        return;
    }
    // The search stands outside the try block, so an unknown key reaches the caller as an
    // exception, while a known key with a bad value is handled below.
    const auto row = m_keyTable.find(*key);
    if (row == m_keyTable.end()) {
        throw std::logic_error("Unknown value type. Key: " + *key);
    }
    try {
        (this->*row->second)(*key, arguments);
    } catch (const std::exception& error) {
        service_library::Logger::Error("Error while handling 'UpdateSetting' command for key '{}': {}", *key,
                                       settingsErrorText(error));
        // Tells listeners which setting was not kept. The exception ends here, so the command
        // carries on.
        emit failedToPersistSetting(*key);
    }
}

// Converts the value to text and stores it under the branch for its key. In each branch the text
// is turned into its type before the setter runs, and a signal comes after the setter, so an
// exception from either step means that no change is announced. Keys without a signal are simply
// stored.
void SettingsView::storeStringSetting(const std::string& key, const ArgumentsPtr& arguments)
{
    const Poco::Dynamic::Var value = requiredSettingValue(key, arguments);
    if ((key == keys::closeExternalClientAfterGameIsQuitKey || key == keys::subscriptionVisibilityKey) &&
        !isJsonObjectValue(value)) {
        // Stored texts are written into every page's settings: only an object may be kept.
        throw error_handling::TracedError("The value of the setting '" + key + "' is not a JSON object.");
    }
    // For the two object settings Poco's conversion writes the object out as JSON text, which is
    // the form in which they are stored.
    const auto text = value.convert<std::string>();
    auto& preferences = m_preferences;
    if (key == keys::languageCodeKey) {
        preferences.setLanguage(fundamentals::language::Language(text));
        emit languageCodeChanged(text);
    } else if (key == keys::startingPageKey) {
        preferences.setStartingPage(text);
    } else if (key == keys::preferredGameLanguageCodeKey) {
        preferences.setPreferredGameLanguage(fundamentals::language::Language(text));
    } else if (key == keys::defaultInstallPathKey) {
        preferences.setLibraryPath(text);
        emit installationPathChanged(text);
    } else if (key == keys::bandwidthLimitScheduleStartKey) {
        // One parsed time serves both the setter and the signal, so listeners get exactly what was
        // stored.
        const QTime time = fundamentals::toQTime(text);
        preferences.setBandwidthLimitScheduleStart(time);
        emit bandwidthLimitScheduleStartChanged(time);
    } else if (key == keys::bandwidthLimitScheduleStopKey) {
        const QTime time = fundamentals::toQTime(text);
        preferences.setBandwidthLimitScheduleStop(time);
        emit bandwidthLimitScheduleStopChanged(time);
    } else if (key == keys::desktopNotificationsPositionKey) {
        preferences.setDesktopNotificationsPosition(text);
        emit desktopNotificationsPositionChanged(text);
    } else if (key == keys::overlayNotificationsPositionKey) {
        preferences.setOverlayNotificationsPosition(text);
    } else if (key == keys::skinIdKey) {
        preferences.setSkinId(text);
    } else if (key == keys::closeExternalClientAfterGameIsQuitKey) {
        preferences.setCloseExternalClientAfterGameIsQuit(text);
    } else if (key == keys::storeKey) {
        const fundamentals::StoreType store(text);
        preferences.setStore(store);
        emit storeChanged(store);
    } else if (key == keys::subscriptionVisibilityKey) {
        // The id is fetched once, so the old value, the new value and the comparison belong to the
        // same user even if the provider's answer changes in between.
        const std::uint64_t userId = m_userIdProvider();
        // Must be read before the setter replaces it. With nothing stored, "{}" stands in, so the
        // new value is compared with an empty object.
        const auto previous = preferences.subscriptionVisibility(userId);
        preferences.setSubscriptionVisibility(userId, text);
        emit subscriptionVisibilityChanged(
            preferences::subscriptionVisibilityChanges(previous.valueOr(std::string("{}")), text));
    } else if (key == keys::whenClosingMainWindowKey) {
        preferences.setWhenClosingMainWindow(preferences::toWhenClosingMainWindow(text));
    } else if (key == keys::whenLaunchingGameKey) {
        preferences.setWhenLaunchingGame(preferences::toWhenLaunchingGame(text));
    } else if (key == keys::whenMinimizingMainWindowKey) {
        preferences.setWhenMinimizingMainWindow(preferences::toWhenMinimizingMainWindow(text));
    } else {
        unhandledSettingKey(key);
    }
}

void SettingsView::storeBoolSetting(const std::string& key, const ArgumentsPtr& arguments)
{
    const bool value = requiredSettingValue(key, arguments).convert<bool>();
    auto& preferences = m_preferences;
    if (key == keys::sendBugReportsKey) {
        // The page's switch says "send", the preference says "disallowed": true from the page is
        // stored as false. Both reporters are switched at once, so the choice takes effect in the
        // running client too.
        preferences.setProblemReportsDisallowed(!value);
        problem_reporter::legacy::ProblemReporter::Instance().setEnabled(value);
        problem_reports::ProblemReportSender::instance().setEnabled(value);
    } else if (key == keys::publicBetaEnabledKey) {
        preferences.setPublicBetasEnabled(value);
    } else if (key == keys::runAtStartupKey) {
        // The preference takes a directory rather than a flag: the current process's directory
        // turns the start-up entry on, an empty optional turns it off.
        preferences.setRunAtStartup(
            value ? fundamentals::Optional<std::string>(process_launching::currentProcessDirectory())
                  : fundamentals::Optional<std::string>());
    } else if (key == keys::keepLoggedInKey) {
        preferences.setKeepLoggedIn(value);
    } else if (key == keys::featureAutoUpdateGamesKey) {
        preferences.setFeatureAutoUpdateGames(value);
        emit featureAutoUpdateGamesChanged(value);
    } else if (key == keys::featureCloudSavesKey) {
        preferences.setFeatureCloudSaves(value);
        emit featureCloudSavesChanged(value);
    } else if (key == keys::featureAchievementsKey) {
        preferences.setFeatureAchievements(value);
    } else if (key == keys::featureGameTimeTrackingKey) {
        preferences.setFeatureGameTimeTracking(value);
    } else if (key == keys::featureOverlayKey) {
        preferences.setFeatureOverlay(value);
    } else if (key == keys::createShortcutOnDesktopKey) {
        preferences.setCreateShortcutOnDesktop(value);
    } else if (key == keys::limitBandwidthKey) {
        // Switches the limit on or off only; its size is stored by storeUIntSetting() under its
        // own key and is left as it is.
        preferences.setLimitBandwidth(value);
        emit bandwidthLimitEnabledChanged(value);
    } else if (key == keys::pauseDownloadsWhenPlayingKey) {
        preferences.setPauseDownloadsWhenPlaying(value);
        emit pauseDownloadsWhenPlayingChanged(value);
    } else if (key == keys::scheduleBandwidthLimitKey) {
        preferences.setScheduleBandwidthLimit(value);
        emit scheduleLimitsChanged(value);
    } else if (key == keys::showFriendsSidebarKey) {
        preferences.setShowFriendsSidebar(value);
    } else {
        unhandledSettingKey(key);
    }
}

// Takes an object with a desktop and an overlay flag and stores both through the setter found in
// the notification table.
void SettingsView::storeNotificationSetting(const std::string& key, const ArgumentsPtr& arguments)
{
    (void)requiredSettingValue(key, arguments);
    // Poco returns a null pointer when the value is there but is not an object, for instance a
    // plain true, so that case needs its own check.
    const Poco::JSON::Object::Ptr flags = arguments->getObject("value");
    if (flags.isNull()) {
        throw error_handling::TracedError("The value of the setting '" + key + "' is not a JSON object.");
    }
    // Both flags are read before either is stored: a half-sent value changes nothing.
    const bool desktop = json::extractField<bool, error_handling::TracedError>(key, *flags, keys::desktopKey);
    const bool overlay = json::extractField<bool, error_handling::TracedError>(key, *flags, keys::overlayKey);
    using Location = preferences::Preferences::NotificationLocation;
    for (const auto& notification : internals::settingsNotifications()) {
        if (notification.key != key) {
            continue;
        }
        (m_preferences.*notification.set)(Location::Desktop, desktop);
        // Two of the notifications have listeners, and these are told the desktop flag alone; a
        // change of the overlay flag is stored without a signal.
        if (key == keys::notifDownloadStatusKey) {
            emit notifDownloadStatusChanged(desktop);
        } else if (key == keys::notifSoundDownloadStatusKey) {
            emit notifSoundDownloadStatusChanged(desktop);
        }
        (m_preferences.*notification.set)(Location::Overlay, overlay);
        return;
    }
    // Reached only when no row of the table carries the key, as a match returns from inside the
    // loop.
    unhandledSettingKey(key);
}

void SettingsView::storeUIntSetting(const std::string& key, const ArgumentsPtr& arguments)
{
    const Poco::Dynamic::Var value = requiredSettingValue(key, arguments);
    if (key == keys::bandwidthLimitValueKey) {
        const auto bytesPerSecond = value.convert<std::uint32_t>();
        fundamentals::Optional<http::BytesPerSecond> limit;
        // 0 is the pages' way of saying "no limit" and is stored as an empty optional: 0 clears
        // the limit, 500000 becomes 500000 bytes per second. Negative numbers and those above
        // 4294967295 already fail in the conversion.
        if (bytesPerSecond != 0) {
            limit = http::BytesPerSecond(bytesPerSecond);
        }
        m_preferences.setBandwidthLimitValue(limit);
        emit bandwidthLimitValueChanged(limit);
    } else if (key == keys::notifSoundVolumeKey) {
        // The 8-bit target sets the range: 255 passes, while 256 or -1 makes Poco throw, so the
        // stored volume stays unchanged and no signal is sent.
        const auto volume = value.convert<std::uint8_t>();
        m_preferences.setNotifSoundVolume(volume);
        emit notificationsSoundVolumeChanged(volume);
    } else {
        unhandledSettingKey(key);
    }
}

// Unlike the other handlers, this one accepts a null or missing value: the path then stays empty
// and storing it clears the folder.
void SettingsView::storeNullableStringSetting(const std::string& key, const ArgumentsPtr& arguments)
{
    fundamentals::Optional<std::string> path;
    if (arguments->has("value") && !arguments->isNull("value")) {
        path = arguments->get("value").convert<std::string>();
    }
    if (key == keys::extrasDirectoryPathKey) {
        m_preferences.setExtrasDirectoryPath(path);
    } else if (key == keys::temporaryUpdatePathKey) {
        m_preferences.setTemporaryUpdatePath(path);
    } else {
        unhandledSettingKey(key);
    }
}

void SettingsView::onBrowseDefaultInstallPathSetting(const ArgumentsPtr&)
{
    // Static because browsePath() hands a reference to it to a callback that runs after this
    // method has returned; a local picker would be gone by then. The other two buttons rely on the
    // same thing.
    static const PathPicker picker{
        "Select a directory for default installation path", keys::defaultInstallPathKey,
        [](preferences::Preferences& preferences, const std::string& path) { preferences.setLibraryPath(path); },
        [](const std::string& error) {
            service_library::Logger::Error("View failed to change the library path: {}", error);
        }};
    browsePath(picker);
}

void SettingsView::onBrowseExtrasPathSetting(const ArgumentsPtr&)
{
    static const PathPicker picker{"Select a directory for other downloads", keys::extrasDirectoryPathKey,
                                   [](preferences::Preferences& preferences, const std::string& path) {
                                       // The chosen text goes into an optional setting, so a
                                       // picker can set this folder but not clear it; clearing
                                       // takes an UpdateSetting with null.
                                       preferences.setExtrasDirectoryPath(path);
                                   },
                                   [](const std::string& error) {
                                       service_library::Logger::Error("View failed to change the extras path: {}",
                                                                      error);
                                   }};
    browsePath(picker);
}

void SettingsView::onBrowseTemporaryUpdatePathSetting(const ArgumentsPtr&)
{
    static const PathPicker picker{"Select a directory for temporary update files", keys::temporaryUpdatePathKey,
                                   [](preferences::Preferences& preferences, const std::string& path) {
                                       preferences.setTemporaryUpdatePath(path);
                                   },
                                   [](const std::string& error) {
                                       service_library::Logger::Error(
                                           "View failed to change the temporary update path: {}", error);
                                   }};
    browsePath(picker);
}

// Asks for a folder without waiting for the answer. The method returns as soon as the signal is
// emitted, and storing, metrics and the new settings all happen in the callback.
void SettingsView::browsePath(const PathPicker& picker)
{
    // Shared ownership lets whoever receives the signal keep the request until the user has
    // chosen.
    auto request = std::make_shared<BrowsePathRequest>();
    request->title = picker.title;
    request->parentWindow = 1;
    // The picker may outlive the view: its answer then changes nothing.
    request->callback = [view = QPointer<SettingsView>(this), &picker](const std::string& path) {
        // QPointer turns null when the view is destroyed, and the view must be tested before its
        // preferences are touched.
        if (view.isNull()) {
            return;
        }
        try {
            picker.store(view->m_preferences, path);
        } catch (const std::exception& error) {
            // A failed store ends the callback here: no metrics and no settings are sent, unlike
            // in onUpdateSetting(), where both follow a failed store.
            picker.logFailure(settingsErrorText(error));
            emit view->failedToPersistSetting(picker.key);
            return;
        }
        // Comes after the store, so a folder that could not be kept is never reported as changed.
        prepareAndPublishPathSettingsChangedUpdate(*view, picker.key, path);
        view->sendAll();
    };
    // One signal serves all three buttons; the title and the callback in the request are what set
    // them apart.
    emit showBrowseDefaultInstallPath(request);
}

// Sends the whole set even after a single change, so the pages need no merging and see what the
// preferences hold.
void SettingsView::sendAll()
{
    fundamentals::JsonMessageBuilder message;
    // The user id is asked for on each call, so the per-user values belong to whoever is signed in
    // now. The SettingsData object lives for this one statement, well within the life of the
    // preferences it refers to.
    SettingsData(m_preferences, m_userIdProvider()).fillJson(message.makeCommand("SetSettingsData"));
    messageSender().publishToJs(message.toString());
}

}  // namespace tolvan::frontend_communication
