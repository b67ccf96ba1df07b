#include "product_management/ClientServiceManager.h"

#include "error_handling/TracedError.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "process_launching/ProcessInformation.h"
#include "service_library/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>

namespace tolvan::product_management {

using service_library::Logger;

namespace {

// The system's rule that an administrator must authenticate.
constexpr const char* administratorRule = "authenticate-admin";
constexpr std::chrono::seconds folderPermissionsTimeout(10);
constexpr std::chrono::seconds clientServiceCommandTimeout(5);

std::vector<std::string> versionParts(const std::string& version)
{
    std::vector<std::string> parts;
    std::stringstream stream(version);
    std::string part;
    while (std::getline(stream, part, '.')) {
        parts.push_back(part);
    }
    if (!version.empty() && version.back() == '.') {
        parts.emplace_back();
    }
    return parts;
}

long long versionNumber(const std::string& part)
{
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    try {
        return std::stoll(part);
    } catch (const std::out_of_range&) {
        return 0;
    }
}

}  // namespace

const std::map<std::string, ClientServiceCommon::CommandRight>& ClientServiceCommon::commandInfo()
{
    static const std::map<std::string, CommandRight> table = {
        {"changeFolderPermissionsAtPath:authorization:withReply:",
         {"com.qov.tolvan.ClientService.permissionsChange", administratorRule,
          "We're trying to change folder permissions."}},
        {"createFolderAtPath:authorization:withReply:",
         {"com.qov.tolvan.ClientService.createDir", administratorRule, "We're trying to create a folder."}},
        {"fillProcessInformationForPids:authorization:withReply:",
         {"com.qov.tolvan.ClientService.fillProcessInfo", "allow",
          "We're trying gather information about running processes."}},
    };
    return table;
}

std::optional<std::string> ClientServiceCommon::authorizationRightForCommand(const std::string& command)
{
    const auto& table = commandInfo();
    const auto found = table.find(command);
    if (found == table.end()) {
        return std::nullopt;
    }
    return found->second.name;
}

void ClientServiceCommon::enumerateRights(
    const std::function<void(const std::string&, const std::string&, const std::string&)>& visit)
{
    for (const auto& [command, right] : commandInfo()) {
        visit(right.name, right.defaultRule, right.description);
    }
}

ClientServiceManager& ClientServiceManager::sharedManager()
{
    static ClientServiceManager manager;
    return manager;
}

bool ClientServiceManager::installClientService()
{
    static std::once_flag said;
    std::call_once(said, [] { Logger::Info("Client Service is not installed: it has no form on this platform."); });
    return false;
}

void ClientServiceManager::stopClientService()
{
    // No service runs that could be asked to shut down.
}

bool ClientServiceManager::changeFolderPermissionsAtPath(const std::string& path)
{
    return blockingCommand<bool>(folderPermissionsTimeout, true, [path] {
        // Opened without following a link, so that only the folder itself changes.
        const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status {};
        int error = 0;
        if (folder < 0 || ::fstat(folder, &status) != 0 || ::fchmod(folder, (status.st_mode & 07777) | S_IRWXU) != 0) {
            error = errno;
        }
        if (folder >= 0) {
            ::close(folder);
        }
        if (error != 0) {
            Logger::Error("Failed changing permissions to folder: {} {}.", path, std::strerror(error));
            return false;
        }
        return true;
    });
}

bool ClientServiceManager::createAFolderAtPath(const std::string& path)
{
    return blockingCommand<bool>(clientServiceCommandTimeout, true, [path] {
        try {
            file_system::createDirectory(file_system::Path(path));
            return true;
        } catch (const error_handling::TracedError& error) {
            Logger::Error("Failed creating folder: {} {}.", path, error.what());
            return false;
        }
    });
}

std::optional<std::vector<ClientServiceProcessRecord>>
ClientServiceManager::fillProcessInformationForPids(const std::vector<std::uint32_t>& pids)
{
    using Records = std::optional<std::vector<ClientServiceProcessRecord>>;
    return blockingCommand<Records>(clientServiceCommandTimeout, std::nullopt,
                                    [pids]() -> Records { return processRecordsForPids(pids); });
}

std::vector<ClientServiceProcessRecord>
ClientServiceManager::processRecordsForPids(const std::vector<std::uint32_t>& pids)
{
    // Only the asked entries of the process table are read: a listing of the whole machine took
    // longer than the command's bound on a busy one.
    std::vector<process_launching::Pid> asked;
    asked.reserve(pids.size());
    for (const std::uint32_t pid : pids) {
        // An id beyond the kernel's range names no process (and would turn negative as a Pid).
        if (pid > 0 &&
            pid <= static_cast<std::uint32_t>(std::numeric_limits<process_launching::Pid::ValueType>::max())) {
            asked.emplace_back(static_cast<process_launching::Pid::ValueType>(pid));
        }
    }
    std::vector<ClientServiceProcessRecord> records;
    for (const auto& info : process_launching::processesWithIds(asked)) {
        records.push_back({info.pid().value(), info.command(), info.arguments(), info.isElevated()});
    }
    return records;
}

std::optional<std::string> ClientServiceManager::getClientServiceVersion()
{
    return std::nullopt;
}

bool ClientServiceManager::isIncomingVersionHigher(const std::string& incoming, const std::string& current)
{
    const auto incomingParts = versionParts(incoming);
    const auto currentParts = versionParts(current);
    for (std::size_t index = 0; index < incomingParts.size(); ++index) {
        if (index >= currentParts.size()) {
            return true;
        }
        const auto incomingValue = versionNumber(incomingParts[index]);
        const auto currentValue = versionNumber(currentParts[index]);
        if (incomingValue != currentValue) {
            return incomingValue > currentValue;
        }
    }
    return false;
}

}  // namespace tolvan::product_management
