#include "service_message_interchange/ClientServiceInterface.h"

#include "error_handling/TracedError.h"
#include "file_system/Path.h"
#include "fundamentals/ToString.h"
#include "process_launching/ProcessInformation.h"
#include "security/Signature.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceController.h"
#include "service_message_interchange/internals/ClientServiceControllerImpl.h"

#include <algorithm>
#include <stdexcept>

namespace tolvan::service_message_interchange {

using service_library::Logger;

namespace {

[[noreturn]] void clientServiceOperationUnavailable(const char* name)
{
    throw std::logic_error(std::string("The function '") + name + "' is not implemented.");
}

}  // namespace

ClientServiceInterface::ClientServiceInterface() : m_controller(std::make_unique<ClientServiceController>("", "")) {}

ClientServiceInterface::~ClientServiceInterface() = default;

bool ClientServiceInterface::fillProcessesInformation(const std::vector<process_launching::Pid>& pids,
                                                      std::vector<process_launching::ProcessInfo>& out)
{
    // There is no service to ask: the process table tells path, arguments and elevation itself,
    // read for the asked processes only.
    for (auto& info : process_launching::internals::processInformation(pids)) {
        out.push_back(std::move(info));
    }
    return true;
}

bool ClientServiceInterface::runProcess(const std::string& command,
                                        const std::vector<process_launching::ProcessArgument>& arguments,
                                        const std::string&, bool, process_launching::Pid&, bool)
{
    Logger::Info("Requesting service to run process: {}, with arguments: {}.", command,
                 fundamentals::string_algorithms::toString(arguments));
    auto& service = m_controller->implementation();
    if (!service.startAsync()) {
        Logger::Warning("Could not start {} while requesting service to run external process", clientServiceName);
    } else if (!service.isInstalled()) {
        Logger::Warning("Skipping running process, because Client Service is not installed.");
    } else {
        Logger::Info("Requesting service to run process");
        Logger::Warning("runUserProcess is unimplemented on this platform");
    }
    return true;
}

fundamentals::Optional<std::int32_t> ClientServiceInterface::waitForExit(const process_launching::Pid& pid)
{
    if (!m_controller->implementation().isInstalled()) {
        Logger::Warning("Skipping waiting for exit, because Client Service is not installed.");
        return fundamentals::nullOpt;
    }
    Logger::Info("Requesting service to wait for process PID {} to exit.", pid);
    clientServiceOperationUnavailable("waitForExit");
}

bool ClientServiceInterface::killProcess(const process_launching::Pid& pid)
{
    if (!m_controller->implementation().isInstalled()) {
        Logger::Warning("Skipping killing a process, because Client Service is not installed.");
        return false;
    }
    Logger::Info("Requesting service to kill process '{}'.", pid);
    Logger::Warning("killProcess is not implemented on macOS");
    return false;
}

bool ClientServiceInterface::fixPrivileges(const std::string& path)
{
    Logger::Info("Requesting service to fix privileges for directory {}", path);
    auto& service = m_controller->implementation();
    if (!service.startAsync()) {
        Logger::Warning("Could not start {} while requesting service to fix privileges", clientServiceName);
        return false;
    }
    // The platform has no such service: nothing to fix, and nothing wrong.
    Logger::Info("Skipping fixing privileges, because Client Service is not installed.");
    return false;
}

bool ClientServiceInterface::createDirectory(const std::string& path)
{
    auto& service = m_controller->implementation();
    if (!service.startAsync()) {
        Logger::Warning("Could not start {} while requesting service to create directory {}", clientServiceName, path);
        return false;
    }
    Logger::Warning("Skipping creating directory, because Client Service is not installed.");
    return false;
}

bool ClientServiceInterface::deleteService(const std::string&)
{
    if (!m_controller->implementation().isInstalled()) {
        Logger::Warning("Skipping deleting service, because Client Service is not installed.");
        return false;
    }
    Logger::Warning("Service deletion is unimplemented on this platform.");
    return false;
}

MoveAndVerifyResult ClientServiceInterface::moveAndVerifyGlobalDependency(const std::string& dependency,
                                                                          const std::string&,
                                                                          const security::Signature&)
{
    if (!m_controller->implementation().isInstalled()) {
        Logger::Warning("Skipping moving and verifying dependency, because Client Service is not installed.");
        return MoveAndVerifyResult::ServiceNotInstalled;
    }
    Logger::Info("Requesting service to move and verify global dependency '{}' and its files.", dependency);
    throw error_handling::TracedError("moveAndVerifyGlobalDependency is not implemented on macOS");
}

bool ClientServiceInterface::writeVulkanRegistryKeys()
{
    if (!m_controller->implementation().isInstalled()) {
        Logger::Warning("Skipping writing Vulkan registry keys, because Client Service is not installed.");
        return false;
    }
    Logger::Info("Requesting service to write Vulkan registry keys.");
    clientServiceOperationUnavailable("writeVulkanRegistryKeys");
}

bool ClientServiceInterface::setUpTolvanFilesAndDirectories()
{
    if (!m_controller->implementation().isInstalled()) {
        Logger::Warning("Skipping setting up Tolvan files and directories, because Client Service is not installed.");
        return false;
    }
    Logger::Info("Requesting service to set up Tolvan files and directories.");
    clientServiceOperationUnavailable("setUpTolvanFilesAndDirectories");
}

bool ClientServiceInterface::updateVersionInRegistry()
{
    if (!m_controller->implementation().isInstalled()) {
        Logger::Warning("Skipping updating version in the registry, because Client Service is not installed.");
        return false;
    }
    clientServiceOperationUnavailable("updateVersionInRegistry");
}

bool ClientServiceInterface::deleteLockFiles(const std::vector<std::string>& targets)
{
    if (!m_controller->implementation().isInstalled()) {
        Logger::Warning("Skipping deleting lock files, because Client Service is not installed.");
        return false;
    }
    Logger::Info("Requesting service to delete lock files of {}.", fundamentals::string_algorithms::toString(targets));
    clientServiceOperationUnavailable("deleteClientLockFile");
}

bool ClientServiceInterface::deleteStaleLockFiles()
{
    if (!m_controller->implementation().isInstalled()) {
        Logger::Warning("Skipping deleting stale lock files, because Client Service is not installed.");
        return false;
    }
    Logger::Info("Requesting Client Service to delete stale lock files.");
    clientServiceOperationUnavailable("deleteStaleLockFiles");
}

std::set<file_system::Path> ClientServiceInterface::removeCompatibilityFlags()
{
    if (!m_controller->implementation().isInstalled()) {
        Logger::Warning("Skipping removing compatibility flags, because Client Service is not installed.");
        return {};
    }
    Logger::Info("Requesting service to remove compatibility flags from Tolvan executables.");
    clientServiceOperationUnavailable("removeCompatibilityFlags");
}

}  // namespace tolvan::service_message_interchange
