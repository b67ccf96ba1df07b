/*
 * Runs product checks as scheduled tasks, either over the products with a stored state or for a
 * single one. The base class wires the checker's signals to its own, so each result is passed on
 * and then reported as progress. The derived tasks read the stored state, announce the product,
 * call the checker and turn exceptions into failedToCheckProduct. The abort signal is shared by
 * the base, the checker and the periodic loop.
 */
#include "client_core/ProductCheckTasks.h"

#include "error_handling/TracedError.h"
#include "http/RequestSender.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/ClientTaskError.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"

#include <Poco/Exception.h>

#include <unordered_map>

namespace TolvanClient {

using tolvan::product_storage::tolvan_db::TolvanDb;
using tolvan::service_library::Logger;

// m_checker is handed m_abortSignal, which the class declares before it and which is therefore
// constructed first; the member order has to stay that way.
ProductCheckTaskBase::ProductCheckTaskBase(tolvan::http::AuthenticatedRequestSender& requestSender,
                                           const tolvan::fundamentals::SingleGameMode& singleGameMode,
                                           const ProductOperationNeededChecker::SystemClock& clock)
    : m_requestSender(requestSender), m_checker(requestSender, m_abortSignal, singleGameMode, clock)
{
    // Qt calls the slots of a signal in the order they were connected, so a result is forwarded to
    // the outside first and productCheckFinished follows through the third connection. The
    // connections are direct, so all of it happens inside the checker's emit.
    m_forwarding = connect(&m_checker, &ProductOperationNeededStateUpdater::checkForUpdateManifest, this,
                           &ProductOperationNeededStateUpdater::checkForUpdateManifest, Qt::DirectConnection);
    connect(&m_checker, &ProductOperationNeededStateUpdater::productConfigurationStored, this,
            &ProductOperationNeededStateUpdater::productConfigurationStored, Qt::DirectConnection);
    connect(&m_checker, &ProductOperationNeededStateUpdater::checkForUpdateManifest, this,
            &ProductCheckTaskBase::onProductCheckResult, Qt::DirectConnection);
}

ProductCheckTaskBase::~ProductCheckTaskBase() = default;

tolvan::scheduling::AnonymousModeReaction ProductCheckTaskBase::reactionToAnonymousMode() const
{
    return tolvan::scheduling::AnonymousModeReaction::Continue;
}

tolvan::scheduling::SubSystemId ProductCheckTaskBase::subSystemId() const
{
    return tolvan::scheduling::SubSystemId::installer;
}

void ProductCheckTaskBase::abort(tolvan::fundamentals::AbortReason reason)
{
    // Cut before the signal is raised, so a check that reacts to the abort can no longer send a
    // result outside. The other two connections stay, so stored configurations and progress are
    // still reported.
    disconnect(m_forwarding);
    m_abortSignal.signal(reason);
}

void ProductCheckTaskBase::onAuthLost() {}

void ProductCheckTaskBase::onProductCheckResult(const ProductCheckResult& result)
{
    // A code such as NeedsDelayedUpdate or NeedsInstalling gives false here, although the
    // forwarded result still carries it.
    emit productCheckFinished(result.productId(),
                              result.code() == tolvan::client::core::ProductCheckCode::NeedsUpdating);
}

bool ProductCheckTaskBase::isStopping() const
{
    return static_cast<bool>(m_abortSignal) || m_requestSender.hasAbortedAllRequests();
}

PeriodicProductCheckTask::PeriodicProductCheckTask(tolvan::http::AuthenticatedRequestSender& requestSender,
                                                   const tolvan::fundamentals::SingleGameMode& singleGameMode,
                                                   const ProductOperationNeededChecker::SystemClock& clock)
    : ProductCheckTaskBase(requestSender, singleGameMode, clock)
{
}

PeriodicProductCheckTask::~PeriodicProductCheckTask() = default;

std::string PeriodicProductCheckTask::idString() const
{
    return "PeriodicProductCheckTask";
}

bool PeriodicProductCheckTask::isPeriodicallyScheduled() const
{
    return true;
}

void PeriodicProductCheckTask::doWorkImpl()
{
    std::unordered_map<tolvan::fundamentals::ProductId, tolvan::product_modification::ProductState> states;
    {
        // The states are copied out in a block of their own, so the database object is gone before
        // the checks start. The loop works on this snapshot and does not see states stored later.
        TolvanDb db("PeriodicProductCheckTask::doWorkImpl retrieve states");
        states = tolvan::product_modification::allProductStatesByProductId(db.session());
        db.release();
    }
    for (const auto& entry : states) {
        const tolvan::fundamentals::ProductId& productId = entry.first;
        // The products left over get no signal at all, and the closing log line is skipped.
        if (m_abortSignal) {
            return;
        }
        emit aboutToCheckProduct(productId);
        // Poco::Exception derives from std::exception, so its handler has to come first or it
        // would not be reached. Each handler emits failedToCheckProduct, which closes the progress
        // opened by aboutToCheckProduct.
        try {
            m_checker.checkProduct(productId, entry.second, tolvan::product_management::UpdateCheckMode::Regular);
        } catch (const tolvan::scheduling::TaskConnectionError& error) {
            // A connection error ends the whole run: if the second of five products fails this
            // way, the other three are not tried.
            Logger::Info("The periodic product check task is stopping. {}", error.what());
            emit failedToCheckProduct(productId);
            return;
        } catch (const Poco::Exception& error) {
            if (isStopping()) {
                Logger::Info("The periodic check of product '{}' ends with the client's stop: {}", productId.str(),
                             error.displayText());
                emit failedToCheckProduct(productId);
                return;
            }
            // The client is not stopping, so the failure counts for this product alone and the
            // loop goes on with the next.
            Logger::ExceptionError(error, "Failed to perform period check upon product '{}'.", productId.str());
            emit failedToCheckProduct(productId);
        } catch (const std::exception& error) {
            if (isStopping()) {
                Logger::Info("The periodic check of product '{}' ends with the client's stop: {}", productId.str(),
                             tolvan::error_handling::shortErrorMessage(error));
                emit failedToCheckProduct(productId);
                return;
            }
            Logger::Error("Failed to perform period check upon product '{}'. {}", productId.str(), error.what());
            emit failedToCheckProduct(productId);
        }
    }
    // Reached only when the loop ran to its end; the count includes products whose check failed.
    Logger::Info("The periodic product check looked at {} stored products.", states.size());
}

SingleProductCheckTask::SingleProductCheckTask(tolvan::fundamentals::ProductId productId,
                                               tolvan::http::AuthenticatedRequestSender& requestSender,
                                               tolvan::product_management::UpdateCheckMode mode,
                                               const tolvan::fundamentals::SingleGameMode& singleGameMode,
                                               const ProductOperationNeededChecker::SystemClock& clock)
    : ProductCheckTaskBase(requestSender, singleGameMode, clock), m_productId(std::move(productId)), m_mode(mode)
{
}

SingleProductCheckTask::~SingleProductCheckTask() = default;

tolvan::fundamentals::ProductId SingleProductCheckTask::productId() const
{
    return m_productId;
}

std::string SingleProductCheckTask::idString() const
{
    return "SingleProductCheckTask";
}

bool SingleProductCheckTask::isPeriodicallyScheduled() const
{
    return false;
}

bool SingleProductCheckTask::runsAgainWhenAskedDuringItsRun() const
{
    return true;
}

bool SingleProductCheckTask::replacesQueued(const tolvan::scheduling::ClientTask& queued) const
{
    // The modes are ordered by what a check does: each does all that a weaker one does.
    const auto* check = dynamic_cast<const SingleProductCheckTask*>(&queued);
    // The cast gives null for another kind of task. The comparison is strict, so a queued check of
    // the same or a stronger mode keeps its place.
    return check != nullptr && check->m_productId == m_productId && check->m_mode < m_mode;
}

void SingleProductCheckTask::doWorkImpl()
{
    emit aboutToCheckProduct(m_productId);
    try {
        // The state is read when the task runs, not when it is created, so changes stored while it
        // was queued are taken into account.
        tolvan::product_modification::ProductState state(m_productId,
                                                         tolvan::product_modification::ProductInstallationState::None,
                                                         tolvan::product_modification::ProductOperationState::Nothing);
        {
            TolvanDb db("SingleProductCheckTask::doWorkImpl retrieve state");
            db.session() >> state;
            db.release();
        }
        m_checker.checkProduct(m_productId, state, m_mode);
    } catch (const std::exception& error) {
        // There is no loop to end here, so a stop is not told apart from a real failure: both are
        // logged as a warning and reported once.
        Logger::Warning("Cannot perform single product check of the product '{}'. {}", m_productId.str(), error.what());
        emit failedToCheckProduct(m_productId);
    }
}

}  // namespace TolvanClient
