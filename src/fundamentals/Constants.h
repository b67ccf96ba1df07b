#pragma once

#include "fundamentals/ProductId.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Names of files, folders, executables and services, keys of the data handed to the pages and a few
// defaults shared by many components, spelt in one place. The text constants are made before the
// main function runs and never change; the folders among them are computed at that moment from the
// standard folders of the environment. All are defined in one unit, in dependency order.
namespace tolvan::fundamentals::constants {

extern const std::wstring applicationName;
// The file name of the client's executable, by which other programs find a running client.
extern const std::string clientExecutable;
extern const std::string clientBundleName;
extern const std::string updaterExecutable;
extern const std::string clientServiceExecutable;
extern const std::string clientServiceName;
extern const std::string operatingSystemType;
extern const std::string downloadingFileSuffix;
extern const std::string redistDownloadDirectory;
extern const std::string supportDownloadDirectory;
extern const std::string minimanifestV1FilenamePattern;
extern const std::string minimanifestV2FilenamePattern;
extern const std::string buildIdFilenamePattern;
extern const std::string configurationFileName;
extern const std::string commServiceConfigFileName;
extern const std::string changelogDirectoryName;
extern const std::string scriptInterpreterName;
extern const std::string clientETagsDbFilenameSuffix;
extern const std::string updaterETagsDbFilenameSuffix;
// Named arguments `platform` and `pluginId`.
extern const std::string pluginLogFilenameFormat;
extern const std::string applicationIdMain;
extern const std::string jumpListIconExtension;
// The default game library folder: ~/Games.
extern const std::string defaultLibraryPath;
// The fixed runtime folder of the client's instance lock, $XDG_RUNTIME_DIR/qovcorp-tolvan; empty
// without XDG_RUNTIME_DIR (the lock's holder then makes a private folder of its own, see
// client_application/RuntimeFolder.h). Whoever takes a lock creates the folder 0700 and checks it
// is ours. The other programs' single-instance locks lie in it, or in the user's data folder.
extern const std::string singleInstanceRuntimeFolder;
extern const std::string clientUpdaterSingleInstanceMutexName;
extern const std::string clientServiceSingleInstanceMutexName;
extern const std::string desktopNotificationsSingleInstanceMutexName;
extern const std::string defaultUpdateChannel;
extern const std::string previewUpdateChannel;
inline constexpr std::chrono::system_clock::time_point defaultLastErrorAt{};

// Bundle identifiers.
inline constexpr std::string_view clientIdentifier = "com.qov.tolvan";
// The client's icon in its resource folder (<prefix>/share/tolvan): what its desktop entry and its
// desktop notifications show. The desktop entry is named by the client's identifier.
inline constexpr std::string_view clientIconResource = "icons/tolvan-256.png";
inline constexpr std::string_view autoLauncherIdentifier = "com.qov.tolvan.autoLauncher";
inline constexpr std::string_view updaterIdentifier = "com.qov.tolvan.updater";
inline constexpr std::string_view commServiceIdentifier = "com.qov.tolvan.commservice";
inline constexpr std::string_view clientServiceIdentifier = "com.qov.tolvan.ClientService";

// Self-updater strategies.
extern const std::string updaterStrategyNormal;
extern const std::string updaterStrategyPrefetch;
extern const std::string updaterStrategyBackgroundPrefetch;
extern const std::string updaterStrategyDisplayError;
extern const std::string updaterStrategyBackgroundNormal;
extern const std::string updaterStrategyReady;
extern const std::string updaterStrategyRollback;
extern const std::string updaterStrategyMove;
extern const std::string updaterStrategyAbandon;

// Start-up pages.
extern const std::string startupPageDiscover;
extern const std::string startupPageRecent;
extern const std::string startupPageStore;
extern const std::string startupPageLibrary;
extern const std::string startupPageGameView;
extern const std::string startupPageContinuePreviousSession;
extern const std::string startupPageDownloads;

// Folders and files computed at start-up.
extern const std::string rootPath;
extern const std::string userRootPath;
extern const std::string pluginsUserRootPath;
extern const std::string defaultScreenshotsPath;
extern const std::string globalConfigurationFilePath;
extern const std::string environmentFilePath;
extern const std::string userConfigurationDirectoryPath;
extern const std::string userConfigurationFilePath;
extern const std::string defaultJumpListCacheRootDirectoryPath;
extern const std::string defaultSupportPath;
extern const std::string defaultStoragePath;
extern const std::string defaultTolvanDownloadsPath;
extern const std::string defaultDependenciesSecurePath;
extern const std::string tolvanChangelogBasePath;
extern const std::string tolvanLockFilesPath;

inline constexpr std::chrono::milliseconds defaultPeriodicCheckDelay{15000};
inline constexpr std::chrono::seconds defaultRemoteConfigSyncInterval{3600};
// The one product for which the backend-events component reports events.
extern const ProductId dravoId;

// Megabytes at which a log file is rotated.
inline constexpr int defaultLogFileSize = 5;

namespace content_system {
inline constexpr int latestFormatGeneration = 2;
}  // namespace content_system

namespace default_preferences {
extern const std::string defaultStartingPage;
extern const std::string defaultDesktopNotificationsPosition;
}  // namespace default_preferences

namespace ui {
extern const std::string closeWindowCommand;
extern const std::string maximizeWindowCommand;
extern const std::string minimizeWindowCommand;
extern const std::string restoreWindowCommand;
}  // namespace ui

namespace renderer {
extern const std::string registerCallbackWithNative;
extern const std::string sendToClient;
extern const std::string tolvanLog;
extern const std::string onDomReady;
extern const std::string initialOwnedGamesKey;
extern const std::string initialSubscribedGamesKey;
extern const std::string initialInstalledGamesKey;
extern const std::string friendsRecentPlaySessionsKey;
extern const std::string loginTypeKey;
extern const std::string brandedGameKey;
extern const std::string clientInstanceIdKey;
extern const std::string loginVisitIdKey;
extern const std::string connectedPlatformsKey;
}  // namespace renderer

namespace log_file_names {
extern const std::string clientInitializationName;
extern const std::string updaterStemName;
extern const std::string vs2015RedistName;
}  // namespace log_file_names

namespace environment {
// The client's credentials at the sign-in service. They are deployment settings shipped beside the
// client ("client.json" in its resources folder), read once on first use and never logged. Throw a
// TracedError when that file is missing or malformed.
const std::string& tolvanClientClientId();
const std::string& tolvanClientClientSecret();
}  // namespace environment

namespace self_update {
// "<component>/<number>/<element>/files-osx.json": the relative path of a component's file list.
std::string componentFilesFilename(const std::string& component, const std::string& element, std::int32_t number);
}  // namespace self_update

}  // namespace tolvan::fundamentals::constants
