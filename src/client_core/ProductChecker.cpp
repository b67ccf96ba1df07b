/*
 * Schedules product checks and carries their outcome on. A check call creates a task, connects it
 * and pushes it to the subsystem controller. While the task runs, its results go straight to
 * m_invoker and m_jobEventHandler, and its progress becomes actions in m_stateChanges, filled on
 * the task's thread. Those actions wait until publishQueuedStateChanges is called, which publishes
 * them on its caller's thread.
 */
#include "client_core/ProductChecker.h"

#include "client_core/ProductCheckTasks.h"
#include "client_core/jobs/JobEventHandler.h"
#include "communication/Actions.h"
#include "fundamentals/GameReleaseKey.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"

#include <Poco/AutoPtr.h>

namespace tolvan::client::core {

using GameUpdateState = communication::SendGameUpdateStateChangedAction::GameUpdateState;
using service_library::Logger;

ProductChecker::ProductChecker(ProductOperationsInterface& productOperations,
                               TolvanClient::JobEventHandler& jobEventHandler,
                               TolvanClient::CoreNotificationQueue& notificationQueue,
                               scheduling::SubSystemController& subSystemController,
                               http::AuthenticatedRequestSender& requestSender,
                               const fundamentals::SingleGameMode& singleGameMode,
                               const ProductOperationInvoker::SystemClock& clock)
    : m_subSystemController(subSystemController),
      m_invoker(productOperations, jobEventHandler, notificationQueue, requestSender, clock),
      m_requestSender(requestSender), m_jobEventHandler(jobEventHandler), m_singleGameMode(singleGameMode),
      m_clock(clock)
{
}

ProductChecker::~ProductChecker() = default;

void ProductChecker::singleCheck(const std::string& reason, const fundamentals::ProductId& productId,
                                 const product_management::UpdateCheckMode& mode) const
{
    Logger::Info("Scheduling single product check task for product '{}'. Reason/context: '{}'. Update immediately: {}.",
                 productId.str(), reason, mode);
    // AutoPtr takes over the reference the new task starts with. The task has a protected
    // destructor and is freed through its count, not by a delete here.
    Poco::AutoPtr<TolvanClient::SingleProductCheckTask> task(
        new TolvanClient::SingleProductCheckTask(productId, m_requestSender, mode, m_singleGameMode, m_clock));
    // Both sets of signals are connected before the push, because the task may start on its own
    // thread at once and a signal emitted without a receiver is lost.
    connectTaskProgressSignals(*task);
    connectTaskSignals(*task);
    // The conversion adds a reference, so the pushed task does not depend on the local pointer.
    // The result is dropped, so the caller is not told what became of the push.
    static_cast<void>(m_subSystemController.pushUniqueTask(Poco::AutoPtr<scheduling::ClientTask>(task)));
}

void ProductChecker::allProductsCheck() const
{
    Logger::Info("Scheduling periodic product check task.");
    Poco::AutoPtr<TolvanClient::PeriodicProductCheckTask> task(
        new TolvanClient::PeriodicProductCheckTask(m_requestSender, m_singleGameMode, m_clock));
    connectTaskProgressSignals(*task);
    connectTaskSignals(*task);
    static_cast<void>(m_subSystemController.pushUniqueTask(Poco::AutoPtr<scheduling::ClientTask>(task)));
}

void ProductChecker::connectTaskProgressSignals(const TolvanClient::ProductCheckTaskBase& task) const
{
    // The slots are called inside the task's emit, so they only add to m_stateChanges and leave
    // the publishing to a separate call.
    connect(&task, &TolvanClient::ProductCheckTaskBase::aboutToCheckProduct, this,
            &ProductChecker::enqueueProductUpdateCheckStarted, Qt::DirectConnection);
    connect(&task, &TolvanClient::ProductCheckTaskBase::failedToCheckProduct, this,
            &ProductChecker::enqueueProductUpdateCheckFailed, Qt::DirectConnection);
    connect(&task, &TolvanClient::ProductCheckTaskBase::productCheckFinished, this,
            &ProductChecker::enqueueProductCheckFinished, Qt::DirectConnection);
}

void ProductChecker::connectTaskSignals(const TolvanClient::ProductCheckTaskBase& task) const
{
    // The task forwards a result before it emits productCheckFinished, so the invoker's slot has
    // returned by the time the finished state is queued. After an abort the forwarding is cut and
    // only the state is queued.
    connect(&task, &TolvanClient::ProductOperationNeededStateUpdater::checkForUpdateManifest, &m_invoker,
            &ProductOperationInvoker::performOperationBasedOnProductCheckResult, Qt::DirectConnection);
    connect(&task, &TolvanClient::ProductOperationNeededStateUpdater::productConfigurationStored, &m_jobEventHandler,
            &TolvanClient::JobEventHandler::handleProductConfigurationStored, Qt::DirectConnection);
}

void ProductChecker::enqueueProductUpdateCheckStarted(const fundamentals::ProductId& productId)
{
    m_stateChanges.emplace(std::make_unique<communication::SendGameUpdateStateChangedAction>(
        fundamentals::GameReleaseKey(productId), GameUpdateState::InProgress));
}

void ProductChecker::enqueueProductUpdateCheckFailed(const fundamentals::ProductId& productId)
{
    m_stateChanges.emplace(std::make_unique<communication::SendGameUpdateStateChangedAction>(
        fundamentals::GameReleaseKey(productId), GameUpdateState::CheckFailed));
}

void ProductChecker::enqueueProductCheckFinished(const fundamentals::ProductId& productId, bool updateNeeded)
{
    // NeedsUpdating arrives as true and gives FinishedUpdateAvailable; NeedsDelayedUpdate arrives
    // as false and gives FinishedNoUpdate.
    m_stateChanges.emplace(std::make_unique<communication::SendGameUpdateStateChangedAction>(
        fundamentals::GameReleaseKey(productId),
        updateNeeded ? GameUpdateState::FinishedUpdateAvailable : GameUpdateState::FinishedNoUpdate));
}

void ProductChecker::publishQueuedStateChanges()
{
    // Runs until tryPop yields nothing, so an action queued during the loop can still go out in
    // the same call, and an empty queue publishes nothing.
    while (auto action = m_stateChanges.tryPop()) {
        publishAction(std::move(*action));
    }
}

}  // namespace tolvan::client::core
