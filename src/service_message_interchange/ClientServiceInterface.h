#pragma once

#include "operating_system/ProcessElevator.h"
#include "operating_system/RegistryElevator.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::file_system {
class Path;
}  // namespace tolvan::file_system

namespace tolvan::service_message_interchange {

class ClientServiceController;

using MoveAndVerifyResult = operating_system::MoveAndVerifyResult;

// The client side of the privileged client service. The service is never installed on this
// platform: every request only it could carry out logs a warning and gives the answer of a missing
// service, so that callers take their own way; the processes it would list are those the client
// reads itself from the process table. Owns its controller; one thread at a time.
class ClientServiceInterface : public operating_system::ProcessElevator, public operating_system::RegistryElevator {
public:
    ClientServiceInterface();
    ~ClientServiceInterface() override;
    ClientServiceInterface(const ClientServiceInterface&) = delete;
    ClientServiceInterface& operator=(const ClientServiceInterface&) = delete;

    bool fillProcessesInformation(const std::vector<process_launching::Pid>& pids,
                                  std::vector<process_launching::ProcessInfo>& out) override;
    // Starts nothing; true, and the pid keeps its value.
    bool runProcess(const std::string& command, const std::vector<process_launching::ProcessArgument>& arguments,
                    const std::string& initialDirectory, bool bringToFront, process_launching::Pid& pid,
                    bool waitForTermination) override;
    fundamentals::Optional<std::int32_t> waitForExit(const process_launching::Pid& pid) override;
    bool killProcess(const process_launching::Pid& pid) override;
    // Would have the service make the folder writable for the client's user; false when it did not.
    bool fixPrivileges(const std::string& path) override;
    // Would have the service create the folder with its parents; false when it did not.
    bool createDirectory(const std::string& path) override;
    bool deleteService(const std::string& serviceName) override;
    MoveAndVerifyResult moveAndVerifyGlobalDependency(const std::string& dependency, const std::string& path,
                                                      const security::Signature& signature) override;
    bool writeVulkanRegistryKeys() override;
    // Would have the service create the shared folders of the client with their permissions; false
    // when it did not.
    virtual bool setUpTolvanFilesAndDirectories();
    bool updateVersionInRegistry() override;
    virtual bool deleteLockFiles(const std::vector<std::string>& targets);
    virtual bool deleteStaleLockFiles();
    virtual std::set<file_system::Path> removeCompatibilityFlags();

private:
    std::unique_ptr<ClientServiceController> m_controller;
};

}  // namespace tolvan::service_message_interchange
