#include "client_core/jobs/internals/ProductJobSupport.h"

#include "client_core/CoreNotification.h"
#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobListener.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/GameReleaseKey.h"
#include "message_queues/GameDataChangedPush.h"
#include "scheduling/ClientTask.h"
#include "scheduling/SubSystemController.h"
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
    tolvan::user_library::ProductOperationPhaseMonitor::Instance().setPhase(productId, phase);
    notifyProductSync(environment, [productId, phase](ProductSyncListener* listener) {
        listener->onSyncPhaseChange({productId, phase});
    });
}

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

const tolvan::fundamentals::ProductId& numericJobProductId(const tolvan::fundamentals::ProductId& productId)
{
    const std::string& text = productId.str();
    std::int64_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number, 10);
    if (text.empty() || error != std::errc() || stop != end ||
        text.find_first_not_of("0123456789") != std::string::npos || (text.size() > 1 && text.front() == '0')) {
        throw std::invalid_argument("The product id '" + text + "' of a product job is not a product number.");
    }
    return productId;
}

}  // namespace TolvanClient::product_jobs
