#include "fundamentals/Constants.h"

#include "fundamentals/PathAlgorithms.h"
#include "service_library/ApplicationEnvironment.h"

#include <cstdlib>

// The constants computed from the standard folders. Computing them reads the folders, which a
// process reads once, so they live apart from the other constants: a program that uses none of them
// (a test that points the folders elsewhere first) does not link this unit and reads nothing while it
// loads. Every constant that another one is computed from is defined above it: within one unit,
// static initialisation runs in order of definition.
namespace tolvan::fundamentals::constants {

namespace {

// An absolute folder named by an environment variable, or the fallback.
std::string folderFromEnvironment(const char* variable, const std::string& fallback)
{
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] == '/' ? std::string(value) : fallback;
}

}  // namespace

const std::string configurationFileName = "config.json";
const std::string changelogDirectoryName = "changelogs";
const std::string defaultLibraryPath = path_algorithms::appendPath(ApplicationEnvironment::homePath(), "Games");

const std::string rootPath = ApplicationEnvironment::GetApplicationSupportRootPath();
const std::string userRootPath = ApplicationEnvironment::GetApplicationSupportUserRootPath();
const std::string pluginsUserRootPath = path_algorithms::appendPath(userRootPath, "plugins");
const std::string defaultScreenshotsPath =
    path_algorithms::appendPath(ApplicationEnvironment::GetUserDataRootPath(), "Screenshots");
const std::string globalConfigurationFilePath = path_algorithms::appendPath(rootPath, configurationFileName);
const std::string environmentFilePath = path_algorithms::appendPath(rootPath, "environment.json");
const std::string userConfigurationDirectoryPath = path_algorithms::appendPath(userRootPath, "Configuration");
const std::string userConfigurationFilePath =
    path_algorithms::appendPath(userConfigurationDirectoryPath, configurationFileName);
const std::string defaultJumpListCacheRootDirectoryPath = path_algorithms::appendPath(rootPath, "jump-list-cache");
const std::string defaultSupportPath = path_algorithms::appendPath(rootPath, "Support");
const std::string defaultStoragePath = path_algorithms::appendPath(rootPath, "Storage");
const std::string defaultTolvanDownloadsPath = folderFromEnvironment(
    "XDG_DOWNLOAD_DIR", path_algorithms::appendPath(ApplicationEnvironment::homePath(), "Downloads"));
const std::string defaultDependenciesSecurePath = defaultTolvanDownloadsPath;
const std::string tolvanChangelogBasePath =
    path_algorithms::appendPath(ApplicationEnvironment::GetApplicationSupportRootPath(), changelogDirectoryName);
const std::string tolvanLockFilesPath =
    path_algorithms::appendPath(ApplicationEnvironment::GetGlobalSupportPackagePath(), "lock-files");

}  // namespace tolvan::fundamentals::constants
