#pragma once

#include "client_core/ProductSyncListener.h"
#include "client_core/jobs/JobEventHandler.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"
#include "scheduling/JobRecords.h"

#include <Poco/AutoPtr.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace tolvan::scheduling {
class ClientTask;
}
namespace tolvan::product_modification {
class ProductState;
}

namespace TolvanClient {

struct JobEnvironment;

// What the product jobs share on their way to the queue, the core and the pages. Every function
// returns at once; the queue carries the reports on its dispatcher thread.
namespace product_jobs {

// A call on the pages' product-sync listeners, carried by the queue.
void notifyProductSync(JobEnvironment& environment, std::function<void(ProductSyncListener*)> call);
// A call on the client core, carried by the queue.
void reportToCore(JobEnvironment& environment, std::function<void(JobEventHandler*)> call);
// Records the product's new phase for the library and tells the pages.
void announcePhase(JobEnvironment& environment, const tolvan::fundamentals::ProductId& productId,
                   tolvan::scheduling::ProductOperationPhase phase);
// Pushes the task; true only when the sub-system took it.
bool pushTask(JobEnvironment& environment, const Poco::AutoPtr<tolvan::scheduling::ClientTask>& task);
// Tells the pages that what may be done with the product changed.
void pushGameDataChanged(const tolvan::fundamentals::ProductId& productId);
// The id of the product an install or update job is made for. The job list keeps it in an integer
// column, from which only a plain decimal number within 63 bits and without leading zeros comes
// back as written: any other id throws std::invalid_argument, and the job is never made.
const tolvan::fundamentals::ProductId& numericJobProductId(const tolvan::fundamentals::ProductId& productId);
// Stops (suspend) or deletes the installer run of an install or update job: at once when no task is
// in flight, otherwise through the task's abort, whose completion ends the run once. A delete tells
// the pages first that what may be done with the product changed.
void stopInstallerRun(JobEnvironment& environment, const tolvan::fundamentals::ProductId& productId,
                      std::atomic<bool>& taskInFlight, bool deleting, const std::function<void()>& runEnded);
// After a failure late in an install or update (the build's installers may still hold the product):
// waits while the product is locked, until the client stops or for a day at most (then throws
// fundamentals::TimeoutError), and stores `state` under the product's lock unless the client
// stops first. The game's state is read again under the lock: one its uninstall marked or removed
// meanwhile is left as the uninstall made it (its mark is what a start after a stop carries out).
void storeStateAfterLateFailure(JobEnvironment& environment, const tolvan::product_modification::ProductState& state,
                                const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                                const std::string& owner);

}  // namespace product_jobs
}  // namespace TolvanClient
