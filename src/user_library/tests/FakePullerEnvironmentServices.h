#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "product_management/InstalledProduct.h"
#include "scheduling/OperationExecutor.h"
#include "test_support/UnusedRequestSender.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePieceSynthesizer.h"
#include "user_library/internals/PiecesByPuller.h"
#include "user_library/internals/PullerEnvironment.h"
#include "user_library/tests/PullerEnvironmentFakes.h"
#include "website_data/StoreLocale.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library::environment_test {

// A real puller environment over the stand-ins, with the user the caller sets and the default
// client language. Environment is PullerEnvironment or a class derived from it with its
// constructor.
template <typename Environment = internals::PullerEnvironment>
struct FakePullerEnvironmentServices {
    // This form leaves senderInUse on the struct's own sender, while the other one points it at
    // the caller's backend, which then has to outlive this object.
    explicit FakePullerEnvironmentServices(unsigned long long user, std::string webCacheRoot = "/web cache")
        : downloader(std::move(webCacheRoot)), userId(user)
    {
    }
    // Requests go out through `backend` (a sender of a stand-in client).
    FakePullerEnvironmentServices(unsigned long long user, http::AuthenticatedRequestSender& backend)
        : senderInUse(&backend), downloader("/web cache"), userId(user)
    {
    }

    FakeSubSystemController subSystems;
    test_support::UnusedRequestSender sender;
    // Dereferenced once, while environment is constructed, so assigning another sender later does
    // not reach the environment. The constructor's initializer list is the place to choose it.
    http::AuthenticatedRequestSender* senderInUse = &sender;
    FakeGameTracker tracker;
    FakeWebCacheDownloader downloader;
    scheduling::OperationExecutor executor{"puller environment stand-in", 1};
    FakeCloudSavesSynchronizer cloudSaves;
    FakeOnlineState onlineState;
    FakeJobStateMonitor jobs;
    internals::GamePieceFactory factory;
    internals::GamePieceSynthesizer synthesizer{internals::synthesizedPiecesByPullerType(), factory};
    // Atomic because the callback may be called from another thread than the test's. A new value
    // counts from the next call on.
    std::atomic<unsigned long long> userId;
    // Members are constructed in the order of their declaration, so whatever is passed here must
    // stay declared above. The callbacks capture this; the mutex and the atomic make the struct
    // neither copyable nor movable, which keeps that pointer valid. The locale members are
    // declared below, so an Environment constructor must not call the locale callback.
    Environment environment{subSystems,
                            *senderInUse,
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
                            [] { return fundamentals::language::defaultClientLanguage; },
                            [this]() -> fundamentals::Optional<website_data::StoreLocale> {
                                const std::lock_guard lock(storeLocaleMutex);
                                if (storeLocaleFails) {
                                    throw std::runtime_error("no locale store");
                                }
                                return storeLocale;
                            }};

    // What the store-locale provider yields from now on (nothing until set), or that it throws.
    void setStoreLocale(fundamentals::Optional<website_data::StoreLocale> locale, bool fails = false)
    {
        // Locale and failure flag change under one lock, so the callback cannot see the new one
        // with the old other. Leaving out the second argument ends an earlier failure.
        const std::lock_guard lock(storeLocaleMutex);
        storeLocale = std::move(locale);
        storeLocaleFails = fails;
    }

private:
    std::mutex storeLocaleMutex;
    fundamentals::Optional<website_data::StoreLocale> storeLocale;
    bool storeLocaleFails = false;
};

}  // namespace tolvan::user_library::environment_test
