#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "product_management/InstalledProduct.h"
#include "scheduling/OperationExecutor.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePieceSynthesizer.h"
#include "user_library/internals/PiecesByPuller.h"
#include "user_library/internals/PullerEnvironment.h"
#include "user_library/tests/PullerEnvironmentFakes.h"
#include "website_data/StoreLocale.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tolvan::user_library::environment_test {

// A real puller environment whose requests reach the backend stand-in as the routes' user, signed
// in, with the real piece synthesizer; online state and store locale are what the test sets.
struct StandInPullerEnvironment {
    StandInPullerEnvironment() = default;

    void setStoreLocale(fundamentals::Optional<website_data::StoreLocale> given)
    {
        const std::lock_guard lock(mutex);
        locale = std::move(given);
    }

    test_support::SignedInStandInClient client{test_support::BackendRoutes::userId};
    FakeSubSystemController subSystems;
    FakeGameTracker tracker;
    FakeWebCacheDownloader downloader{"/web cache"};
    scheduling::OperationExecutor executor{"puller environment stand-in", 1};
    FakeCloudSavesSynchronizer cloudSaves;
    FakeOnlineState onlineState;
    FakeJobStateMonitor jobs;
    internals::GamePieceFactory factory;
    internals::GamePieceSynthesizer synthesizer{internals::synthesizedPiecesByPullerType(), factory};
    std::atomic<unsigned long long> userId{test_support::BackendRoutes::userId};
    std::mutex mutex;
    fundamentals::Optional<website_data::StoreLocale> locale;
    bool localeFails = false;
    internals::PullerEnvironment environment{subSystems,
                                             client.sender(),
                                             fundamentals::nullOpt,
                                             [] { return std::vector<product_management::InstalledProduct>(); },
                                             [] { return true; },
                                             tracker,
                                             downloader,
                                             executor,
                                             cloudSaves,
                                             onlineState,
                                             [this] { return userId.load(); },
                                             jobs,
                                             synthesizer,
                                             [] { return fundamentals::language::Language("en-US"); },
                                             [this]() -> fundamentals::Optional<website_data::StoreLocale> {
                                                 const std::lock_guard lock(mutex);
                                                 if (localeFails) {
                                                     throw std::runtime_error("no locale store");
                                                 }
                                                 return locale;
                                             }};
};

}  // namespace tolvan::user_library::environment_test
