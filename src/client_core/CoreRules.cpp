/*
 * Turns states the caller passes in into decisions, message texts and a file path, and carries
 * none of them out. Most results depend on the arguments alone; the two functions that take a
 * session read the stored product states through it and return plain lists. The decision and its
 * log text are separate steps: an outcome goes to the matching message function, which returns an
 * empty view when there is nothing to say.
 */
#include "client_core/CoreRules.h"

#include "authentication/OnlineState.h"
#include "connectivity/ApiStatus.h"
#include "fundamentals/Constants.h"
#include "product_modification/ProductInstallationState.h"
#include "product_modification/ProductState.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"

namespace TolvanClient::core_rules {

// Any status other than Online pauses, including one added to the enumeration later.
bool startsPausedForConnection(tolvan::connectivity::ApiStatus status)
{
    return status != tolvan::connectivity::ApiStatus::Online;
}

// Both conditions must hold: a sign-in that ended while the status is not Online leaves the stored
// jobs alone.
bool clearsStoredJobsAtStart(bool signInEnded, tolvan::connectivity::ApiStatus status)
{
    return signInEnded && status == tolvan::connectivity::ApiStatus::Online;
}

// nullopt means that the state calls for no check, which is also the answer for every state not
// named here.
std::optional<std::string> storedStateCheckReason(tolvan::product_modification::ProductInstallationState state)
{
    using State = tolvan::product_modification::ProductInstallationState;
    switch (state) {
    case State::MissingMinimanifest:
        return std::string("job state missing mini-manifest");
    case State::RequestInstall:
        return std::string("job state requesting installation");
    default:
        return std::nullopt;
    }
}

// The order decides which reason is reported: a busy installer with no job queue gives
// SkippedInstallerBusy. jobQueueBusy counts only once the queue exists.
PeriodicCheckOutcome periodicCheckOutcome(bool installerBusy, bool jobQueueExists, bool jobQueueBusy)
{
    if (installerBusy) {
        return PeriodicCheckOutcome::SkippedInstallerBusy;
    }
    if (!jobQueueExists) {
        return PeriodicCheckOutcome::SkippedNoJobQueue;
    }
    if (jobQueueBusy) {
        return PeriodicCheckOutcome::SkippedJobsBusy;
    }
    return PeriodicCheckOutcome::CheckAllProducts;
}

std::string_view periodicCheckSkipMessage(PeriodicCheckOutcome outcome)
{
    switch (outcome) {
    case PeriodicCheckOutcome::SkippedInstallerBusy:
        return "The scheduling for the periodic product check was skipped as the installer is busy.";
    case PeriodicCheckOutcome::SkippedNoJobQueue:
        return "The scheduling for the periodic product check was skipped as the job queue doesn't exist yet.";
    case PeriodicCheckOutcome::SkippedJobsBusy:
        return "The scheduling for the periodic product check was skipped as the jobs are busy.";
    case PeriodicCheckOutcome::CheckAllProducts:
        break;
    }
    return {};
}

}  // namespace TolvanClient::core_rules

namespace TolvanClient::core_rules {
std::uint32_t clampedProgress(double percent)
{
    // Negated because NaN fails every comparison: `percent <= 0.0` would let it through to the
    // cast, which is undefined for NaN.
    if (!(percent > 0.0)) {
        return 0;  // NaN and everything at or below zero
    }
    if (percent >= 100.0) {
        return 100;
    }
    // The cast cuts the fraction off, so 99.9 gives 99 and 100 appears only from 100.0 upwards.
    return static_cast<std::uint32_t>(percent);
}
}  // namespace TolvanClient::core_rules

namespace TolvanClient::core_rules {
std::vector<StoredStateCheck> storedStateChecks(tolvan::sql_fundamentals::DatabaseSession& session)
{
    std::vector<StoredStateCheck> checks;
    for (const auto& state :
         tolvan::sql_fundamentals::allEntries<tolvan::product_modification::ProductState>(session)) {
        if (auto reason = storedStateCheckReason(state.installationState())) {
            checks.push_back({std::move(*reason), state.productId().str()});
        }
    }
    return checks;
}

// Goes by the operation state, where storedStateChecks goes by the installation state, so one
// product can be in both lists.
std::vector<std::string> uninstallsLeftUnderWay(tolvan::sql_fundamentals::DatabaseSession& session)
{
    std::vector<std::string> products;
    for (const auto& state :
         tolvan::sql_fundamentals::allEntries<tolvan::product_modification::ProductState>(session)) {
        if (tolvan::product_modification::isUninstalling(state.operationState())) {
            products.push_back(state.productId().str());
        }
    }
    return products;
}
}  // namespace TolvanClient::core_rules

namespace TolvanClient::core_rules {
CommServiceStep commServiceStepFor(bool keepAlive, tolvan::authentication::OnlineState state)
{
    // Without keepAlive even a logged-out state gives None, not Stop.
    if (!keepAlive) {
        return CommServiceStep::None;
    }
    return tolvan::authentication::isLoggedIn(state) ? CommServiceStep::Start : CommServiceStep::Stop;
}

std::string_view commServiceStepMessage(CommServiceStep step)
{
    switch (step) {
    case CommServiceStep::Start:
        return "Starting Communication Service on login.";
    case CommServiceStep::Stop:
        return "Stopping Communication Service due to logout.";
    case CommServiceStep::None:
        break;
    }
    return {};
}

std::string commServiceConfigPath(const std::string& globalSupportFolder)
{
    std::string path = globalSupportFolder;
    // "/a" and "/a/" both lead to "/a/" plus the file name. An empty folder gets no slash, which
    // would turn the relative name into a path at the root.
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + tolvan::fundamentals::constants::commServiceConfigFileName;
}
}  // namespace TolvanClient::core_rules
