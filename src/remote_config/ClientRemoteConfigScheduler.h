#pragma once

#include "communication/ActionPublisher.h"
#include "fundamentals/Optional.h"
#include "scheduling/Timer.h"

#include <Poco/UUID.h>

#include <memory>
#include <string>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::remote_config {

// Fetches the client's remote configuration after the configured delay and then once per interval,
// one fetch at a time, and publishes every configuration whose text differs from the last one
// published. An interval of 0 switches fetching off.
class ClientRemoteConfigScheduler : public communication::ActionPublisher {
public:
    static constexpr const char* timerName = "Remote config sync scheduler";
    static constexpr const char* operationName = "Fetch Client's remote config";

    // Reads the delay and the interval now; the timer starts at once.
    ClientRemoteConfigScheduler(scheduling::OperationExecutor& executor, http::AuthenticatedRequestSender& sender);
    ~ClientRemoteConfigScheduler() override;
    ClientRemoteConfigScheduler(const ClientRemoteConfigScheduler&) = delete;
    ClientRemoteConfigScheduler& operator=(const ClientRemoteConfigScheduler&) = delete;

    // One attempt: skipped while the interval is 0 or the previous fetch is still pending.
    void scheduleRemoteConfigSync();

private:
    // What the fetch on the executor shares with the scheduler; it may outlive the scheduler.
    struct SyncState {
        fundamentals::Optional<std::string> lastConfigurationText;
    };

    scheduling::OperationExecutor& m_executor;
    http::AuthenticatedRequestSender& m_sender;
    std::shared_ptr<SyncState> m_state = std::make_shared<SyncState>();
    fundamentals::Optional<Poco::UUID> m_currentOperation;
    // Lets a consumer that runs after the scheduler is gone publish nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Last, so that it starts after everything its callback uses and stops first.
    std::unique_ptr<scheduling::SecondsTimer> m_timer;
};

}  // namespace tolvan::remote_config
