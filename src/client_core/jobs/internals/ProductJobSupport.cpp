/*
 * Shared steps of the product jobs, written as free functions over the job environment.
 * Notifications and core events leave through the job listener, tasks and aborts go to the
 * sub-system controller. Stopping a run and storing a state after a late failure are the delicate
 * ones: the first depends on a flag shared with the job, the second on the product lock and a
 * fresh look at the stored state.
 */
#include "client_core/jobs/internals/ProductJobSupport.h"

#include "client_core/CoreNotification.h"
#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobListener.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Waiting.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_management/ProductLocker.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/ClientTask.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "user_library/ProductOperationPhaseMonitor.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace TolvanClient::product_jobs {

void notifyProductSync(JobEnvironment& environment, std::function<void(ProductSyncListener*)> call)
{
    environment.jobListener->dispatchNotification(makeCoreNotification<ProductSyncListener>(std::move(call)));
}

void reportToCore(JobEnvironment& environment, std::function<void(JobEventHandler*)> call)
{
    environment.jobListener->dispatchJobEvent(call);
}

void announcePhase(JobEnvironment& environment, const tolvan::fundamentals::ProductId& productId,
                   tolvan::scheduling::ProductOperationPhase phase)
{
    // The monitor is set first, so a listener that looks there on being notified finds the new
    // phase.
    tolvan::user_library::ProductOperationPhaseMonitor::Instance().setPhase(productId, phase);
    notifyProductSync(environment, [productId, phase](ProductSyncListener* listener) {
        listener->onSyncPhaseChange({productId, phase});
    });
}

// Anything but ScheduledOK counts as refused, and the caller must then undo what it prepared for
// the task.
bool pushTask(JobEnvironment& environment, const Poco::AutoPtr<tolvan::scheduling::ClientTask>& task)
{
    return environment.subSystemController.pushUniqueTask(task) ==
           tolvan::scheduling::ETaskSchedulingResult::ScheduledOK;
}

void pushGameDataChanged(const tolvan::fundamentals::ProductId& productId)
{
    tolvan::communication::message_queues::pushAvailableOperationsGameDataChangedForGrk(
        tolvan::fundamentals::GameReleaseKey(productId));
}

// Ends a run on request. Without a task in flight runEnded is called at once on the caller's
// thread; otherwise the tasks are aborted and the completion calls it, unless the finished event
// has cleared the flag before.
void stopInstallerRun(JobEnvironment& environment, const tolvan::fundamentals::ProductId& productId,
                      std::atomic<bool>& taskInFlight, bool deleting, const std::function<void()>& runEnded)
{
    if (!taskInFlight) {
        if (deleting) {
            pushGameDataChanged(productId);
        }
        runEnded();
        return;
    }
    const auto reason = deleting ? tolvan::fundamentals::AbortReason::UserRequestedDelete
                                 : tolvan::fundamentals::AbortReason::UserRequestedSuspend;
    // The completion holds taskInFlight by reference and the rest by copy, so the job that owns
    // the flag must still exist when it runs.
    environment.subSystemController.abortGameTasks(tolvan::scheduling::SubSystemId::installer, productId, reason,
                                                   [&taskInFlight, productId, deleting, runEnded] {
                                                       if (taskInFlight.exchange(false)) {
                                                           if (deleting) {
                                                               pushGameDataChanged(productId);
                                                           }
                                                           runEnded();
                                                       }
                                                   });
}

void storeStateAfterLateFailure(JobEnvironment& environment, const tolvan::product_modification::ProductState& state,
                                const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                                const std::string& owner)
{
    namespace pm = tolvan::product_management;
    const tolvan::fundamentals::ProductId& productId = state.productId();
    const auto& controller = environment.subSystemController;
    // The wait also ends when the client shuts down, and the state is then not stored.
    tolvan::fundamentals::waitWhile(
        [&productId, &controller] {
            return pm::ProductLocker::Instance().isLocked(productId) && !controller.isShuttingDown();
        },
        clock, std::chrono::seconds(1), std::chrono::hours(24));
    if (controller.isShuttingDown()) {
        return;
    }
    // Held until the function returns. The database object is declared after it and so is
    // destroyed first, which keeps the check and the write below under the lock.
    const pm::ProductLock lock = pm::ProductLocker::Instance().lock(productId, owner);
    tolvan::product_storage::tolvan_db::TolvanDb db(owner + " store state");
    tolvan::product_modification::ProductState now(productId);
    // The state is read anew because the product may have changed during the wait. Writing over a
    // missing or uninstalling entry would bring back a game that is gone or going.
    if (!tolvan::sql_fundamentals::retrieveIfStored(db.session(), now) ||
        tolvan::product_modification::isUninstalling(now.operationState())) {
        db.release();
        tolvan::service_library::Logger::Info(
            "The state of product {} is left as its uninstall made it: the game went or is marked meanwhile.",
            productId.str());
        return;
    }
    db.session() << state;
    db.release();
}

// Returns its argument unchanged, by reference, or throws std::invalid_argument. It must therefore
// not be used to keep a reference to a temporary.
const tolvan::fundamentals::ProductId& numericJobProductId(const tolvan::fundamentals::ProductId& productId)
{
    const std::string& text = productId.str();
    std::int64_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number, 10);
    // Accepts plain decimal text that fits a signed 64-bit number: 0 and 120 pass. 007 fails for
    // its leading zero, -5 for its sign although from_chars reads it, 12a because parsing stops
    // before the end, and 9223372036854775808 because it is one too large.
    if (text.empty() || error != std::errc() || stop != end ||
        text.find_first_not_of("0123456789") != std::string::npos || (text.size() > 1 && text.front() == '0')) {
        throw std::invalid_argument("The product id '" + text + "' of a product job is not a product number.");
    }
    return productId;
}

}  // namespace TolvanClient::product_jobs
