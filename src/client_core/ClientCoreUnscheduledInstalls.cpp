#include "client_core/ClientCoreProductOperations.h"

#include "client_application/CommandDecision.h"
#include "client_core/InstallFailures.h"
#include "client_core/jobs/JobEventHandler.h"
#include "communication/ActionPublisher.h"
#include "product_management/ProductOperationResult.h"
#include "scheduling/JobActions.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <string>

// What becomes of an install whose job could not be made, whichever way it was asked for: the
// command of another start, a request a start took up, a link, the page's install button.
namespace TolvanClient {

namespace {

using tolvan::client_application::CommandDecision;
using tolvan::client_application::CommandDecisionSink;
using tolvan::fundamentals::ProductId;
using tolvan::service_library::Logger;

// The result of the error being handled, as a job's install would end with it.
tolvan::product_management::ProductOperationResult currentInstallFailureResult()
{
    // Within the handler the error is the one being handled, which the translation rethrows.
    return std::current_exception() ? translateCurrentExceptionToProductOperationResult()
                                    : tolvan::product_management::ProductOperationResult::FailSanityCheckDownloaded;
}

// The cause may end a sentence of its own: what follows it is its next clause.
std::string withoutFullStop(std::string text)
{
    if (text.ends_with('.')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

void ClientCoreProductOperations::settleUnscheduledInstall(const InstallRequest& install, UnscheduledInstallCause cause,
                                                           const std::string& why, const CommandDecisionSink& decision)
{
    const ProductId& productId = install.productId;
    const std::string said = withoutFullStop(why);
    const UnscheduledInstallVerdict judged =
        judgeUnscheduledInstall(install, cause, installRequestIsStored(productId), currentInstallFailureResult());
    std::string reason;
    if (judged.outcome == UnscheduledInstallOutcome::NothingStored) {
        reason = said + "; nothing is stored, so nothing of it runs later: give the command again to try once more";
    } else {
        reason = reasonWithVerdict(said, judged.verdict);
    }
    if (judged.verdict.outcome == InstallFailureOutcome::EndsTheInstall) {
        if (judged.outcome != UnscheduledInstallOutcome::NothingStored) {
            forgetEndedInstall(productId);
        }
        decision.decide(CommandDecision::failed(fmt::format("{} could not be scheduled: {}", install.name, reason)));
    } else {
        Logger::Info("The install of product {} is stored and goes on later: {}", productId.str(), reason);
        decision.decide(
            CommandDecision::taken(fmt::format("{} is stored and goes on later: {}", install.name, reason)));
    }
    tolvan::communication::ActionPublisher().publishAction(
        std::make_unique<tolvan::scheduling::JobSchedulingFailedAction>(install.name, reason));
}

}  // namespace TolvanClient
