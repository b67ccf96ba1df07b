#pragma once

#include <cstdint>

namespace tolvan::product_management {
enum class ProductOperationResult : std::int32_t;
}

namespace TolvanClient::JobStoppingReason {

// Why a job is about to stop; it decides the state the job ends in. Logged as its number.
enum JobStoppingReason : std::int32_t {
    Unknown = 0,
    Success = 1,
    Failure = 2,
    ClientShutdown = 3,
    AbortOnUserRequest = 4,
};

}  // namespace TolvanClient::JobStoppingReason

namespace TolvanClient {

// The one rule by which every job turns its operation's result into its stopping reason: success,
// client shut-down and the user's abort keep their meaning, every other result is a failure.
JobStoppingReason::JobStoppingReason jobStoppingReasonFor(tolvan::product_management::ProductOperationResult result);

}  // namespace TolvanClient
