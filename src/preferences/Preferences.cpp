/*
 * Sets up the defaults of the client's persistent settings, writes them to disk when a settings
 * file is missing or unreadable, and serves reads and writes of the system-wide, self-update,
 * developer and start-at-login values. The accessors lock their group in the shared
 * PreferencesState and then go through a setting object that joins a key with a default. Some
 * defaults depend on the installation source, so initialize reads that source first, passes it to
 * updateSettingDefaults and only then restores files. Resets stage many values for one file and
 * commit them together. Code that calls from one operation into another first lets go of any lock
 * the callee takes.
 */
#include "preferences/Preferences.h"

#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "file_system/PathFunctions.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Language.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/SingletonInstance.h"
#include "preferences/SettingsDataKeys.h"
#include "preferences/internals/PreferencesState.h"
#include "preferences/internals/SettingKeys.h"
#include "preferences/internals/SettingsFiles.h"
#include "service_library/Logger.h"
#include "json/JsonSerializer.h"

#include <QLocale>
#include <QString>
#include <QTime>

namespace tolvan::preferences {

using service_library::Logger;
namespace keys = settings_data_keys;

// The definition lives in this source alone, which is why PreferencesState holds the object
// through a pointer and has its constructor and destructor defined here too.
class Preferences::DevSettings {
public:
    // Each switch gets one default per installation source. The flags go through bySource, so
    // bySource(true) means on for "qov" and off for "amazonLuna", and bySource(false) the reverse.
    // The overlay arguments and the timeout differ in value rather than by negation, so they spell
    // out both entries.
    DevSettings()
        : overlayExecutableArguments(internals::overlayExecutableArgumentsKey,
                                     DefaultsBySource<std::vector<std::string>>{
                                         {qovSource, {}}, {amazonLunaSource, {"--disable-external-browser"}}}),
          updateDatabaseAfterUpdateFromRepository(internals::updateDatabaseAfterUpdateFromRepositoryKey,
                                                  bySource(true)),
          ignoreCloudSyncConflictsInSingleGameMode(internals::ignoreCloudSyncConflictsInSingleGameModeKey,
                                                   bySource(false)),
          ignoreCloudSyncQuotaExceededAfterGameInSingleGameMode(
              internals::ignoreCloudSyncQuotaExceededAfterGameInSingleGameModeKey, bySource(false)),
          enableCloudSavePushAtGameStartInSingleGameMode(internals::enableCloudSavePushAtGameStartInSingleGameModeKey,
                                                         bySource(false)),
          deleteStaleLockFilesAtStartup(internals::deleteStaleLockFilesAtStartupKey, bySource(true)),
          fixDirectoryPrivilegesAtStartup(internals::fixDirectoryPrivilegesAtStartupKey, bySource(true)),
          createShutdownJumpList(internals::createShutdownJumpListKey, bySource(true)),
          autoAcceptEulaInSingleGameMode(internals::autoAcceptEulaInSingleGameModeKey, bySource(false)),
          runInstallationScriptInSingleGameMode(internals::runInstallationScriptInSingleGameModeKey, bySource(false)),
          forceCloseBrowsersOnExit(internals::forceCloseBrowsersOnExitKey, bySource(true)),
          clientServiceSocketTimeout(internals::clientServiceSocketTimeoutKey,
                                     DefaultsBySource<unsigned long long>{{qovSource, 1500}, {amazonLunaSource, 10000}})
    {
    }

    // Moves the defaults to those of the given source; the caller holds the developer lock. The
    // switches are named one by one, so a new one has to be added here as well as to the
    // constructor, or its default would not follow a change of source.
    void updateDefaults(const InstallationSource& source)
    {
        overlayExecutableArguments.refreshDefault(source);
        // The ten flags share one type and can be walked through pointers; the argument list and
        // the timeout have other value types and are refreshed on their own.
        for (auto* flag :
             {&updateDatabaseAfterUpdateFromRepository, &ignoreCloudSyncConflictsInSingleGameMode,
              &ignoreCloudSyncQuotaExceededAfterGameInSingleGameMode, &enableCloudSavePushAtGameStartInSingleGameMode,
              &deleteStaleLockFilesAtStartup, &fixDirectoryPrivilegesAtStartup, &createShutdownJumpList,
              &autoAcceptEulaInSingleGameMode, &runInstallationScriptInSingleGameMode, &forceCloseBrowsersOnExit}) {
            flag->refreshDefault(source);
        }
        clientServiceSocketTimeout.refreshDefault(source);
    }

