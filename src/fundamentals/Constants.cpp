#include "fundamentals/Constants.h"

#include "fundamentals/ClientCredentials.h"
#include "fundamentals/PathAlgorithms.h"
#include "service_library/ApplicationEnvironment.h"

#include <fmt/format.h>

#include <cstdlib>

// Every constant of this namespace that another one is computed from is defined above it: within
// one unit, static initialisation runs in order of definition.
namespace tolvan::fundamentals::constants {

namespace {

// Empty without XDG_RUNTIME_DIR: no fixed name in a folder that other users can write is ever used;
// the holder of the instance lock makes a folder of its own there instead.
std::string userRuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return path_algorithms::appendPath(runtime, "qovcorp-tolvan");
    }
    return {};
}

// The folder of the other programs' single-instance locks: the runtime folder, else the user's own
// data folder.
std::string userLockFolder(const std::string& runtimeFolder)
{
    return runtimeFolder.empty() ? ApplicationEnvironment::GetApplicationSupportUserRootPath() : runtimeFolder;
}

}  // namespace

const std::wstring applicationName = L"QOV Tolvan";
const std::string clientExecutable = "tolvan-client";
const std::string clientBundleName = "QOV Tolvan.app";
const std::string updaterExecutable = "TolvanUpdater.app";
const std::string clientServiceExecutable = "com.qov.tolvan.ClientService";
const std::string clientServiceName = "com.qov.tolvan.ClientService";
const std::string operatingSystemType = "osx";
const std::string downloadingFileSuffix = ".download";
const std::string redistDownloadDirectory = "__redist";
const std::string supportDownloadDirectory = "__support";
const std::string minimanifestV1FilenamePattern = ".qovgame-*.info";
const std::string minimanifestV2FilenamePattern = "qovgame-*.info";
const std::string buildIdFilenamePattern = "qovgame-*.id";
const std::string commServiceConfigFileName = "communication_config.json";
const std::string scriptInterpreterName = "ISI";
const std::string clientETagsDbFilenameSuffix = "";
const std::string updaterETagsDbFilenameSuffix = "updater";
const std::string pluginLogFilenameFormat = "plugin-{platform}-{pluginId}.log";
const std::string applicationIdMain = "QovCom.TolvanClient.Main";
const std::string jumpListIconExtension = "";
const std::string singleInstanceRuntimeFolder = userRuntimeFolder();
const std::string clientUpdaterSingleInstanceMutexName =
    path_algorithms::appendPath(userLockFolder(singleInstanceRuntimeFolder), "TLVN_UPDTR");
const std::string clientServiceSingleInstanceMutexName =
    path_algorithms::appendPath(userLockFolder(singleInstanceRuntimeFolder), "TLVN_CLNTS");
const std::string desktopNotificationsSingleInstanceMutexName =
    path_algorithms::appendPath(userLockFolder(singleInstanceRuntimeFolder), "TLVN_NOTIF");
const std::string defaultUpdateChannel = "master";
const std::string previewUpdateChannel = "preview";

const std::string updaterStrategyNormal = "Normal";
const std::string updaterStrategyPrefetch = "Prefetch";
const std::string updaterStrategyBackgroundPrefetch = "BackgroundPrefetch";
const std::string updaterStrategyDisplayError = "DisplayError";
const std::string updaterStrategyBackgroundNormal = "BackgroundNormal";
const std::string updaterStrategyReady = "Ready";
const std::string updaterStrategyRollback = "Rollback";
const std::string updaterStrategyMove = "Move";
const std::string updaterStrategyAbandon = "Abandon";

const std::string startupPageDiscover = "discover_view";
const std::string startupPageRecent = "recent_view";
const std::string startupPageStore = "store";
const std::string startupPageLibrary = "library";
const std::string startupPageGameView = "game_view";
const std::string startupPageContinuePreviousSession = "previous_session";
const std::string startupPageDownloads = "downloads";

const ProductId dravoId{std::uint64_t{1207664663}};

namespace default_preferences {
const std::string defaultStartingPage = "discover_view";
const std::string defaultDesktopNotificationsPosition = "top_right";
}  // namespace default_preferences

namespace ui {
const std::string closeWindowCommand = "close";
const std::string maximizeWindowCommand = "maximize";
const std::string minimizeWindowCommand = "minimize";
const std::string restoreWindowCommand = "restore";
}  // namespace ui

namespace renderer {
const std::string registerCallbackWithNative = "registerCallbackWithNative";
const std::string sendToClient = "sendToClient";
const std::string tolvanLog = "tolvanlog";
const std::string onDomReady = "OnDomReady";
const std::string initialOwnedGamesKey = "ownedGameReleaseKeys";
const std::string initialSubscribedGamesKey = "subscribedGameReleaseKeys";
const std::string initialInstalledGamesKey = "installedGameReleaseKeys";
const std::string friendsRecentPlaySessionsKey = "friendsRecentPlaySessions";
const std::string loginTypeKey = "loginType";
const std::string brandedGameKey = "brandedGame";
const std::string clientInstanceIdKey = "clientInstanceId";
const std::string loginVisitIdKey = "visitId";
const std::string connectedPlatformsKey = "connectedPlatformsKey";
}  // namespace renderer

namespace log_file_names {
const std::string clientInitializationName = "TolvanInitialization";
const std::string updaterStemName = "TolvanUpdater";
const std::string vs2015RedistName = "vs2015-redist-x64";
}  // namespace log_file_names

namespace environment {

namespace {

const ClientCredentials& shippedCredentials()
{
    static const ClientCredentials credentials = ClientCredentials::readFrom(
        path_algorithms::appendPath(ApplicationEnvironment::GetResourceDirectoryPath(), ClientCredentials::fileName));
    return credentials;
}

}  // namespace

const std::string& tolvanClientClientId()
{
    return shippedCredentials().clientId;
}

const std::string& tolvanClientClientSecret()
{
    return shippedCredentials().clientSecret;
}

}  // namespace environment

namespace self_update {

std::string componentFilesFilename(const std::string& component, const std::string& element, std::int32_t number)
{
    return fmt::format("{}/{}/{}/files-osx.json", component, number, element);
}

}  // namespace self_update

}  // namespace tolvan::fundamentals::constants
