#pragma once

#include "service_library/ServiceController.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace tolvan::test_support {

// The communication service's controller of tests that run its stand-in as the real child program
// "TolvanCommunication". The controller holds the listening socket (127.0.0.1, an ephemeral port
// chosen once) and hands it to every program it starts, so the port stays the same across
// restarts; while no program runs, connections wait in the socket's backlog for the next one.
// isRunning answers for its own child alone, which it reaps. Any thread.
class CommServiceProgramController : public service_library::ServiceController {
public:
    explicit CommServiceProgramController(std::string program);
    ~CommServiceProgramController() override;
    CommServiceProgramController(const CommServiceProgramController&) = delete;
    CommServiceProgramController& operator=(const CommServiceProgramController&) = delete;

    std::uint16_t port() const { return m_port; }
    // The running child's process id; 0 when none runs.
    pid_t pid();
    // Ends the child as a crash would (SIGKILL), without a stop request.
    void kill();

    bool startAsync() override;
    void stopAsync() override;
    bool isRunning() override;
    bool install(const std::string&) override { return false; }
    bool isInstalled() const override { return true; }
    bool deleteService() override { return false; }
    const std::string& serviceName() const override { return m_name; }

    std::atomic<int> starts{0};

private:
    bool reapLocked();
    void endLocked(int signal);

    const std::string m_name = "CommServiceController";
    const std::string m_program;
    std::mutex m_mutex;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    pid_t m_pid = 0;
};

}  // namespace tolvan::test_support