    // TOLVAN_DEVELOPER_GETTER uses one name for both the public getter and the member it reads, so
    // renaming a member here means renaming the getter in the header too.
    internals::DevSetting<std::vector<std::string>> overlayExecutableArguments;
    internals::DevSetting<bool> updateDatabaseAfterUpdateFromRepository;
    internals::DevSetting<bool> ignoreCloudSyncConflictsInSingleGameMode;
    internals::DevSetting<bool> ignoreCloudSyncQuotaExceededAfterGameInSingleGameMode;
    internals::DevSetting<bool> enableCloudSavePushAtGameStartInSingleGameMode;
    internals::DevSetting<bool> deleteStaleLockFilesAtStartup;
    internals::DevSetting<bool> fixDirectoryPrivilegesAtStartup;
    internals::DevSetting<bool> createShutdownJumpList;
    internals::DevSetting<bool> autoAcceptEulaInSingleGameMode;
    internals::DevSetting<bool> runInstallationScriptInSingleGameMode;
    internals::DevSetting<bool> forceCloseBrowsersOnExit;
    // Milliseconds.
    internals::DevSetting<unsigned long long> clientServiceSocketTimeout;

private:
    // The "qov" value, and its opposite for "amazonLuna".
    static DefaultsBySource<bool> bySource(bool qov) { return {{qovSource, qov}, {amazonLunaSource, !qov}}; }
};

namespace internals {
namespace {

// Text of a full hour in the form the schedule settings are stored in: 10 gives "10:00" and 19
// gives "19:00". The locale is fixed so that the digits do not change with the user's regional
// settings.
std::string scheduleTimeText(int hour)
{
    return QLocale(QLocale::English, QLocale::LatinScript, QLocale::UnitedStates)
        .toString(QTime(hour, 0), QStringLiteral("HH:mm"))
        .toStdString();
}

// A stored language code that names a language (empty: none chosen yet).
bool namesLanguage(const std::string& code)
{
    if (code.empty()) {
        return true;
    }
    // Language has no separate check used here: constructing one is the test, and the exception
    // for an unknown code becomes a plain false.
    try {
        (void)fundamentals::language::Language(code);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A stored time of the bandwidth schedule that reads as a time of day.
bool namesTimeOfDay(const std::string& text)
{
    // Empty text and times out of range fail: "19:00" passes, "24:00" does not, because hours end
    // at 23.
    return QTime::fromString(QString::fromStdString(text), Qt::TextDate).isValid();
}

// The folder offered for extras while the user has chosen none. The variable is expanded on the
// first call and the result kept, so a later change of HOME in the running process has no effect
// on it.
const std::string& defaultExtrasFolder()
{
    static const std::string folder = file_system::expandPath("$HOME/Downloads/");
    return folder;
}

// Builds two settings per notification kind, desktop first and overlay second, so row i of the
// table fills slots 2i and 2i + 1. setupDefaultPerUserValues finds them again as kind * 2 and kind
// * 2 + 1, therefore the order of the rows has to match the numeric values of NotificationKind.
std::vector<UserSetting<bool>> makeNotificationSettings()
{
    // One row holds the four defaults of a kind: the plain columns apply to the "qov" source,
    // those ending in Luna to "amazonLuna".
    struct NotificationDefaults {
        const std::string& key;
        bool desktop;
        bool desktopLuna;
        bool overlay;
        bool overlayLuna;
    };
    // The array size ties the table to the number of kinds: an extra row does not compile, and
    // neither does a missing one, since the key reference would be left without an initializer.
    const NotificationDefaults table[notificationKindCount] = {
        {keys::notifChatMessageKey, true, false, true, true},
        {keys::notifFriendInviteKey, true, false, true, true},
        {keys::notifGameInviteKey, true, false, true, true},
        {keys::notifFriendOnlineKey, true, false, false, false},
        {keys::notifFriendStartsGameKey, true, false, false, false},
        {keys::notifDownloadStatusKey, true, false, true, false},
        {keys::notifWishlistKey, true, false, true, false},
        {keys::notifAnnouncementKey, true, false, true, false},
        {keys::notifSoundChatMessageKey, true, false, true, false},
        {keys::notifSoundFriendInviteKey, true, false, true, false},
        {keys::notifSoundGameInviteKey, true, false, true, false},
        {keys::notifSoundFriendOnlineKey, false, false, false, false},
        {keys::notifSoundFriendStartsGameKey, false, false, false, false},
        {keys::notifSoundDownloadStatusKey, false, false, false, false},
        {keys::notifSoundWishlistKey, false, false, false, false},
        {keys::notifSoundAnnouncementKey, false, false, false, false},
    };
    std::vector<UserSetting<bool>> settings;
    settings.reserve(notificationKindCount * 2);
    // A default that is the same for both sources is stored as a plain value; a per-source pair is
    // made only where they differ. The chat message row shows both cases: its overlay default is
    // true for either source, its desktop default is true for "qov" and false for "amazonLuna".
    const auto add = [&settings](const std::string& key, bool qov, bool luna) {
        if (qov == luna) {
            settings.emplace_back(key, qov);
        } else {
            settings.emplace_back(key, DefaultsBySource<bool>{{qovSource, qov}, {amazonLunaSource, luna}});
        }
    };
    for (const NotificationDefaults& row : table) {
        // The stored key is the kind's key, an underscore and the location's key, so changing any
        // of the three parts makes existing users' stored choices unreachable.
        add(row.key + "_" + keys::desktopKey, row.desktop, row.desktopLuna);
        add(row.key + "_" + keys::overlayKey, row.overlay, row.overlayLuna);
    }
    return settings;
}

}  // namespace

// Gives each per-user setting its key and default. The game invite suppression and part of the
// notifications differ by installation source and are brought up to date by updateSettingDefaults.
// The window behaviours are held as the names of their enum values, so renaming a value changes
// what older files mean. The bandwidth default is 10 * 1024 * 1024 = 10485760 bytes per second,
// while the limit itself starts switched off.
PerUserSettings::PerUserSettings()
    : problemReportsDisallowed(problemReportsDisallowedKey, false),
      featureAutoUpdateGames(keys::featureAutoUpdateGamesKey, true),
      featureCloudSaves(keys::featureCloudSavesKey, true), featureAchievements(keys::featureAchievementsKey, true),
      featureGameTimeTracking(keys::featureGameTimeTrackingKey, true), featureOverlay(keys::featureOverlayKey, true),
      showedTrayBubble(showedTrayBubbleKey, false),
      overlaySuppressOtherGameInvites(keys::overlaySuppressOtherGameInvitesKey,
                                      DefaultsBySource<bool>{{qovSource, false}, {amazonLunaSource, true}}),
      createShortcutOnDesktop(keys::createShortcutOnDesktopKey, false), keepLoggedIn(keys::keepLoggedInKey, true),
      showFriendsSidebar(keys::showFriendsSidebarKey, true), limitBandwidth(keys::limitBandwidthKey, false),
      bandwidthLimitValue(keys::bandwidthLimitValueKey, 10485760U),
      pauseDownloadsWhenPlaying(keys::pauseDownloadsWhenPlayingKey, true),
      scheduleBandwidthLimit(keys::scheduleBandwidthLimitKey, false),
      bandwidthLimitScheduleStart(keys::bandwidthLimitScheduleStartKey, scheduleTimeText(10)),
      bandwidthLimitScheduleStop(keys::bandwidthLimitScheduleStopKey, scheduleTimeText(19)),
      skinId(keys::skinIdKey, std::string("tolvanDark")), store(keys::storeKey, fundamentals::storeQovCom.str()),
      startingPage(keys::startingPageKey, fundamentals::constants::default_preferences::defaultStartingPage),
      windowX(windowXKey, std::numeric_limits<int>::min()), windowY(windowYKey, std::numeric_limits<int>::min()),
      windowWidth(windowWidthKey, 800U), windowHeight(windowHeightKey, 1740U),
      windowMaximized(windowMaximizedKey, false), launchParams(launchParamsKey, std::string()),
      username(usernameKey, std::string()), userId(userIdKey, std::string()),
      language(uiLanguageKey, fundamentals::language::defaultClientLanguage.code()),
      preferredGameLanguageCode(keys::preferredGameLanguageCodeKey,
                                fundamentals::language::defaultClientLanguage.code()),
      extrasPath(keys::extrasDirectoryPathKey, defaultExtrasFolder()),
      campaignParamsForLogIn(campaignParamsForLogInKey, std::string()),
      gamesDbNoCacheParam(gamesDbNoCacheParamKey, std::string()),
      desktopNotificationsPosition(keys::desktopNotificationsPositionKey,
                                   fundamentals::constants::default_preferences::defaultDesktopNotificationsPosition),
      overlayNotificationsPosition(keys::overlayNotificationsPositionKey, std::string("bottom_right")),
      notifSoundVolume(keys::notifSoundVolumeKey, 50U),
      closeExternalClientAfterGameIsQuit(keys::closeExternalClientAfterGameIsQuitKey, std::string("{}")),
      whenClosingMainWindow(keys::whenClosingMainWindowKey,
                            fundamentals::enum_traits::EnumTraits<WhenClosingMainWindow>::toValueName(
                                WhenClosingMainWindow::MinimizeToTray)),
      whenLaunchingGame(
          keys::whenLaunchingGameKey,
          fundamentals::enum_traits::EnumTraits<WhenLaunchingGame>::toValueName(WhenLaunchingGame::DoNothing)),
      whenMinimizingMainWindow(keys::whenMinimizingMainWindowKey,
                               fundamentals::enum_traits::EnumTraits<WhenMinimizingMainWindow>::toValueName(
                                   WhenMinimizingMainWindow::MinimizeToTaskbar)),
      notifications(makeNotificationSettings())
{
    // These four settings are plain text to the type system, so each gets a predicate for the
    // texts it accepts and a phrase describing them. The two belong together: when a predicate
    // changes, its phrase has to change with it.
    for (auto* setting : {&language, &preferredGameLanguageCode}) {
        setting->accepts = &namesLanguage;
        setting->accepted = "a language code";
    }
    for (auto* setting : {&bandwidthLimitScheduleStart, &bandwidthLimitScheduleStop}) {
        setting->accepts = &namesTimeOfDay;
        setting->accepted = "a time of day (HH:mm)";
    }
}

// The installation source is its own default: the callable returns the text of whatever source it
// is given, so refreshing this setting with a source makes that source the default value.
// setInstallationSource and the system-wide reset both build on this.
SystemSettings::SystemSettings()
    : publicBetasEnabled(publicBetasEnabledKey, false), tolvan2_0BetaEnabled(keys::tolvan2_0BetaEnabledKey, false),
      libraryPath(libraryPathKey, fundamentals::constants::defaultLibraryPath),
      storagePath(storagePathKey, fundamentals::constants::defaultStoragePath),
      supportPath(supportPathKey, fundamentals::constants::defaultSupportPath),
      temporaryUpdatePath(keys::temporaryUpdatePathKey, std::string()),
      lastUpdateCheckTimestamp(lastUpdateCheckTimestampKey, 0ULL),
      installationSource(installationSourceKey, fundamentals::NonNullCallable<DefaultProvider<std::string>>(
                                                    [](const InstallationSource& source) { return source.str(); }))
{
}

// The developer switches are created together with the state, so the getters can dereference the
// pointer without a null check.
PreferencesState::PreferencesState()
    : runAtStartup(runAtStartupKey, RunAtStartup{}), developer(std::make_unique<Preferences::DevSettings>())
{
}

// Defaulted here rather than in the header because destroying the pointer to DevSettings needs the
// complete class, which is known only in this source.
PreferencesState::~PreferencesState() = default;

}  // namespace internals

// Builds the settings with their initial defaults; initialize has to follow before the defaults
// match the stored installation source.
Preferences::Preferences() : m_state(std::make_unique<internals::PreferencesState>()) {}

// Defined where PreferencesState is complete, as its unique_ptr requires.
Preferences::~Preferences() = default;

std::unique_ptr<Preferences> Preferences::createForTesting()
{
    // std::make_unique cannot reach the private constructor, so the object is created with new and
    // handed over at once.
    return std::unique_ptr<Preferences>(new Preferences());
}

// Works in three stages: bring the defaults in line with the installation source, create files
// that are missing, then check that both files parse. Valid files end in a normal return, while an
// unreadable one is replaced by defaults, logged and reported by the exception at the end.
void Preferences::initialize(SkipUserSettings skip, const fundamentals::Optional<std::string>& startupDirectory)
{
    if (m_state->initialized) {
        return;
    }
    // Has to come before any restore below, because the resets write each setting's current
    // default. The source is read in full, and the system-wide lock released, before
    // updateSettingDefaults takes that lock again.
    updateSettingDefaults(installationSource());
    const std::string& userFile = fundamentals::constants::userConfigurationFilePath;
    const std::string& systemFile = fundamentals::constants::globalConfigurationFilePath;
    const bool skipUser = skip == SkipUserSettings::Yes;
    // Without a startup directory (a process that may not be the interactive client) restored
    // per-user defaults leave the login item to the interactive client: the flag is forgotten, so
    // that its start applies the default even when this process ends first.
    const auto restorePerUserDefaults = [this, &startupDirectory] {
        setupDefaultPerUserValues(startupDirectory);
        if (!startupDirectory.hasValue()) {
            const std::lock_guard lock(m_state->registryMutex);
            // The pending default is marked twice: this flag serves the running process, and the
            // removed stored value tells a later process the same. applyPendingLoginItemDefault
            // accepts either mark.
            m_state->loginItemDefaultPending = true;
            internals::removeIfStored(m_state->runAtStartup);
        }
    };
    if (skipUser) {
        Logger::Debug("Skipping the initialization of user settings.");
    } else if (!file_system::fileExists(file_system::Path(userFile))) {
        restorePerUserDefaults();
    }
    // Skipping the user settings does not cover this file: the system-wide defaults are created in
    // both modes.
    if (!file_system::fileExists(file_system::Path(systemFile))) {
        setupDefaultSystemWideValues();
    }
    constexpr const char* restoredMessage =
        "There was a problem while reading from '{}' during initialization, defaults were restored.";
    // Checked after the missing files were created, so an absent file that has just been filled
    // with defaults counts as valid. The result is kept because both branches below need the state
    // found before any repair.
    const bool systemValid = json::isValidJsonFile(file_system::Path(systemFile));
    // With the user settings skipped, the per-user file is not even opened for the check, so a
    // damaged one cannot make this start fail.
    if (skipUser || json::isValidJsonFile(file_system::Path(userFile))) {
        if (systemValid) {
            m_state->initialized = true;
            return;
        }
        setupDefaultSystemWideValues();
        Logger::Error(restoredMessage, systemFile);
    } else {
        // The per-user file is damaged. The system-wide file is still checked on its own below, so
        // when both are bad both are restored and logged before the one exception.
        restorePerUserDefaults();
        Logger::Error(restoredMessage, userFile);
        if (!systemValid) {
            setupDefaultSystemWideValues();
            Logger::Error(restoredMessage, systemFile);
        }
    }
    // Thrown although the defaults are back in place, so that the caller learns the user's former
    // settings were lost. A repeated call then checks the restored files.
    throw error_handling::TracedError(
        "There was a problem while reading the configuration stored on disk. The default configuration was restored.");
}

// Takes the five locks one after another, each released at the end of its block, so no two are
// held together. Another thread may therefore briefly see one group with new defaults and another
// with the old ones. Callers must hold none of these locks.
void Preferences::updateSettingDefaults(const InstallationSource& source)
{
    {
        const std::lock_guard lock(m_state->userMutex);
        internals::PerUserSettings& user = m_state->user;
        user.overlaySuppressOtherGameInvites.refreshDefault(source);
        for (auto& notification : user.notifications) {
            notification.refreshDefault(source);
        }
        // Both maps are filled per account id, so the loop reaches the entries that exist at this
        // moment.
        for (auto* map : {&user.subscriptionVisibility, &user.userPresence}) {
            for (auto& [id, setting] : *map) {
                setting.refreshDefault(source);
            }
        }
    }
    {
        const std::lock_guard lock(m_state->registryMutex);
        m_state->runAtStartup.refreshDefault(source);
    }
    {
        const std::lock_guard lock(m_state->selfUpdateMutex);
        for (auto& [component, setting] : m_state->selfUpdate.mountpoints) {
            setting.refreshDefault(source);
        }
    }
    {
        const std::lock_guard lock(m_state->systemMutex);
        m_state->system.installationSource.refreshDefault(source);
    }
    const std::unique_lock lock(m_state->developerMutex);
    m_state->developer->updateDefaults(source);
}

InstallationSource Preferences::installationSource() const
{
    const std::lock_guard lock(m_state->systemMutex);
    return InstallationSource(m_state->system.installationSource.read());
}

// Stores the source first and then moves the defaults of the other groups to it. If the write
// throws, those defaults stay as they were.
void Preferences::setInstallationSource(const InstallationSource& source)
{
    {
        const std::lock_guard lock(m_state->systemMutex);
        auto& setting = m_state->system.installationSource;
        // The refresh turns the source's text into the default, which the next line writes, so the
        // stored value and the default agree.
        setting.refreshDefault(source);
        setting.write(setting.defaultValue);
    }
    // Called after the block has released the system-wide lock, because updateSettingDefaults
    // takes it again.
    updateSettingDefaults(source);
}

// Resets both files in turn, each under its own lock. An exception from the system-wide part
// leaves the per-user settings untouched.
void Preferences::setupDefaultValues(const fundamentals::Optional<std::string>& startupDirectory)
{
    setupDefaultSystemWideValues();
    setupDefaultPerUserValues(startupDirectory);
}

// Stages the three paths, the beta flag and the installation source. The temporary update path and
// the time of the last update check are not part of this reset.
void Preferences::setupDefaultSystemWideValues()
{
    Logger::Info("Resetting system-wide preferences to default values.");
    const std::lock_guard lock(m_state->systemMutex);
    internals::SystemSettings& system = m_state->system;
    // One write of the file for all of them.
    internals::StagedSettingsFile file(SystemStoragePolicy().storage());
    for (auto* text : {&system.storagePath, &system.libraryPath, &system.supportPath}) {
        text->writeStaged(text->defaultValue, file.content());
    }
    system.publicBetasEnabled.writeStaged(system.publicBetasEnabled.defaultValue, file.content());
    // This default follows the source last given to updateSettingDefaults or
    // setInstallationSource, so a reset keeps the known installation source instead of falling
    // back to a fixed one.
    system.installationSource.writeStaged(system.installationSource.defaultValue, file.content());
    file.commit();
}

void Preferences::setupDefaultPerUserValues(const fundamentals::Optional<std::string>& startupDirectory)
{
    Logger::Info("Resetting per-user preferences to default values.");
    // An absent directory means "leave the login item alone" here, whereas setRunAtStartup would
    // take it as "switch off", hence the check. The call comes before the per-user lock because it
    // takes the registry lock itself.
    if (startupDirectory.hasValue()) {
        setRunAtStartup(startupDirectory);
    }
    const std::lock_guard lock(m_state->userMutex);
    internals::PerUserSettings& user = m_state->user;
    // One write of the file for all of them.
    internals::StagedSettingsFile file(LocalStoragePolicy().storage());
    // A generic lambda, since the settings hold flags, numbers and texts. A setting takes part in
    // the reset only if it is listed below; the user's name and id, the window placement and the
    // launch parameters are not.
    const auto reset = [&file](auto& setting) { setting.writeStaged(setting.defaultValue, file.content()); };
    reset(user.startingPage);
    reset(user.language);
    reset(user.preferredGameLanguageCode);
    reset(user.problemReportsDisallowed);
    reset(user.featureAchievements);
    reset(user.featureAutoUpdateGames);
    reset(user.featureCloudSaves);
    reset(user.featureGameTimeTracking);
    reset(user.featureOverlay);
    reset(user.keepLoggedIn);
    reset(user.createShortcutOnDesktop);
    reset(user.skinId);
    reset(user.showFriendsSidebar);
    reset(user.whenClosingMainWindow);
    reset(user.whenLaunchingGame);
    reset(user.whenMinimizingMainWindow);
    reset(user.extrasPath);
    reset(user.limitBandwidth);
    reset(user.bandwidthLimitValue);
    reset(user.pauseDownloadsWhenPlaying);
    reset(user.scheduleBandwidthLimit);
    reset(user.bandwidthLimitScheduleStart);
    reset(user.bandwidthLimitScheduleStop);
    reset(user.desktopNotificationsPosition);
    reset(user.overlayNotificationsPosition);
    reset(user.notifSoundVolume);
    using Kind = internals::NotificationKind;
    for (const Kind kind :
         {Kind::ChatMessage, Kind::FriendInvite, Kind::FriendOnline, Kind::FriendStartsGame, Kind::GameInvite,
          Kind::DownloadStatus, Kind::SoundChatMessage, Kind::SoundFriendInvite, Kind::SoundFriendOnline,
          Kind::SoundFriendStartsGame, Kind::SoundGameInvite, Kind::SoundDownloadStatus}) {
        // Desktop slot first, overlay slot next, in the layout made by makeNotificationSettings: a
        // kind with the value 5 owns slots 10 and 11.
        reset(user.notifications[static_cast<std::size_t>(kind) * 2]);
        reset(user.notifications[static_cast<std::size_t>(kind) * 2 + 1]);
    }
    reset(user.overlaySuppressOtherGameInvites);
    file.commit();
}

void Preferences::removeUserCredentials()
{
    // Needs both locks because the name and id are also removed from the legacy store, which the
    // registry lock guards. scoped_lock takes the pair without risk of deadlock, whatever order
    // another thread uses.
    const std::scoped_lock lock(m_state->userMutex, m_state->registryMutex);
    // One try covers all the removals, so the first one that throws ends the sequence and is
    // logged.
    try {
        using internals::removeIfStored;
        internals::PerUserSettings& user = m_state->user;
        for (auto* setting : {&user.userId, &user.username}) {
            removeIfStored(*setting);
            // The legacy copy lies under the same key as the per-user setting. This temporary
            // object exists only to remove it; its empty default is never written.
            internals::LegacyUserSetting<std::string> mirror(setting->key, std::string());
            removeIfStored(mirror);
        }
        removeIfStored(user.gamesDbNoCacheParam);
    } catch (const std::exception& e) {
        Logger::Error("Failed to remove user credentials. {}", e.what());
    }
}

bool Preferences::runAtStartup() const
{
    const std::lock_guard lock(m_state->registryMutex);
    return m_state->runAtStartup.read().enabled;
}

// Decides under the registry lock whether the default is still owed, then releases the lock before
// setRunAtStartup takes it again. Once the flag has been stored, later calls return false and the
// user's own choice stays.
bool Preferences::applyPendingLoginItemDefault(const std::string& startupDirectory)
{
    {
        const std::lock_guard lock(m_state->registryMutex);
        // The backend is asked directly because read() returns a value even when nothing is stored
        // and could not tell "never set" from "switched off". The query is skipped when the flag
        // already says pending.
        const bool pending =
            m_state->loginItemDefaultPending || !m_state->runAtStartup.backend.has(m_state->runAtStartup.key);
        // Cleared whatever the outcome, so the in-process mark is used up by a single call.
        m_state->loginItemDefaultPending = false;
        if (!pending) {
            return false;
        }
    }
    Logger::Info("Switching the login item on, as the first start's defaults say.");
    setRunAtStartup(startupDirectory);
    return true;
}

void Preferences::setRunAtStartup(const fundamentals::Optional<std::string>& startupDirectory)
{
    const std::lock_guard lock(m_state->registryMutex);
    // Only the presence of the directory counts: an optional holding an empty text still switches
    // the item on.
    m_state->runAtStartup.write(RunAtStartup{startupDirectory.hasValue(), {}});
}

bool Preferences::publicBetasEnabled() const
{
    const std::lock_guard lock(m_state->systemMutex);
    return m_state->system.publicBetasEnabled.read();
}

void Preferences::setPublicBetasEnabled(bool enabled)
{
    const std::lock_guard lock(m_state->systemMutex);
    m_state->system.publicBetasEnabled.write(enabled);
}

void Preferences::removeTolvan2_0BetaEnabled()
{
    const std::lock_guard lock(m_state->systemMutex);
    m_state->system.tolvan2_0BetaEnabled.removeStored();
}

// Returns a copy made under the lock, so the caller's text does not change when another thread
// stores a new path. The other path getters work the same way.
std::string Preferences::libraryPath() const
{
    const std::lock_guard lock(m_state->systemMutex);
    return m_state->system.libraryPath.read();
}

void Preferences::setLibraryPath(const std::string& path)
{
    const std::lock_guard lock(m_state->systemMutex);
    m_state->system.libraryPath.write(path);
}

std::string Preferences::storagePath() const
{
    const std::lock_guard lock(m_state->systemMutex);
    return m_state->system.storagePath.read();
}

void Preferences::setStoragePath(const std::string& path)
{
    const std::lock_guard lock(m_state->systemMutex);
    m_state->system.storagePath.write(path);
}

std::string Preferences::supportPath() const
{
    const std::lock_guard lock(m_state->systemMutex);
    return m_state->system.supportPath.read();
}

void Preferences::setSupportPath(const std::string& path)
{
    const std::lock_guard lock(m_state->systemMutex);
    m_state->system.supportPath.write(path);
}

// The lock covers just the read of the stored text; the fallback is put together outside it. The
// fallback is not written back, so it keeps following userRootPath.
fundamentals::Optional<std::string> Preferences::temporaryUpdatePath() const
{
    std::string stored;
    {
        const std::lock_guard lock(m_state->systemMutex);
        stored = m_state->system.temporaryUpdatePath.read();
    }
    if (!stored.empty()) {
        return stored;
    }
    return fundamentals::path_algorithms::appendPath(fundamentals::constants::userRootPath, "!Temp");
}

void Preferences::setTemporaryUpdatePath(const fundamentals::Optional<std::string>& path)
{
    temporaryUpdatePath();
    const std::lock_guard lock(m_state->systemMutex);
    auto& setting = m_state->system.temporaryUpdatePath;
    // An empty text is treated like an absent one because the getter reads empty as "nothing
    // stored".
    if (path.hasValue() && !path->empty()) {
        setting.write(*path);
    } else {
        internals::removeIfStored(setting);
    }
}

// The default is 0 seconds, so a client that has never stored a check reports the start of the
// Unix epoch.
SelfUpdateTimestamp Preferences::lastUpdateCheckTimestamp() const
{
    const std::lock_guard lock(m_state->systemMutex);
    return SelfUpdateTimestamp{m_state->system.lastUpdateCheckTimestamp.read()};
}

void Preferences::setLastUpdateCheckTimestamp(const SelfUpdateTimestamp& timestamp)
{
    const std::lock_guard lock(m_state->systemMutex);
    m_state->system.lastUpdateCheckTimestamp.write(timestamp.seconds);
}

namespace {

// The component's setting, created on first use with an empty default; it stays for the process.
template <typename T>
internals::SelfUpdateSetting<T>& componentSetting(std::map<std::string, internals::SelfUpdateSetting<T>>& settings,
                                                  const std::string& component)
{
    // A miss changes the map, so callers hold the self-update lock even for a read, and the
    // per-component getters are not const. The returned reference survives later insertions
    // because std::map does not move its elements.
    auto found = settings.find(component);
    if (found == settings.end()) {
        found = settings.emplace(component, internals::SelfUpdateSetting<T>(component, T{})).first;
    }
    return found->second;
}

}  // namespace

// A component seen for the first time gets its setting here, and read() yields the empty default
// if nothing is stored for it. The getters for files and symlinks follow the same path through
// their own maps.
SelfUpdateMountpointSetting Preferences::updateMountpointForComponent(const std::string& component)
{
    const std::lock_guard lock(m_state->selfUpdateMutex);
    return componentSetting(m_state->selfUpdate.mountpoints, component).read();
}

void Preferences::setUpdateMountpointForComponent(const std::string& component,
                                                  const SelfUpdateMountpointSetting& value)
{
    const std::lock_guard lock(m_state->selfUpdateMutex);
    componentSetting(m_state->selfUpdate.mountpoints, component).write(value);
}

UpdateFiles Preferences::updateFilesForComponent(const std::string& component)
{
    const std::lock_guard lock(m_state->selfUpdateMutex);
    return componentSetting(m_state->selfUpdate.files, component).read();
}

void Preferences::setUpdateFilesForComponent(const std::string& component, const UpdateFiles& value)
{
    const std::lock_guard lock(m_state->selfUpdateMutex);
    componentSetting(m_state->selfUpdate.files, component).write(value);
}

UpdateSymlinks Preferences::updateSymlinksForComponent(const std::string& component)
{
    const std::lock_guard lock(m_state->selfUpdateMutex);
    return componentSetting(m_state->selfUpdate.symlinks, component).read();
}

void Preferences::setUpdateSymlinksForComponent(const std::string& component, const UpdateSymlinks& value)
{
    const std::lock_guard lock(m_state->selfUpdateMutex);
    componentSetting(m_state->selfUpdate.symlinks, component).write(value);
}

// Defines one const getter that reads the switch of the same name under the developer lock, taken
// exclusively even though nothing is changed for the caller. The type has to match the declaration
// in the header.
#define TOLVAN_DEVELOPER_GETTER(Type, name)                                                                            \
    Type Preferences::name() const                                                                                     \
    {                                                                                                                  \
        const std::unique_lock lock(m_state->developerMutex);                                                          \
        return m_state->developer->name.read();                                                                        \
    }

// A type containing a comma outside parentheses, such as a map, would be split into two macro
// arguments; use an alias for one.
TOLVAN_DEVELOPER_GETTER(std::vector<std::string>, overlayExecutableArguments)
TOLVAN_DEVELOPER_GETTER(bool, updateDatabaseAfterUpdateFromRepository)
TOLVAN_DEVELOPER_GETTER(bool, ignoreCloudSyncConflictsInSingleGameMode)
TOLVAN_DEVELOPER_GETTER(bool, ignoreCloudSyncQuotaExceededAfterGameInSingleGameMode)
TOLVAN_DEVELOPER_GETTER(bool, enableCloudSavePushAtGameStartInSingleGameMode)
TOLVAN_DEVELOPER_GETTER(bool, deleteStaleLockFilesAtStartup)
TOLVAN_DEVELOPER_GETTER(bool, fixDirectoryPrivilegesAtStartup)
TOLVAN_DEVELOPER_GETTER(bool, createShutdownJumpList)
TOLVAN_DEVELOPER_GETTER(bool, autoAcceptEulaInSingleGameMode)
TOLVAN_DEVELOPER_GETTER(bool, runInstallationScriptInSingleGameMode)
TOLVAN_DEVELOPER_GETTER(bool, forceCloseBrowsersOnExit)

#undef TOLVAN_DEVELOPER_GETTER

std::chrono::milliseconds Preferences::clientServiceSocketTimeout() const
{
    // Written out by hand because the stored type is a plain number: 1500 for "qov" becomes 1.5
    // seconds and 10000 for "amazonLuna" becomes 10 seconds.
    const std::unique_lock lock(m_state->developerMutex);
    return std::chrono::milliseconds(m_state->developer->clientServiceSocketTimeout.read());
}

fundamentals::Optional<std::string> Preferences::gamesDbNoCacheParam() const
{
    const std::lock_guard lock(m_state->userMutex);
    std::string text = m_state->user.gamesDbNoCacheParam.read();
    // Empty is the setting's default, so "never stored" and "stored as empty" both come back as no
    // value.
    if (text.empty()) {
        return fundamentals::nullOpt;
    }
    return text;
}

void Preferences::setGamesDbNoCacheParam(const fundamentals::Optional<std::string>& param)
{
    if (!param.hasValue()) {
        return;
    }
    const std::lock_guard lock(m_state->userMutex);
    // A present but empty text is written as it is; the getter then reports it as absent.
    m_state->user.gamesDbNoCacheParam.write(*param);
}

void Preferences::removeGamesDbNoCacheParam()
{
    const std::lock_guard lock(m_state->userMutex);
    internals::removeIfStored(m_state->user.gamesDbNoCacheParam);
}

namespace provider {

// Reads from the one instance of the process, so an object made by createForTesting has no
// influence on the result.
fundamentals::language::Language clientLanguage()
{
    return Preferences::Instance().language();
}

}  // namespace provider
}  // namespace tolvan::preferences

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::preferences::Preferences, std::mutex>;
