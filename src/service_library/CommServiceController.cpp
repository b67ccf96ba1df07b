#include "service_library/CommServiceController.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fundamentals/ChildEnvironment.h"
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

// The folder of the user's data that a process started with, where it finds its marker, read as
// this client reads its own (the first of a name counts, as for getenv):
//   its XDG_DATA_HOME is absolute        -> that folder
//   else its HOME is absolute            -> .local/share below it
//   anything else (unset, relative, an empty environment) -> none: the process is not known to
//                                           serve this client's marker, and is never taken for its
// An environment that cannot be read (another user's, or one that dropped its privileges) throws.
std::optional<std::string> dataFolderOfProcess(internals::proc_file_system::Pid pid)
{
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    for (const std::string& entry : internals::proc_file_system::readEnvironment(pid)) {
        if (!dataHome && entry.starts_with("XDG_DATA_HOME=")) {
            dataHome = entry.substr(std::strlen("XDG_DATA_HOME="));
        } else if (!home && entry.starts_with("HOME=")) {
            home = entry.substr(std::strlen("HOME="));
        }
    }
    if (dataHome && dataHome->starts_with('/')) {
        return dataHome;
    }
    if (home && home->starts_with('/')) {
        return *home + "/.local/share";
    }
    return std::nullopt;
}

// Whether two folders are one as the kernel resolves them (links, "..", a trailing slash); not when
// either cannot be resolved.
bool sameFolder(const std::string& first, const std::string& second)
{
    std::error_code error;
    const auto resolvedFirst = std::filesystem::weakly_canonical(first, error);
    if (error) {
        return false;
    }
    const auto resolvedSecond = std::filesystem::weakly_canonical(second, error);
    return !error && resolvedFirst == resolvedSecond;
}

}  // namespace

CommServiceController::CommServiceController(std::string programFolder)
    : name("CommServiceController"),
      m_programFolder(programFolder.empty() ? ApplicationEnvironment::GetExecutableDirectoryPath()
                                            : std::move(programFolder))
{
}

CommServiceController::~CommServiceController()
{
    // The service outlives the client; a program that already ended is not left a zombie.
    reapProgram();
}

std::string CommServiceController::programPath() const
{
    return m_programFolder + "/" + std::string(COMM_SERVICE_EXECUTABLE);
}

void CommServiceController::reapProgram()
{
    if (m_programPid > 0 && ::waitpid(m_programPid, nullptr, WNOHANG) != 0) {
        m_programPid = 0;
    }
}

bool CommServiceController::startProgram()
{
    const std::string program = programPath();
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(program.c_str(), X_OK) != 0) {
        // Where the platform has no communication service the client runs without it: said once.
        if (!m_missingProgramLogged) {
            m_missingProgramLogged = true;
            Logger::Warning("The Communication Service program '{}' does not exist; the client runs without it.",
                            program);
        }
        return false;
    }
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    // The service is told the data folder this client serves, so that it is counted as this
    // client's by the same rule as any other (even where the client found its home by the user's
    // account instead of HOME): its own variable comes first and replaces the inherited one.
    fundamentals::ChildEnvironment environment({"XDG_DATA_HOME=" + ApplicationEnvironment::appDataLocal()});
    // The service outlives the client: it keeps none of the client's descriptors.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environment.block());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        Logger::Warning("Failed to start the Communication Service program '{}': {}", program, std::strerror(error));
        return false;
    }
    Logger::Info("Started the Communication Service program '{}' with pid {}.", program, pid);
    m_programPid = pid;
    return true;
}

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
    } else if (!createMarker(marker)) {
        Logger::Warning("Failed to start service");
        return false;
    }
    return isRunning() || startProgram();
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
    reapProgram();
    // The program this client started and that has not ended is its own, told its data folder at
    // its start; the scan below is for services of this user found running.
    if (m_programPid > 0) {
        return true;
    }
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
        try {
            // Another user's service is not this user's: the link refuses to talk to it, so it must
            // not keep this user's own from being started.
            if (proc::readEffectiveUserId(pid) != ::getuid()) {
                continue;
            }
            // Nor is one that serves another data folder's marker (a client with a home of its own
            // beside this one, as tests and other trees run them): it ends with that marker, and
            // its link is not this client's.
            const auto dataFolder = dataFolderOfProcess(pid);
            if (!dataFolder || !sameFolder(*dataFolder, ApplicationEnvironment::appDataLocal())) {
                continue;
            }
        } catch (const std::system_error&) {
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
    Logger::Info("{} is not installed, should be at path {}!", COMM_SERVICE_EXECUTABLE, path);
    return false;
}

bool CommServiceController::deleteService()
{
    Logger::Error("tolvan::service_library::ServiceController::deleteService() is not implemented on this platform.");
    return false;
}

}  // namespace tolvan::service_library
