#pragma once

#include "connectivity/ApiStatus.h"
#include "fundamentals/SupportedPlatform.h"
#include "sql_fundamentals/DbInitializationResult.h"

#include <cstdint>
#include <unordered_map>

namespace TolvanClient {

// What the core reports when its initialisation has ended: whether every step succeeded, the API
// status at that moment and the result of initialising each platform's database.
struct InitializationData {
    enum class InitializationResult : std::int32_t {
        Failure = 0,
        Success = 1,
    };

    InitializationResult result = InitializationResult::Failure;
    tolvan::connectivity::ApiStatus apiStatus = tolvan::connectivity::ApiStatus::Unknown;
    std::unordered_map<tolvan::fundamentals::SupportedPlatform, tolvan::sql_fundamentals::DbInitializationResult>
        platformDatabaseResults;
};

}  // namespace TolvanClient
