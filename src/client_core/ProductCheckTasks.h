#pragma once

#include "client_core/ProductOperationNeededChecker.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "product_management/UpdateCheckMode.h"
#include "scheduling/ClientTask.h"

#include <QMetaObject>

namespace TolvanClient {

// A product check on the installer's thread: runs the checker per product and re-emits each
// result, then tells whether the product was checked. Signals are emitted on the task's thread
// (connect them directly before the push). An abort stops before the next product; the result
// being produced still reports its progress but no longer reaches the receivers of
// checkForUpdateManifest.
class ProductCheckTaskBase : public ProductOperationNeededStateUpdater, public tolvan::scheduling::ClientTask {
    Q_OBJECT

public:
    ProductCheckTaskBase(tolvan::http::AuthenticatedRequestSender& requestSender,
                         const tolvan::fundamentals::SingleGameMode& singleGameMode,
                         const ProductOperationNeededChecker::SystemClock& clock);

    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    tolvan::scheduling::SubSystemId subSystemId() const override;
    void abort(tolvan::fundamentals::AbortReason reason) override;
    void onAuthLost() override;

signals:
    void aboutToCheckProduct(const tolvan::fundamentals::ProductId& productId);
    // Only a result that queues an update now counts as an update found.
    void productCheckFinished(const tolvan::fundamentals::ProductId& productId, bool updateNeeded);
    void failedToCheckProduct(const tolvan::fundamentals::ProductId& productId);

public slots:
    void onProductCheckResult(const TolvanClient::ProductCheckResult& result);

protected:
    ~ProductCheckTaskBase() override;

    // Whether the client stops: its abort, or every request of the sender aborted at the stop.
    bool isStopping() const;

    tolvan::fundamentals::AbortSignal m_abortSignal;
    tolvan::http::AuthenticatedRequestSender& m_requestSender;
    ProductOperationNeededChecker m_checker;

private:
    QMetaObject::Connection m_forwarding;
};

// Checks every product with a stored state, in a regular check. At most one is queued or running.
class PeriodicProductCheckTask : public ProductCheckTaskBase {
    Q_OBJECT

public:
    PeriodicProductCheckTask(
        tolvan::http::AuthenticatedRequestSender& requestSender,
        const tolvan::fundamentals::SingleGameMode& singleGameMode,
        const ProductOperationNeededChecker::SystemClock& clock = tolvan::fundamentals::systemChronoClock);

    std::string idString() const override;
    bool isPeriodicallyScheduled() const override;

protected:
    ~PeriodicProductCheckTask() override;
    void doWorkImpl() override;
};

// Checks one product in the given mode. Per product at most one is queued, beside one running: a
// check asked while one runs runs after it (the running one may have read the product's state
// before the change that asked for the new one), and one asked in a stronger mode than the queued
// one's takes its place.
class SingleProductCheckTask : public ProductCheckTaskBase {
    Q_OBJECT

public:
    SingleProductCheckTask(
        tolvan::fundamentals::ProductId productId, tolvan::http::AuthenticatedRequestSender& requestSender,
        tolvan::product_management::UpdateCheckMode mode, const tolvan::fundamentals::SingleGameMode& singleGameMode,
        const ProductOperationNeededChecker::SystemClock& clock = tolvan::fundamentals::systemChronoClock);

    tolvan::fundamentals::ProductId productId() const override;
    std::string idString() const override;
    bool isPeriodicallyScheduled() const override;
    bool runsAgainWhenAskedDuringItsRun() const override;
    bool replacesQueued(const tolvan::scheduling::ClientTask& queued) const override;

protected:
    ~SingleProductCheckTask() override;
    void doWorkImpl() override;

private:
    tolvan::fundamentals::ProductId m_productId;
    tolvan::product_management::UpdateCheckMode m_mode;
};

}  // namespace TolvanClient
