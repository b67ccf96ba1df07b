#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/Singleton.h"
#include "fundamentals/StoreType.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/BytesPerSecond.h"
#include "preferences/InstallationSource.h"
#include "preferences/PreferencesInterface.h"
#include "preferences/SelfUpdateSettings.h"
#include "preferences/WindowBehaviours.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QTime;

namespace tolvan::fundamentals::language {
class Language;
}

namespace tolvan::preferences {

// Whether the initialisation leaves the per-user settings file alone.
enum class SkipUserSettings : bool {
    No = false,
    Yes = true,
};

// The time of the last self-update check: seconds since the Unix epoch.
struct SelfUpdateTimestamp {
    std::uint64_t seconds = 0;

    friend bool operator==(const SelfUpdateTimestamp&, const SelfUpdateTimestamp&) = default;
};

namespace internals {
struct PreferencesState;
}

// The one object through which the client reads and changes its persistent settings: the per-user
// settings file, the machine-wide "config.json", the self-update file, the developer switches of
// "environment.json" and the start-at-login entry. Defaults of some settings depend on the
// installation source, known once `initialize` has read it.
//
// Any thread may call any operation. The settings are guarded in five groups, each with its own
// lock held for the whole operation: per-user, registry (the start-at-login flag and the mirrored
// legacy values), self-update, system-wide and developer. Only the per-user lock is ever held while
// another (the system-wide lock, or the registry lock taken together with it) is taken.
class Preferences : public fundamentals::Singleton<Preferences>, public PreferencesInterface {
public:
    enum class NotificationLocation : std::int32_t {
        Desktop = 0,
        Overlay = 1,
    };

    // The developer switches of "environment.json", only ever read; defaults per installation
    // source. Guarded by the developer lock of the owner.
    class DevSettings;

    ~Preferences() override;
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // An object of its own over the process's settings files, for tests.
    static std::unique_ptr<Preferences> createForTesting();

    // Lifecycle and defaults.
    // Restores defaults for missing or unreadable files; throws TracedError "There was a problem while
    // reading the configuration stored on disk. The default configuration was restored." after
    // restoring an unreadable file, and then runs again on the next call. Returns at once after a
    // successful call. Restored per-user defaults switch the login item on with a startup directory;
    // without one the login item is left as it is and its default is pending (see below).
    void initialize(SkipUserSettings skip, const fundamentals::Optional<std::string>& startupDirectory);
    // The login item's part of the per-user defaults, for the process that runs the interactive
    // client (a one-shot command changes no login item): switches it on when the defaults were
    // restored without a startup directory, in this process or in an earlier one that left the
    // run-at-startup flag unstored for that reason, or when no start has ever stored the flag.
    // Otherwise the user's setting stays. Whether it switched the item on.
    bool applyPendingLoginItemDefault(const std::string& startupDirectory);
    void updateSettingDefaults(const InstallationSource& source);
    InstallationSource installationSource() const;
    void setInstallationSource(const InstallationSource& source);
    void setupDefaultValues(const fundamentals::Optional<std::string>& startupDirectory);
    void setupDefaultSystemWideValues();
    void setupDefaultPerUserValues(const fundamentals::Optional<std::string>& startupDirectory);
    // Forgets the signed-in user's name, id and games-database parameter; never throws.
    void removeUserCredentials();
    bool runAtStartup() const;
    // On exactly when the directory is given (the text itself is not stored).
    void setRunAtStartup(const fundamentals::Optional<std::string>& startupDirectory);

    // System-wide settings.
    bool publicBetasEnabled() const;
    void setPublicBetasEnabled(bool enabled);
    void removeTolvan2_0BetaEnabled();
    std::string libraryPath() const override;
    void setLibraryPath(const std::string& path);
    std::string storagePath() const;
    void setStoragePath(const std::string& path);
    std::string supportPath() const;
    void setSupportPath(const std::string& path);
    // Always holds a value: the stored path, else "!Temp" under the per-user root.
    fundamentals::Optional<std::string> temporaryUpdatePath() const;
    // An empty or absent value removes the stored path (nothing to remove is not an error).
    void setTemporaryUpdatePath(const fundamentals::Optional<std::string>& path);
    SelfUpdateTimestamp lastUpdateCheckTimestamp() const;
    void setLastUpdateCheckTimestamp(const SelfUpdateTimestamp& timestamp);

    // Self-update records per component.
    SelfUpdateMountpointSetting updateMountpointForComponent(const std::string& component);
    void setUpdateMountpointForComponent(const std::string& component, const SelfUpdateMountpointSetting& value);
    UpdateFiles updateFilesForComponent(const std::string& component);
    void setUpdateFilesForComponent(const std::string& component, const UpdateFiles& value);
    UpdateSymlinks updateSymlinksForComponent(const std::string& component);
    void setUpdateSymlinksForComponent(const std::string& component, const UpdateSymlinks& value);

