#pragma once

#include "connectivity/ApiStatus.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "product_storage/TolvanDbInitialization.h"
#include "sql_fundamentals/DbInitializationResult.h"

#include <cstdint>
#include <unordered_map>

namespace TolvanClient {

// What the core reports when its initialisation has ended: whether every step succeeded, the API
// status at that moment, the result of initialising each platform's database and where the main
// database went when it could not be used.
struct InitializationData {
    enum class InitializationResult : std::int32_t {
        Failure = 0,
        Success = 1,
    };

    InitializationResult result = InitializationResult::Failure;
    tolvan::connectivity::ApiStatus apiStatus = tolvan::connectivity::ApiStatus::Unknown;
    std::unordered_map<tolvan::fundamentals::SupportedPlatform, tolvan::sql_fundamentals::DbInitializationResult>
        platformDatabaseResults;
    tolvan::fundamentals::Optional<tolvan::product_storage::tolvan_db::TolvanDbSetAside> mainDatabaseSetAside;
};

}  // namespace TolvanClient
