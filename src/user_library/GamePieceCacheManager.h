#pragma once

#include <atomic>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
class SleepController;
}  // namespace tolvan::scheduling

namespace tolvan::user_library {

// Invalidates the cached game pieces when the backend says they changed. Kept idle: it only counts
// its starts, so that the core's start-up order can be seen.
class GamePieceCacheManager {
public:
    GamePieceCacheManager(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor,
                          const scheduling::SleepController& sleepController)
        : m_sender(sender), m_executor(executor), m_sleepController(sleepController)
    {
    }

    void startOrUpdate() { ++m_starts; }
    void processData() {}
    void stop() { m_stopped = true; }

    unsigned int starts() const { return m_starts.load(); }
    bool stopped() const { return m_stopped.load(); }

private:
    http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor& m_executor;
    const scheduling::SleepController& m_sleepController;
    std::atomic<unsigned int> m_starts{0};
    std::atomic<bool> m_stopped{false};
};

}  // namespace tolvan::user_library
