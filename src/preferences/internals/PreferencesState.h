/*
 * Fixes how each family of settings is cached and stored, and gathers the settings into one state
 * object. The aliases bind a value type to a cache policy, a storage policy and a backend; the
 * group structs are built from them. PreferencesState then pairs the groups with separate mutexes,
 * so that work on one group need not wait for another. Code that touches a group has to hold the
 * mutex declared ahead of it.
 */
#pragma once

#include "preferences/CachePolicies.h"
#include "preferences/PreferenceFile.h"
#include "preferences/PreferenceImpl.h"
#include "preferences/Preferences.h"
#include "preferences/RunAtStartup.h"
#include "preferences/Setting.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

// The settings the preferences object owns, grouped by their locks. Private to the preferences code.
namespace tolvan::preferences::internals {

// The storage policy appears twice, once for the setting and once for its backend; both must name
// the same policy when an alias is changed or added.
template <typename T>
using UserSetting = Setting<T, AlwaysCachePolicy, LocalStoragePolicy, PreferenceFile<T, LocalStoragePolicy>>;
template <typename T>
using SystemSetting = Setting<T, AlwaysCachePolicy, SystemStoragePolicy, PreferenceFile<T, SystemStoragePolicy>>;
template <typename T>
using DevSetting = Setting<T, AlwaysCachePolicy, DevStoragePolicy, PreferenceFile<T, DevStoragePolicy>>;
// Self-update and startup settings take NeverCachePolicy, unlike the file-backed aliases above,
// and use PreferenceImpl as their backend.
template <typename T>
using SelfUpdateSetting =
    Setting<T, NeverCachePolicy, SelfUpdateStoragePolicy, PreferenceImpl<T, SelfUpdateStoragePolicy>>;
using StartupSetting =
    Setting<RunAtStartup, NeverCachePolicy, StartupStoragePolicy, PreferenceImpl<RunAtStartup, StartupStoragePolicy>>;
template <typename T>
using LegacyUserSetting =
    Setting<T, AlwaysCachePolicy, legacy::UserStoragePolicy, PreferenceImpl<T, legacy::UserStoragePolicy>>;

// The sixteen notification switches, each once per location.
enum class NotificationKind : std::size_t {
    // The numeric values take part in the index of the notifications vector, so reordering or
    // inserting here shifts which setting an index reaches. The eight sound switches repeat the
    // order of the eight before them: Wishlist is 6 and SoundWishlist is 14.
    ChatMessage,
    FriendInvite,
    GameInvite,
    FriendOnline,
    FriendStartsGame,
    DownloadStatus,
    Wishlist,
    Announcement,
    SoundChatMessage,
    SoundFriendInvite,
    SoundGameInvite,
    SoundFriendOnline,
    SoundFriendStartsGame,
    SoundDownloadStatus,
    SoundWishlist,
    SoundAnnouncement,
};
// Has to be raised together with the enumerators, as nothing here ties the two. With two locations
// per kind, 16 kinds take 32 places.
inline constexpr std::size_t notificationKindCount = 16;

struct PerUserSettings {
    PerUserSettings();

