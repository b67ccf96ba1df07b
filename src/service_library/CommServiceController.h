#pragma once

#include <string>
#include <string_view>

#include "service_library/ServiceController.h"

namespace tolvan::service_library {

// The file name of the communication service's executable.
inline constexpr std::string_view COMM_SERVICE_EXECUTABLE = "TolvanCommunication";

// Asks the companion communication service to run by creating a marker file in the machine-wide
// product folder ("TolvanCommunication.txt") and starting its program, "TolvanCommunication" beside
// the client's executable, when it does not run yet; asks it to stop by deleting the marker, which
// the service watches. Whether it runs is found by looking for a process of this user whose
// executable is named exactly "TolvanCommunication" (another user's service, which the link does
// not talk to, does not count). A program it started is reaped by it. Call from one thread at a
// time.
class CommServiceController : public ServiceController {
public:
    // The program is looked for in `programFolder`; empty: the folder of the running executable.
    explicit CommServiceController(std::string programFolder = {});
    ~CommServiceController() override;
    CommServiceController(const CommServiceController&) = delete;
    CommServiceController& operator=(const CommServiceController&) = delete;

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
    // "<program folder>/TolvanCommunication": what startAsync starts.
    std::string programPath() const;

private:
    bool startProgram();
    void reapProgram();

    std::string name;
    std::string m_programFolder;
    int m_programPid = 0;
    bool m_missingProgramLogged = false;
};

// The controller of a communication service that runs on its own at an endpoint the client was
// pointed to (environment.json): there is nothing to start or stop, and it counts as running, so
// the link only connects and reconnects.
class EndpointCommServiceController : public ServiceController {
public:
    bool startAsync() override { return true; }
    void stopAsync() override {}
    bool isRunning() override { return true; }
    bool install(const std::string&) override { return false; }
    bool isInstalled() const override { return true; }
    bool deleteService() override { return false; }
    const std::string& serviceName() const override { return m_name; }

private:
    const std::string m_name = "CommServiceController";
};

}  // namespace tolvan::service_library
