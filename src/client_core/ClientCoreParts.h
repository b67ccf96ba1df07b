#pragma once

#include "fundamentals/SimpleClock.h"
#include "product_management/UpdateCheckMode.h"

#include <chrono>
#include <functional>
#include <string>

namespace tolvan::fundamentals {
class ProductId;
}
namespace tolvan::scheduling {
class ClientTask;
}
namespace Poco {
template <class C>
class AutoPtr;
}

namespace TolvanClient {

// What the core makes of its start-up tasks and where it sends its product checks; a test swaps a
// part to watch it or to make it fail. Every empty function means the real one.
struct ClientCoreParts {
    using TaskFactory = std::function<Poco::AutoPtr<tolvan::scheduling::ClientTask>()>;
    using SingleCheck = std::function<void(const std::string& reason, const tolvan::fundamentals::ProductId&,
                                           tolvan::product_management::UpdateCheckMode)>;

    // The database upgrade run before the installed products are loaded; a task whose doWork()
    // fails makes the initialisation report failure.
    TaskFactory makeUpgradeDatabaseTask;
    SingleCheck singleCheck;
    std::function<void()> allProductsCheck;
    // The clock of the core's pruning timers.
    const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>* timerClock = nullptr;
};

}  // namespace TolvanClient