    UserSetting<bool> problemReportsDisallowed;
    UserSetting<bool> featureAutoUpdateGames;
    UserSetting<bool> featureCloudSaves;
    UserSetting<bool> featureAchievements;
    UserSetting<bool> featureGameTimeTracking;
    UserSetting<bool> featureOverlay;
    UserSetting<bool> showedTrayBubble;
    UserSetting<bool> overlaySuppressOtherGameInvites;
    UserSetting<bool> createShortcutOnDesktop;
    UserSetting<bool> keepLoggedIn;
    UserSetting<bool> showFriendsSidebar;
    UserSetting<bool> limitBandwidth;
    UserSetting<unsigned int> bandwidthLimitValue;
    UserSetting<bool> pauseDownloadsWhenPlaying;
    UserSetting<bool> scheduleBandwidthLimit;
    UserSetting<std::string> bandwidthLimitScheduleStart;
    UserSetting<std::string> bandwidthLimitScheduleStop;
    UserSetting<std::string> skinId;
    UserSetting<std::string> store;
    UserSetting<std::string> startingPage;
    UserSetting<int> windowX;
    UserSetting<int> windowY;
    UserSetting<unsigned int> windowWidth;
    UserSetting<unsigned int> windowHeight;
    UserSetting<bool> windowMaximized;
    UserSetting<std::string> launchParams;
    UserSetting<std::string> username;
    UserSetting<std::string> userId;
    UserSetting<std::string> language;
    UserSetting<std::string> preferredGameLanguageCode;
    UserSetting<std::string> extrasPath;
    UserSetting<std::string> campaignParamsForLogIn;
    UserSetting<std::string> gamesDbNoCacheParam;
    UserSetting<std::string> desktopNotificationsPosition;
    UserSetting<std::string> overlayNotificationsPosition;
    UserSetting<unsigned int> notifSoundVolume;
    UserSetting<std::string> closeExternalClientAfterGameIsQuit;
    UserSetting<std::string> whenClosingMainWindow;
    UserSetting<std::string> whenLaunchingGame;
    UserSetting<std::string> whenMinimizingMainWindow;
    // Index: kind * 2 + location (0 desktop, 1 overlay).
    std::vector<UserSetting<bool>> notifications;

    // Unlike the fixed members above, the settings in these maps are found by a key known only at
    // run time. A lookup with operator[] would insert a missing entry, so find is the way to ask
    // without adding one.
    std::map<unsigned long long, UserSetting<std::string>> subscriptionVisibility;
    std::map<unsigned long long, UserSetting<std::string>> userPresence;
    // By product id.
    std::map<std::string, UserSetting<unsigned int>> installNetworkFailures;
    std::map<std::string, UserSetting<std::string>> installNetworkFailureStarts;
};

struct SystemSettings {
    SystemSettings();

    SystemSetting<bool> publicBetasEnabled;
    SystemSetting<bool> tolvan2_0BetaEnabled;
    SystemSetting<std::string> libraryPath;
    SystemSetting<std::string> storagePath;
    SystemSetting<std::string> supportPath;
    SystemSetting<std::string> temporaryUpdatePath;
    SystemSetting<unsigned long long> lastUpdateCheckTimestamp;
    SystemSetting<std::string> installationSource;
};

// The three maps are separate, so a key present in one need not be present in the others.
struct SelfUpdateSettings {
    std::map<std::string, SelfUpdateSetting<SelfUpdateMountpointSetting>> mountpoints;
    std::map<std::string, SelfUpdateSetting<UpdateFiles>> files;
    std::map<std::string, SelfUpdateSetting<UpdateSymlinks>> symlinks;
};

// Removes the stored value when there is one and forgets the cached value; clearing a value that
// was never stored is done, not an error.
template <typename S>
void removeIfStored(S& setting)
{
    // The cached value is dropped on this path as well, or a later read could still answer with a
    // value that has no stored counterpart.
    if (setting.backend.has(setting.key)) {
        setting.removeStored();
    } else {
        setting.forgetCachedValue();
    }
}

struct PreferencesState {
    PreferencesState();
    // Defined out of line because destroying the developer pointer needs the complete DevSettings
    // type, which code that includes this header then need not have.
    ~PreferencesState();

    // The mutexes are mutable so that reads through a const state can lock them too.
    mutable std::mutex userMutex;
    PerUserSettings user;
    // Guards runAtStartup and also loginItemDefaultPending at the end of the struct, which lies
    // apart from its lock.
    mutable std::mutex registryMutex;
    StartupSetting runAtStartup;
    mutable std::mutex selfUpdateMutex;
    SelfUpdateSettings selfUpdate;
    mutable std::mutex systemMutex;
    SystemSettings system;
    // A shared mutex lets several readers of the developer settings proceed together, while a
    // writer has them alone.
    mutable std::shared_mutex developerMutex;
    // Null until developer settings are put here, so test it under the lock before following it.
    std::unique_ptr<Preferences::DevSettings> developer;
    // Set by the first successful initialisation.
    bool initialized = false;
    // The per-user defaults were restored without switching the login item on; under the registry
    // lock.
    bool loginItemDefaultPending = false;
};

}  // namespace tolvan::preferences::internals
