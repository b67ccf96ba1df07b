#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::connectivity {
enum class ApiStatus : std::int32_t;
}
namespace tolvan::product_modification {
enum class ProductInstallationState : std::int32_t;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

// The client core's decisions that depend only on what it knows at the moment: kept apart from the
// core so that each rule reads in one place and the core only applies the outcome.
namespace TolvanClient::core_rules {

// The sub-systems start paused for a connection problem unless the backend is known to be reachable.
bool startsPausedForConnection(tolvan::connectivity::ApiStatus status);

// The stored job list is emptied before the queue starts only when the sign-in ended in this run (the
// user signed out, or the service refused the user's token) and the backend is reachable: the jobs
// then belong to a user who is gone. A sign-in that failed for a passing reason keeps them.
bool clearsStoredJobsAtStart(bool signInEnded, tolvan::connectivity::ApiStatus status);

// The reason text of the forced single product check a stored installation state asks for when the
// job queue starts; empty for states that need none.
std::optional<std::string> storedStateCheckReason(tolvan::product_modification::ProductInstallationState state);

enum class PeriodicCheckOutcome {
    SkippedInstallerBusy,
    SkippedNoJobQueue,
    SkippedJobsBusy,
    CheckAllProducts,
};

// First match wins, in the order of the outcomes above. `jobQueueBusy` is only looked at when the
// queue exists.
PeriodicCheckOutcome periodicCheckOutcome(bool installerBusy, bool jobQueueExists, bool jobQueueBusy);

// The Info line for a skipped check; empty for CheckAllProducts.
std::string_view periodicCheckSkipMessage(PeriodicCheckOutcome outcome);

}  // namespace TolvanClient::core_rules

namespace TolvanClient::core_rules {
// A progress percentage as the pages show it: within [0, 100], a NaN as 0.
std::uint32_t clampedProgress(double percent);
}  // namespace TolvanClient::core_rules

namespace TolvanClient::core_rules {
struct StoredStateCheck {
    std::string reason;
    std::string productId;
    bool operator==(const StoredStateCheck& other) const
    {
        return reason == other.reason && productId == other.productId;
    }
};

// The forced single checks the stored product states ask for when the job queue starts, in the
// order the states are stored. Database errors reach the caller.
std::vector<StoredStateCheck> storedStateChecks(tolvan::sql_fundamentals::DatabaseSession& session);
// The products stored as being uninstalled, in the order they are stored: at the job queue's start
// no uninstall is under way, so each is one a stop cut short, which the start carries out.
std::vector<std::string> uninstallsLeftUnderWay(tolvan::sql_fundamentals::DatabaseSession& session);
}  // namespace TolvanClient::core_rules

namespace tolvan::authentication {
enum class OnlineState : std::int32_t;
}

namespace TolvanClient::core_rules {
enum class CommServiceStep {
    // The service is not kept alive across sign-ins, or nothing changes.
    None,
    Start,
    Stop,
};

// What a change of the user's online state does to the communication service: with keep-alive on,
// signing in (online or authorised offline) starts it and every other state stops it.
CommServiceStep commServiceStepFor(bool keepAlive, tolvan::authentication::OnlineState state);

// The Info line that goes with the step; empty for None.
std::string_view commServiceStepMessage(CommServiceStep step);

// The service's configuration file in the machine-wide support folder.
std::string commServiceConfigPath(const std::string& globalSupportFolder);
}  // namespace TolvanClient::core_rules
