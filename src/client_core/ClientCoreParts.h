#pragma once

#include "fundamentals/SimpleClock.h"
#include "product_management/UpdateCheckMode.h"

#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <string>

namespace tolvan::fundamentals {
class ProductId;
}
namespace tolvan::fundamentals::language {
class Language;
}
namespace tolvan::website_data_legacy {
struct ProductDetails;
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
    // Whether the core installs the process's fatal-error handler, which ends the process when an
    // exception leaves a worker thread; a test process that hosts stand-in servers keeps its own.
    bool startFatalErrorHandler = true;
    // The batch read of product details for the pages and the overlay (ids, language, whether
    // limited details do, label); empty means website_data_legacy::getManyProductDetails.
    std::function<std::deque<tolvan::website_data_legacy::ProductDetails>(
        const std::set<tolvan::fundamentals::ProductId>&, const tolvan::fundamentals::language::Language&, bool,
        const std::string&)>
        manyProductDetails;
    // The clock of the core's pruning timers.
    const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>* timerClock = nullptr;
    // The clock of the core's waits: a launch waits on it for its product to become installed.
    const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>* waitClock = nullptr;
};

}  // namespace TolvanClient
