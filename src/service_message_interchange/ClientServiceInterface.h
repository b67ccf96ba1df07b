#pragma once

#include "operating_system/ProcessElevator.h"

#include <string>

namespace tolvan::service_message_interchange {

// The client side of the privileged client service. The service is never installed on this
// platform: requests that only it could carry out are skipped with a warning and answer false,
// and the processes it would list are those the client can read itself from the process table.
// Stateless; any thread.
class ClientServiceInterface : public operating_system::ProcessElevator {
public:
    ClientServiceInterface() = default;
    ~ClientServiceInterface() override = default;

    // Would have the service create the shared folders of the client with their permissions; false
    // when it did not.
    virtual bool setUpTolvanFilesAndDirectories();
    // Would have the service create the folder with its parents; false when it did not.
    virtual bool createDirectory(const std::string& path);
    // Would have the service make the folder writable for the client's user (never for group or
    // others); false when it did not.
    virtual bool fixPrivileges(const std::string& path);

    bool fillProcessesInformation(const std::vector<process_launching::Pid>& pids,
                                  std::vector<process_launching::ProcessInfo>& out) override;
    bool runProcess(const std::string& command, const std::vector<process_launching::ProcessArgument>& arguments,
                    const std::string& initialDirectory, bool bringToFront, process_launching::Pid& pid,
                    bool waitForTermination) override;
    fundamentals::Optional<std::int32_t> waitForExit(const process_launching::Pid& pid) override;
    bool killProcess(const process_launching::Pid& pid) override;
};

}  // namespace tolvan::service_message_interchange
