#pragma once

#include "client_core/ProductOperationInvoker.h"
#include "communication/ActionPublisher.h"
#include "fundamentals/ConcurrentQueue.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "product_management/UpdateCheckMode.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <string>

namespace tolvan::communication {
class SendGameUpdateStateChangedAction;
}
namespace tolvan::fundamentals {
struct SingleGameMode;
}
namespace tolvan::scheduling {
class SubSystemController;
}
namespace TolvanClient {
class ProductCheckTaskBase;
}

namespace tolvan::client::core {

// The client core's entry to the product checks: pushes check tasks to the installer, hands their
// results to the invoker it owns, and collects the progress of the checks for the pages. The tasks
// run on the installer's thread and fill the progress queue there; the main thread publishes it.
class ProductChecker : public QObject, public communication::ActionPublisher {
    Q_OBJECT

public:
    ProductChecker(ProductOperationsInterface& productOperations, TolvanClient::JobEventHandler& jobEventHandler,
                   TolvanClient::CoreNotificationQueue& notificationQueue,
                   scheduling::SubSystemController& subSystemController,
                   http::AuthenticatedRequestSender& requestSender, const fundamentals::SingleGameMode& singleGameMode,
                   const ProductOperationInvoker::SystemClock& clock = fundamentals::systemChronoClock);
    ~ProductChecker() override;

    // A check that the controller refuses (the same one is queued or running, or it shuts down) is
    // dropped.
    void singleCheck(const std::string& reason, const fundamentals::ProductId& productId,
                     const product_management::UpdateCheckMode& mode) const;
    void allProductsCheck() const;

    void connectTaskProgressSignals(const TolvanClient::ProductCheckTaskBase& task) const;
    void connectTaskSignals(const TolvanClient::ProductCheckTaskBase& task) const;

    // Main thread: publishes the queued progress in its order.
    void publishQueuedStateChanges();

public slots:
    void enqueueProductUpdateCheckStarted(const tolvan::fundamentals::ProductId& productId);
    void enqueueProductUpdateCheckFailed(const tolvan::fundamentals::ProductId& productId);
    void enqueueProductCheckFinished(const tolvan::fundamentals::ProductId& productId, bool updateNeeded);

private:
    scheduling::SubSystemController& m_subSystemController;
    ProductOperationInvoker m_invoker;
    http::AuthenticatedRequestSender& m_requestSender;
    TolvanClient::JobEventHandler& m_jobEventHandler;
    const fundamentals::SingleGameMode& m_singleGameMode;
    fundamentals::ConcurrentQueue<std::unique_ptr<communication::SendGameUpdateStateChangedAction>> m_stateChanges;
    const ProductOperationInvoker::SystemClock& m_clock;
};

}  // namespace tolvan::client::core