    // Developer switches.
    std::vector<std::string> overlayExecutableArguments() const;
    bool updateDatabaseAfterUpdateFromRepository() const;
    bool ignoreCloudSyncConflictsInSingleGameMode() const;
    bool ignoreCloudSyncQuotaExceededAfterGameInSingleGameMode() const;
    bool enableCloudSavePushAtGameStartInSingleGameMode() const override;
    bool deleteStaleLockFilesAtStartup() const;
    bool fixDirectoryPrivilegesAtStartup() const;
    bool createShutdownJumpList() const;
    bool autoAcceptEulaInSingleGameMode() const;
    bool runInstallationScriptInSingleGameMode() const;
    bool forceCloseBrowsersOnExit() const;
    std::chrono::milliseconds clientServiceSocketTimeout() const;

    // The games-database cache-bypass parameter (per-user).
    fundamentals::Optional<std::string> gamesDbNoCacheParam() const;
    // An empty optional leaves the stored value untouched.
    void setGamesDbNoCacheParam(const fundamentals::Optional<std::string>& param);
    // Nothing stored is not an error.
    void removeGamesDbNoCacheParam();

    // Per-user settings.
    bool problemReportsDisallowed() const;
    void setProblemReportsDisallowed(const bool& value);
    bool featureAutoUpdateGames() const;
    void setFeatureAutoUpdateGames(const bool& value);
    bool featureCloudSaves() const;
    void setFeatureCloudSaves(const bool& value);
    bool featureAchievements() const;
    void setFeatureAchievements(const bool& value);
    bool featureGameTimeTracking() const;
    void setFeatureGameTimeTracking(const bool& value);
    bool featureOverlay() const;
    void setFeatureOverlay(const bool& value);
    bool showedTrayBubble() const;
    void setShowedTrayBubble(const bool& value);
    bool overlaySuppressOtherGameInvites() const;
    void setOverlaySuppressOtherGameInvites(const bool& value);
    bool createShortcutOnDesktop() const;
    void setCreateShortcutOnDesktop(const bool& value);
    bool keepLoggedIn() const;
    void setKeepLoggedIn(const bool& value);
    bool showFriendsSidebar() const;
    void setShowFriendsSidebar(const bool& value);
    bool limitBandwidth() const;
    void setLimitBandwidth(const bool& value);
    // Empty when the stored number is 0 (no limit value).
    fundamentals::Optional<http::BytesPerSecond> bandwidthLimitValue() const;
    // An empty value stores 0; a rate above 4294967295 bytes/s is stored as 4294967295.
    void setBandwidthLimitValue(const fundamentals::Optional<http::BytesPerSecond>& value);
    bool pauseDownloadsWhenPlaying() const;
    void setPauseDownloadsWhenPlaying(const bool& value);
    bool scheduleBandwidthLimit() const;
    void setScheduleBandwidthLimit(const bool& value);
    // Stored as "HH:mm"; a stored text that is no valid time throws TracedError.
    QTime bandwidthLimitScheduleStart() const;
    void setBandwidthLimitScheduleStart(const QTime& time);
    QTime bandwidthLimitScheduleStop() const;
    void setBandwidthLimitScheduleStop(const QTime& time);
    void resetBandwidthLimitSchedule();
    std::string skinId() const;
    void setSkinId(const std::string& value);
    bool hasStore() const;
    // An unknown stored text gives "qovCom" with a warning.
    fundamentals::StoreType store() const;
    void setStore(const fundamentals::StoreType& store);
    std::string startingPage() const;
    void setStartingPage(const std::string& value);
    void setWindowPos(const int& x, const int& y);
    void setWindowSize(const unsigned int& width, const unsigned int& height);
    void setWindowMaximized(bool maximized);
    // -2147483648 in either coordinate means no position is stored.
    bool isWindowPositionSet() const;
    void windowPlacement(int& x, int& y, unsigned int& width, unsigned int& height, bool& maximized) const;
    // The arguments of the client's next start. Secrets never reach the settings file: the refresh
    // token ("loginUser"), "branchPassword" and "mailRuAuthCode" are left out of a stored list in
    // every spelling the client's parser takes (any letter case, a unique abbreviation, "=" or ":",
    // or "--name" followed by its value, which goes too): `commandline::withoutSecretArguments`.
    std::vector<std::string> launchParams() const;
    void setLaunchParams(const std::vector<std::string>& params);
    std::string username() const;
    // Mirrored into the legacy store.
    void setUsername(const std::string& name);
    std::string userId() const;
    void setUserId(const std::string& id);
    fundamentals::language::Language language() const override;
    bool isLanguageSet() const;
    void setLanguage(const fundamentals::language::Language& language);
    fundamentals::language::Language preferredGameLanguage() const;
    void setPreferredGameLanguage(const fundamentals::language::Language& language);
    // Always holds a value: the stored folder, else "$HOME/Downloads/".
    fundamentals::Optional<std::string> extrasDirectoryPath() const;
    // An empty value removes the stored folder (nothing to remove is not an error).
    void setExtrasDirectoryPath(const fundamentals::Optional<std::string>& path);
    fundamentals::Optional<std::string> campaignParamsForLogIn() const;
    // An empty value removes the stored parameters (nothing to remove is not an error).
    void setCampaignParamsForLogIn(const fundamentals::Optional<std::string>& params) override;

