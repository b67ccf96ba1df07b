#include "service_library/ApplicationEnvironment.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

constexpr const char* makerFolder = "/Qovcorp";
constexpr const char* productFolder = "/Tolvan";
// The machine-wide product folder sits below the per-user data folder: a folder shared by all users
// would let one user plant files (logs, settings, packages) that another user's client trusts.
constexpr const char* sharedFolder = "/Shared";
constexpr std::size_t executablePathBufferSize = 1024;

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// An environment variable naming a folder; empty when it is unset, empty or not absolute (relative
// XDG folders are to be ignored).
std::string folderFromEnvironment(const char* variable)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return withoutTrailingSlashes(value);
}

std::string homeFromPasswordDatabase()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return withoutTrailingSlashes(result->pw_dir);
    }
    return "/";
}

std::string readExecutablePath()
{
    char buffer[executablePathBufferSize];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(buffer)) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string joined(const std::string& folder, const char* relative)
{
    return folder == "/" ? std::string(relative) : folder + relative;
}

// Everything read from the environment, taken once per process.
struct StandardFolders {
    std::string home;
    std::string dataHome;
    std::string documents;
    std::string executable;

    StandardFolders()
    {
        home = folderFromEnvironment("HOME");
        if (home.empty()) {
            home = homeFromPasswordDatabase();
        }
        dataHome = folderFromEnvironment("XDG_DATA_HOME");
        if (dataHome.empty()) {
            dataHome = joined(home, "/.local/share");
        }
        documents = folderFromEnvironment("XDG_DOCUMENTS_DIR");
        if (documents.empty()) {
            documents = joined(home, "/Documents");
        }
        executable = readExecutablePath();
    }
};

const StandardFolders& folders()
{
    static const StandardFolders instance;
    return instance;
}

}  // namespace

std::string ApplicationEnvironment::GetQovSupportRootPath()
{
    return joined(folders().dataHome, makerFolder);
}

std::string ApplicationEnvironment::GetApplicationSupportRootPath()
{
    return GetQovSupportRootPath() + productFolder + sharedFolder;
}

std::string ApplicationEnvironment::GetGlobalSupportPackagePath()
{
    return GetApplicationSupportRootPath();
}

std::string ApplicationEnvironment::GetLogsPath()
{
    return GetApplicationSupportRootPath() + "/Logs";
}

std::string ApplicationEnvironment::GetWebcachePath()
{
    return GetApplicationSupportRootPath() + "/WebCache";
}

std::string ApplicationEnvironment::GetIconCachePath()
{
    return GetApplicationSupportRootPath() + "/IconsCache";
}

std::string ApplicationEnvironment::GetCrashDumpPath()
{
    return GetApplicationSupportRootPath() + "/CrashDumps";
}

std::string ApplicationEnvironment::GetRedistributablePackagePath()
{
    return GetApplicationSupportRootPath() + "/redists";
}

std::string ApplicationEnvironment::GetGlobalRedistributablePackagePath()
{
    return GetRedistributablePackagePath();
}

std::string ApplicationEnvironment::GetQovSupportUserRootPath()
{
    return joined(folders().dataHome, makerFolder);
}

std::string ApplicationEnvironment::GetApplicationSupportUserRootPath()
{
    return GetQovSupportUserRootPath() + productFolder;
}

std::string ApplicationEnvironment::GetUserDataRootPath()
{
    return joined(folders().documents, "/QOV Tolvan");
}

std::string ApplicationEnvironment::appDataLocal()
{
    return folders().dataHome;
}

std::string ApplicationEnvironment::homePath()
{
    return folders().home;
}

std::string ApplicationEnvironment::documentsPath()
{
    return folders().documents;
}

std::string ApplicationEnvironment::libraryAppSupportPath()
{
    return folders().dataHome;
}

std::string ApplicationEnvironment::GetExecutableDirectoryPath()
{
    return parentOf(folders().executable);
}

std::string ApplicationEnvironment::GetResourceDirectoryPath()
{
    const std::string executableFolder = GetExecutableDirectoryPath();
    if (executableFolder.empty()) {
        return {};
    }
    return joined(parentOf(executableFolder), "/share/tolvan");
}

std::string ApplicationEnvironment::GetExecutablePath()
{
    return folders().executable;
}

std::string ApplicationEnvironment::gamesPath()
{
    throw std::logic_error("The games directory path look-up is not supported on this platform.");
}

std::string ApplicationEnvironment::appDataRoaming()
{
    throw std::logic_error("The application data roaming directory path look-up is not supported on this platform.");
}

std::string ApplicationEnvironment::appDataLocalLow()
{
    throw std::logic_error("The application data local low directory path look-up is not supported on this platform.");
}
