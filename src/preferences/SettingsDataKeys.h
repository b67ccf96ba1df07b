#pragma once

#include <string>

// The field names of the settings data exchanged with the pages and reported in settings metrics.
// Each is also the storage key of its setting, except: "languageCode", "sendBugReports",
// "publicBetaEnabled", "launchOnStartup" and "defaultInstallPath" (stored as "language",
// "disallowProblemReports" holding the inverse, "previewBuildsEnabled", the login item and
// "libraryPath"); "desktop" and "overlay" (the notification locations, appended with "_" to each
// notification key); "subscriptionVisibility" and "userPresence" (stored per user as "{key}_{id}").
namespace tolvan::preferences::settings_data_keys {

inline const std::string languageCodeKey = "languageCode";
inline const std::string sendBugReportsKey = "sendBugReports";
inline const std::string publicBetaEnabledKey = "publicBetaEnabled";
inline const std::string runAtStartupKey = "launchOnStartup";
inline const std::string keepLoggedInKey = "keepLoggedIn";
inline const std::string startingPageKey = "startingPage";
inline const std::string featureAutoUpdateGamesKey = "featureAutoUpdateGames";
inline const std::string featureCloudSavesKey = "featureCloudSaves";
inline const std::string featureAchievementsKey = "featureAchievements";
inline const std::string featureGameTimeTrackingKey = "featureGameTimeTracking";
inline const std::string featureOverlayKey = "featureOverlay";
inline const std::string preferredGameLanguageCodeKey = "preferredGameLanguageCode";
inline const std::string defaultInstallPathKey = "defaultInstallPath";
inline const std::string createShortcutOnDesktopKey = "createShortcutOnDesktop";
inline const std::string limitBandwidthKey = "limitBandwidth";
inline const std::string bandwidthLimitValueKey = "bandwidthLimitValue";
inline const std::string bandwidthLimitScheduleStopKey = "bandwidthLimitScheduleStop";
inline const std::string bandwidthLimitScheduleStartKey = "bandwidthLimitScheduleStart";
inline const std::string pauseDownloadsWhenPlayingKey = "pauseDownloadsWhenPlaying";
inline const std::string scheduleBandwidthLimitKey = "scheduleBandwidthLimit";
inline const std::string notifChatMessageKey = "notifChatMessage";
inline const std::string notifFriendInviteKey = "notifFriendInvite";
inline const std::string notifGameInviteKey = "notifGameInvite";
inline const std::string notifFriendOnlineKey = "notifFriendOnline";
inline const std::string notifFriendStartsGameKey = "notifFriendStartsGame";
inline const std::string notifDownloadStatusKey = "notifDownloadStatus";
inline const std::string notifWishlistKey = "notifWishlist";
inline const std::string notifAnnouncementKey = "notifAnnouncement";
inline const std::string notifSoundChatMessageKey = "notifSoundChatMessage";
inline const std::string notifSoundFriendInviteKey = "notifSoundFriendInvite";
inline const std::string notifSoundGameInviteKey = "notifSoundGameInvite";
inline const std::string notifSoundFriendOnlineKey = "notifSoundFriendOnline";
inline const std::string notifSoundFriendStartsGameKey = "notifSoundFriendStartsGame";
inline const std::string notifSoundDownloadStatusKey = "notifSoundDownloadStatus";
inline const std::string notifSoundVolumeKey = "notifSoundVolume";
inline const std::string notifSoundWishlistKey = "notifSoundWishlist";
inline const std::string notifSoundAnnouncementKey = "notifSoundAnnouncement";
inline const std::string overlaySuppressOtherGameInvitesKey = "overlaySuppressOtherGameInvites";
inline const std::string desktopNotificationsPositionKey = "desktopNotificationsPosition";
inline const std::string overlayNotificationsPositionKey = "overlayNotificationsPosition";
inline const std::string desktopKey = "desktop";
inline const std::string overlayKey = "overlay";
inline const std::string extrasDirectoryPathKey = "extrasPath";
inline const std::string skinIdKey = "skinId";
inline const std::string closeExternalClientAfterGameIsQuitKey = "closeExternalClientAfterGameIsQuit";
inline const std::string showFriendsSidebarKey = "showFriendsSidebar";
inline const std::string storeKey = "store";
inline const std::string tolvan2_0BetaEnabledKey = "2.0BetaEnabled";
inline const std::string subscriptionVisibilityKey = "subscriptionVisibility";
inline const std::string userPresenceKey = "userPresence";
inline const std::string temporaryUpdatePathKey = "temporaryUpdatePath";
inline const std::string whenClosingMainWindowKey = "whenClosingMainWindow";
inline const std::string whenLaunchingGameKey = "whenLaunchingGame";
inline const std::string whenMinimizingMainWindowKey = "whenMinimizingMainWindow";

}  // namespace tolvan::preferences::settings_data_keys
