#include "service_library/CommServiceController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"
#include "service_library/internals/ProcFileSystem.h"

namespace tolvan::service_library {
namespace {

bool itemExists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string lastComponent(const std::string& path)
{
    const auto separator = path.rfind('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// An empty marker readable by the service of any user; never writable by others, never through a
// link that someone placed at its path.
bool createMarker(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return errno == EEXIST;  // made by someone else in the meantime: the request stands
    }
    const bool modeSet = ::fchmod(descriptor, 0644) == 0;  // independent of the umask
    ::close(descriptor);
    return modeSet;
}

}  // namespace

CommServiceController::CommServiceController() : name("CommServiceController") {}

std::string CommServiceController::markerPath()
{
    return ApplicationEnvironment::GetApplicationSupportRootPath() + "/" + std::string(COMM_SERVICE_EXECUTABLE) +
           ".txt";
}

std::string CommServiceController::executablePath()
{
    return ApplicationEnvironment::GetRedistributablePackagePath() + "/" + std::string(COMM_SERVICE_EXECUTABLE);
}

bool CommServiceController::startAsync()
{
    const std::string marker = markerPath();
    Logger::Info("Requesting service to start - creating file {}", marker);
    if (itemExists(marker)) {
        if (::utimensat(AT_FDCWD, marker.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0) {
            Logger::Warning("Failed to modify file's modification date");
        }
        return true;
    }
    if (!createMarker(marker)) {
        Logger::Warning("Failed to start service");
        return false;
    }
    return true;
}

void CommServiceController::stopAsync()
{
    Logger::Info("Requesting service to stop");
    const std::string marker = markerPath();
    if (itemExists(marker) && ::unlink(marker.c_str()) != 0) {
        Logger::Warning("Failed to remove file {}", std::strerror(errno));
    }
}

bool CommServiceController::isRunning()
{
    namespace proc = internals::proc_file_system;
    for (const auto pid : proc::listProcessIds()) {
        std::string path;
        try {
            path = proc::readExecutablePath(pid);
        } catch (const std::system_error&) {
            continue;  // ended meanwhile, or not ours to inspect: no match
        }
        if (path.empty() || lastComponent(path) != COMM_SERVICE_EXECUTABLE) {
            continue;
        }
        if (!itemExists(markerPath())) {
            Logger::Warning(
                "TolvanCommunication.txt file doesn't exist and Communication Service is running with pid {}.", pid);
        }
        return true;
    }
    return false;
}

bool CommServiceController::install(const std::string&)
{
    Logger::Error("tolvan::service_library::ServiceController::install() is not implemented on this platform");
    return false;
}

bool CommServiceController::isInstalled() const
{
    const std::string path = executablePath();
    if (itemExists(path)) {
        return true;
    }
    // Expected where the platform has no communication service: the client runs without it.
    Logger::Warning("{} is not installed, should be at path {}!", COMM_SERVICE_EXECUTABLE, path);
    return false;
}

bool CommServiceController::deleteService()
{
    Logger::Error("tolvan::service_library::ServiceController::deleteService() is not implemented on this platform.");
    return false;
}

}  // namespace tolvan::service_library
