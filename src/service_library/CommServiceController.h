#pragma once

#include <string>
#include <string_view>

#include "service_library/ServiceController.h"

namespace tolvan::service_library {

// The file name of the communication service's executable.
inline constexpr std::string_view COMM_SERVICE_EXECUTABLE = "TolvanCommunication";

// Asks the companion communication service to run by creating a marker file in the machine-wide
// product folder ("TolvanCommunication.txt") and to stop by deleting it; the service itself watches
// the marker. Whether it runs is found by looking for a process whose executable is named exactly
// "TolvanCommunication". Keeps no state but its name; call from any one thread at a time.
class CommServiceController : public ServiceController {
public:
    CommServiceController();

    bool startAsync() override;
    void stopAsync() override;
    bool isRunning() override;
    bool install(const std::string& path) override;
    bool isInstalled() const override;
    bool deleteService() override;
    const std::string& serviceName() const override { return name; }

    // "<machine-wide product folder>/TolvanCommunication.txt".
    static std::string markerPath();
    // "<machine-wide product folder>/redists/TolvanCommunication".
    static std::string executablePath();

private:
    std::string name;
};

}  // namespace tolvan::service_library
