/*
 * Decides what follows when a product check finds that an installed game needs an update: nothing,
 * a stored delay, a later look at the patch status, or an update job. Both entry points first run
 * startUpdateReaction(), which refreshes the game's view data and applies the user's settings.
 * Unless the check was forced or a delay applies, control reaches
 * scheduleUpdateJobIfDiffPatchStatusFinal(), which asks the content system whether the patch is
 * still being made. Retry counters per product limit the waiting, and
 * scheduleUpdateJobToLatestBuild() drops them when it adds the job.
 */
#include "client_application/ProductEventProvider.h"
#include "client_core/ProductOperationInvoker.h"
#include "client_core/ProductOperationsInterface.h"
#include "client_core/jobs/JobEventHandler.h"
#include "content_system/ContentSystemApi.h"
#include "content_system/DiffPatchStatus.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/QovGameReleaseKey.h"
#include "http/RequestSender.h"
#include "http/ResponseFetcher.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductSettings.h"
#include "product_management/UpdateCheckMode.h"
#include "product_storage/TolvanDb.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "product_update_delaying/ProductUpdateDelayConfigurationMonitor.h"
#include "product_update_delaying/UpdateDelaySelection.h"
#include "scheduling/JobRecords.h"
#include "scheduling/internals/LinearDelayCalculator.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"

#include <fmt/chrono.h>