    // Notifications; a location other than Desktop and Overlay throws TracedError "Unknown
    // notification location " and its number.
    bool notifChatMessage(NotificationLocation location) const;
    void setNotifChatMessage(NotificationLocation location, bool value);
    bool notifFriendInvite(NotificationLocation location) const;
    void setNotifFriendInvite(NotificationLocation location, bool value);
    bool notifGameInvite(NotificationLocation location) const;
    void setNotifGameInvite(NotificationLocation location, bool value);
    bool notifFriendOnline(NotificationLocation location) const;
    void setNotifFriendOnline(NotificationLocation location, bool value);
    bool notifFriendStartsGame(NotificationLocation location) const;
    void setNotifFriendStartsGame(NotificationLocation location, bool value);
    bool notifDownloadStatus(NotificationLocation location) const;
    void setNotifDownloadStatus(NotificationLocation location, bool value);
    bool notifWishlist(NotificationLocation location) const;
    void setNotifWishlist(NotificationLocation location, bool value);
    bool notifAnnouncement(NotificationLocation location) const;
    void setNotifAnnouncement(NotificationLocation location, bool value);
    bool notifSoundChatMessage(NotificationLocation location) const;
    void setNotifSoundChatMessage(NotificationLocation location, bool value);
    bool notifSoundFriendInvite(NotificationLocation location) const;
    void setNotifSoundFriendInvite(NotificationLocation location, bool value);
    bool notifSoundGameInvite(NotificationLocation location) const;
    void setNotifSoundGameInvite(NotificationLocation location, bool value);
    bool notifSoundFriendOnline(NotificationLocation location) const;
    void setNotifSoundFriendOnline(NotificationLocation location, bool value);
    bool notifSoundFriendStartsGame(NotificationLocation location) const;
    void setNotifSoundFriendStartsGame(NotificationLocation location, bool value);
    bool notifSoundDownloadStatus(NotificationLocation location) const;
    void setNotifSoundDownloadStatus(NotificationLocation location, bool value);
    bool notifSoundWishlist(NotificationLocation location) const;
    void setNotifSoundWishlist(NotificationLocation location, bool value);
    bool notifSoundAnnouncement(NotificationLocation location) const;
    void setNotifSoundAnnouncement(NotificationLocation location, bool value);
    // One of "top_right", "top_left", "bottom_right", "bottom_left"; another stored text gives the
    // default with a warning.
    std::string desktopNotificationsPosition() const;
    void setDesktopNotificationsPosition(const std::string& position);
    std::string overlayNotificationsPosition() const;
    void setOverlayNotificationsPosition(const std::string& position);
    unsigned int notifSoundVolume() const;
    // Clamped to 100.
    void setNotifSoundVolume(unsigned char volume);

    // Values kept per account.
    fundamentals::Optional<std::string> subscriptionVisibility(const unsigned long long& userId);
    // Replaces the stored object; members that are no valid external platform are dropped.
    void setSubscriptionVisibility(const unsigned long long& userId, const std::string& json);
    fundamentals::Optional<std::string> userPresence(const unsigned long long& userId);
    void setUserPresence(const unsigned long long& userId, const std::string& value);

    // How many installs of the product in a row failed by the network, for the bound of their
    // tries ("installNetworkFailures_<product id>" in the per-user file); 0 when none is stored.
    unsigned int installNetworkFailures(const std::string& productId);
    // Stores the count; 0 removes it.
    void setInstallNetworkFailures(const std::string& productId, unsigned int count);
    // The start of the client that counted the last of them ("installNetworkFailureStart_<product
    // id>"), so that a start counts once however often it tries; empty when none is stored.
    std::string installNetworkFailureStart(const std::string& productId);
    // Stores it; empty removes it.
    void setInstallNetworkFailureStart(const std::string& productId, const std::string& start);

    // Per-platform closing of other platforms' clients after their games quit.
    std::string closeExternalClientAfterGameIsQuit() const;
    bool shouldCloseExternalClientAfterGameIsQuit(const fundamentals::SupportedPlatform& platform) const;
    void setCloseExternalClientAfterGameIsQuit(const std::string& json);

    // Window behaviours; an unknown stored text gives the default with a warning.
    WhenClosingMainWindow whenClosingMainWindow() const;
    void setWhenClosingMainWindow(WhenClosingMainWindow value);
    WhenLaunchingGame whenLaunchingGame() const;
    void setWhenLaunchingGame(WhenLaunchingGame value);
    WhenMinimizingMainWindow whenMinimizingMainWindow() const;
    void setWhenMinimizingMainWindow(WhenMinimizingMainWindow value);

private:
    friend class fundamentals::Singleton<Preferences>;
    Preferences();

    std::unique_ptr<internals::PreferencesState> m_state;
};

// Rewrites a stored main-window position that older clients kept unsigned as "no position"; takes no
// lock (its callers hold the per-user lock) and leaves the cached values alone.
void makeMainWindowPositionSignedInt();

namespace provider {
// The client language of the process-wide preferences.
fundamentals::language::Language clientLanguage();
}  // namespace provider

}  // namespace tolvan::preferences

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::preferences::Preferences, std::mutex>;