namespace tolvan::client::core {

namespace {

using client_application::ProductEvent;
using client_application::ProductEventProvider;
using service_library::Logger;

// Bounds the wait for a patch that stays in the making. The delays add up to 5 + 10 + 40 * 15 =
// 615 minutes, so the update starts after ten and a quarter hours at the earliest if the answer
// never changes.
constexpr std::uint8_t maxAttempts = 42;
// The fifth failed request starts the update at once, so just four delays are used: 10 + 15 + 20 +
// 25 = 70 minutes.
constexpr std::uint8_t maxFailures = 5;

// The wait after the n-th answer that the patch is still being made: 5, 10, then 15 minutes.
std::chrono::minutes generatingDelay(unsigned attempts)
{
    scheduling::internals::LinearDelayCalculator<std::chrono::minutes> calculator(
        std::chrono::minutes(0), std::chrono::minutes::min(), std::chrono::minutes(15));
    calculator.setIncrement(std::chrono::minutes(5));
    return calculator.afterAttempt(attempts);
}

// The wait after the n-th failed status request: 10, 15, 20, 25 minutes.
std::chrono::minutes failureDelay(unsigned failures)
{
    scheduling::internals::LinearDelayCalculator<std::chrono::minutes> calculator(
        std::chrono::minutes(5), std::chrono::minutes::min(), std::chrono::minutes(30));
    calculator.setIncrement(std::chrono::minutes(5));
    return calculator.afterAttempt(failures);
}

}  // namespace

// Combines the game's own setting with the global one; isAutoUpdateEnabled() holds the rule for
// how they interact. A refusal is logged with both values, so the log shows which of them to look
// at.
bool ProductOperationInvoker::autoUpdateAllowed(const product_management::InstalledProduct& product)
{
    const bool global = preferences::Preferences::Instance().featureAutoUpdateGames();
    const bool perGame = product.settings.autoUpdateEnabled;
    if (product_management::isAutoUpdateEnabled(perGame, global)) {
        return true;
    }
    Logger::Debug("Automatic update for the game {} skipped, because the game has auto-updates disabled by user "
                  "preference (global setting: {}, per-game setting: {}).",
                  product.productId().str(), global, perGame);
    return false;
}

bool ProductOperationInvoker::startUpdateReaction(const product_management::InstalledProduct& product)
{
    // Comes before the checks, so the view data is requested even when the update is then refused.
    m_jobEventHandler.fetchGameViewInformation(product.productId(), preferences::Preferences::Instance().language(),
                                               true, true, true);
    if (!autoUpdateAllowed(product)) {
        return false;
    }
    // The status request and the lookup of the user's delay both go through this sender, so
    // without a signed-in user the reaction ends here.
    if (!m_requestSender.isSignedIn()) {
        Logger::Warning("User not signed in when attempting to update game {}. Skipping.", product.productId().str());
        return false;
    }
    return true;
}

// Reacts to a check without looking at configured update delays. The lock parameter has no name
// and is not used; it makes the caller present a ProductLock.
void ProductOperationInvoker::onProductCheckCodeNeedsUpdating(const TolvanClient::ProductCheckResult& result,
                                                              const product_management::ProductLock&)
{
    const auto product = product_management::InstalledProducts::Instance().product(result.productId());
    if (!startUpdateReaction(product)) {
        return;
    }
    const auto& mode = result.updateCheckMode();
    // A forced check goes straight to the job and does not wait for a patch. Without a mode the
    // normal way is taken.
    if (mode.hasValue() && *mode == product_management::UpdateCheckMode::ForceUpdate) {
        Logger::Info("Skipping checking diff patch status for '{}', because the update check was forced.",
                     result.productId().str());
        scheduleUpdateJobToLatestBuild(product, result.dlcs());
        return;
    }
    // A result without a build id passes 0 as the target build.
    scheduleUpdateJobIfDiffPatchStatusFinal(product, result.dlcs(), result.buildId().valueOr(0));
}

// As above, but a configured delay comes first: the update is then stored for later and no status
// request is made. The update check mode plays no part on this path.
void ProductOperationInvoker::scheduleDelayedUpdateOrUpdate(const TolvanClient::ProductCheckResult& result,
                                                            const product_management::ProductLock&)
{
    const fundamentals::ProductId& productId = result.productId();
    const auto product = product_management::InstalledProducts::Instance().product(productId);
    if (!startUpdateReaction(product)) {
        return;
    }
    {
        // The block ends the life of the database object before the status request below, so it is
        // not kept open during network traffic. Both ways out call release() first; an exception
        // leaves the block without that call.
        product_storage::tolvan_db::TolvanDb db("Select and schedule delayed auto update");
        const product_update_delaying::ProductUpdateDelayConfiguration configuration =
            m_updateDelayMonitor->configuration();
        const std::chrono::seconds delay =
            product_update_delaying::findUpdateDelayFor(m_requestSender.userId(), product, configuration, db.session());
        // A delay of zero or less counts as none.
        if (delay >= std::chrono::seconds(1)) {
            const product_update_delaying::DelayedAutoUpdate::TimePoint runAfter =
                std::chrono::time_point_cast<std::chrono::seconds>(m_clock.now()) + delay;
            db.session() << product_update_delaying::DelayedAutoUpdate(productId, runAfter);
            db.release();
            // The remaining time is cut to whole hours: a delay of 90 minutes is logged as 1h.
            Logger::Info("Automatic update for game {} skipped; delaying update after {:%F %TT%z} ({} from now).",
                         productId.str(), runAfter, std::chrono::duration_cast<std::chrono::hours>(delay));
            return;
        }
        db.release();
    }
    scheduleUpdateJobIfDiffPatchStatusFinal(product, result.dlcs(), result.buildId().valueOr(0));
}

// Makes one status request and acts on the answer. It neither sleeps nor loops: to wait, it
// records an event with the delay and returns, and a later call carries on with the counters kept
// for the product. An absent status counts as final, like any status other than Generating.
void ProductOperationInvoker::scheduleUpdateJobIfDiffPatchStatusFinal(
    const product_management::InstalledProduct& product,
    const fundamentals::Optional<std::set<fundamentals::ProductId>>& dlcs, std::uint64_t targetBuildId)
{
    const fundamentals::ProductId& productId = product.productId();
    Logger::Info("Checking diff patch status for product '{}' before scheduling an update job.", productId.str());
    ProductEventProvider(productId).clearEvent(ProductEvent::RecentlyChecked);
    fundamentals::Optional<content_system::DiffPatchStatus> status;
    try {
        status = diffPatchStatus(product, targetBuildId);
    } catch (const http::ResponseFetcherError& error) {
        // Failures and attempts are counted apart, and an answer between two failures does not
        // reset the failures.
        DiffPatchRetries& retries = diffPatchRetriesFor(productId);
        ++retries.failures;
        Logger::Error("Failed to check diff patch status (attempt {}/{}) for '{}': {}", unsigned{retries.failures},
                      unsigned{maxFailures}, productId.str(), error.what());
        if (retries.failures < maxFailures) {
            const std::chrono::minutes delay = failureDelay(retries.failures);
            // The format prints the minutes within the hour, which suits delays below 60; a full
            // hour would appear as 00.
            Logger::Notice("Another diff patch status check will be attempted after at least {:%Mmin}.", delay);
            ProductEventProvider(productId).setEvent(ProductEvent::DiffPatchStatusCheckFailed, delay);
            return;
        }
        Logger::Notice("Maximum number ({}) of diff patch status check failures reached. Scheduling update for '{}'.",
                       unsigned{maxFailures}, productId.str());
        // Erases the entry that the reference above points to, so the counters must not be used
        // after this call.
        scheduleUpdateJobToLatestBuild(product, dlcs);
        return;
    }
    if (!status.hasValue() || *status != content_system::DiffPatchStatus::Generating) {
        scheduleUpdateJobToLatestBuild(product, dlcs);
        return;
    }
    DiffPatchRetries& retries = diffPatchRetriesFor(productId);
    // Tested before counting: 42 answers of Generating lead to a wait, and the 43rd starts the
    // update.
    if (retries.attempts >= maxAttempts) {
        Logger::Warning("Reached the maximum number of attempts ({}) but diff patch status is still '{}'. Scheduling "
                        "the update for '{}' anyway.",
                        unsigned{maxAttempts}, *status, productId.str());
        scheduleUpdateJobToLatestBuild(product, dlcs);
        return;
    }
    ++retries.attempts;
    const std::chrono::minutes delay = generatingDelay(retries.attempts);
    Logger::Info("Skipping scheduling update for '{}' due to diff patch status. Will retry after at least {:%Mmin} "
                 "(attempt {}).",
                 productId.str(), delay, unsigned{retries.attempts});
    ProductEventProvider(productId).setEvent(ProductEvent::WaitingForDiffPatch, delay);
}

// The common end of the paths that start an update. Counters and waiting events go first, so the
// next update of this product begins its count anew.
void ProductOperationInvoker::scheduleUpdateJobToLatestBuild(
    const product_management::InstalledProduct& product,
    const fundamentals::Optional<std::set<fundamentals::ProductId>>& dlcs)
{
    const fundamentals::ProductId& productId = product.productId();
    m_diffPatchRetries.erase(productId);
    ProductEventProvider events(productId);
    events.clearEvent(ProductEvent::WaitingForDiffPatch);
    events.clearEvent(ProductEvent::DiffPatchStatusCheckFailed);
    Logger::Info("Scheduling update of '{}' to the latest build.", productId.str());
    product_management::ProductBuildIdentification target = product.buildIdentification;
    // A given set replaces the installed one, even when it is empty; an absent one leaves the
    // installed contents as they are.
    if (dlcs.hasValue()) {
        target.dlcs = *dlcs;
    }
    // Without a build id the job is not tied to the build the game has now, which was copied along
    // with the rest.
    target.buildId = fundamentals::nullOpt;
    static_cast<void>(m_productOperations.addUpdateProductJob(target, false));
}

// Asks for the state of the patch between the installed and the target build. With no installed
// build there is nothing to compare, so the result is empty and the caller updates without
// waiting. Request errors pass through to the caller, which counts them.
fundamentals::Optional<content_system::DiffPatchStatus>
ProductOperationInvoker::diffPatchStatus(const product_management::InstalledProduct& product,
                                         std::uint64_t targetBuildId)
{
    const auto& installedBuild = product.buildIdentification.buildId;
    if (!installedBuild.hasValue()) {
        Logger::Info("Current build ID is unknown --- cannot retrieve diff patch status.");
        return fundamentals::nullOpt;
    }
    content_system::ContentSystemApi api(m_requestSender, fundamentals::AbortSignal::nonAbortable_);
    const content_system::DiffPatchStatus status =
        api.diffPatchStatus(fundamentals::QovGameReleaseKey(fundamentals::GameReleaseKey(product.productId())),
                            *installedBuild, targetBuildId);
    Logger::Info("Diff patch status for '{}' updating from build {} to build {} is '{}'.", product.productId().str(),
                 *installedBuild, targetBuildId, status);
    return status;
}

// Creates the entry on first use. The reference holds until the product's entry is erased.
ProductOperationInvoker::DiffPatchRetries&
ProductOperationInvoker::diffPatchRetriesFor(const fundamentals::ProductId& productId)
{
    return m_diffPatchRetries[productId];
}

}  // namespace tolvan::client::core
