/*
 * Lets callers sync a product's cloud saves by its id alone: the providers supply the
 * installation, configuration, authorization and user, and the synchronizer does the work.
 * Running, resolving and retrying all pass through check first, and a refused product is logged
 * and goes no further. An accepted request is recorded before it is handed over, so requests()
 * also holds those whose sync later fails. A retry does the same inside an operation of the
 * executor, while the other two work on the caller's thread.
 */
#include "cloud_storage/CloudSavesSynchronizerFacade.h"

#include "cloud_storage/CloudSavesSynchronizer.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "preferences/ConfigurationProvider.h"
#include "product_management/InstalledProduct.h"
#include "product_management/ProductConfiguration.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "website_data/ProductAuthorization.h"

#include <stdexcept>
#include <utility>

namespace tolvan::cloud_storage {

using service_library::Logger;
using service_message_interchange::CloudSyncContext;
using service_message_interchange::CloudSyncResult;

namespace {

// Installation id, SDK credentials, saves' locations, the rollout and both cloud-saves
// notifications: a user's retry is checked and reported like a game start.
constexpr auto facadeRetryAttributes = static_cast<CloudSyncAttribute>(0xCF);

}  // namespace

// Holds its parts by value and stays in the calling method's frame. The synchronizer receives
// references into it, so it has to live until that call returns.
struct CloudSavesSynchronizerFacade::Checked {
    product_management::InstalledProduct installed;
    product_management::ProductConfiguration configuration;
    website_data::ProductAuthorization authorization;
};

CloudSavesSynchronizerFacade::CloudSavesSynchronizerFacade(std::unique_ptr<CloudSavesSynchronizer> synchronizer,
                                                           scheduling::OperationExecutor& executor, Providers providers)
    : m_synchronizer(std::move(synchronizer)), m_executor(executor), m_providers(std::move(providers))
{
    // The other methods use the pointer without a test, so a null one is refused here.
    if (!m_synchronizer) {
        throw std::invalid_argument("The cloud-saves facade needs a synchronizer");
    }
}

CloudSavesSynchronizerFacade::~CloudSavesSynchronizerFacade()
{
    // The providers and whatever their callables hold are released before the synchronizer.
    // Resetting the synchronizer then runs its destructor, which asks for running syncs to be
    // aborted if it has a communication service.
    m_providers = Providers{};
    m_synchronizer.reset();
}

void CloudSavesSynchronizerFacade::abortAllSyncs()
{
    m_synchronizer->abortAllSyncs();
}

bool CloudSavesSynchronizerFacade::isSyncInProgress(const fundamentals::ProductId& productId) const
{
    return m_synchronizer->isSyncInProgress(productId);
}

// Gathers what a sync needs, or logs why there will be none and returns an empty value. The verb
// (run, resolve or retry) only completes the log text.
fundamentals::Optional<CloudSavesSynchronizerFacade::Checked>
CloudSavesSynchronizerFacade::check(const fundamentals::ProductId& productId, const char* verb) const
{
    // A provider that is not set is replaced by a default built from the product id, here and for
    // the authorization.
    auto configuration = m_providers.productConfiguration ? m_providers.productConfiguration(productId)
                                                          : product_management::ProductConfiguration(productId);
    // Without this provider the product counts as not installed, so the check ends just below.
    auto installed = m_providers.installedProduct ? m_providers.installedProduct(productId)
                                                  : fundamentals::Optional<product_management::InstalledProduct>();
    if (!installed) {
        Logger::Error("Cannot {} CloudSync for product '{}', because it is not installed.", verb, productId.str());
        return fundamentals::nullOpt;
    }
    // Each level is asked only when the ones before allow it; the texts keep the spelling that
    // support tools search the log for.
    const bool enabled = configuration.isCloudSavesSupported() && m_providers.isGlobalCloudStorageEnabled &&
                         m_providers.isGlobalCloudStorageEnabled() && installed->settings.cloudStorageEnabled &&
                         configuration.cloudSaves().hasValue();
    if (!enabled) {
        Logger::Error("Cannot {} CloudSync for product '{}', becuse it is disabled", verb, productId.str());
        return fundamentals::nullOpt;
    }
    // The authorization is fetched last, so no provider is asked for it when the product is
    // missing or disabled. Because the test above ended with hasValue(), callers may dereference
    // cloudSaves() of the returned configuration.
    auto authorization = m_providers.productAuthorization ? m_providers.productAuthorization(productId)
                                                          : website_data::ProductAuthorization(productId);
    return Checked{std::move(*installed), std::move(configuration), std::move(authorization)};
}

// The lock ends with the append, before the caller starts a sync that can block for minutes, so
// requests() stays usable from other threads meanwhile.
void CloudSavesSynchronizerFacade::record(Request request)
{
    const std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
}

CloudSyncResult CloudSavesSynchronizerFacade::syncIfPossible(const fundamentals::ProductId& productId,
                                                             CloudSyncAttribute attributes, CloudSyncContext context,
                                                             Policy policy, Flags flags, std::chrono::minutes timeout,
                                                             const fundamentals::AbortSignal& abort,
                                                             const std::function<void(float)>& progress,
                                                             unsigned short cloudSyncUserThreshold)
{
    // The user id is read before the check, so this provider is called even for a product that is
    // then refused. With no provider the id is 0.
    const auto userId = m_providers.userId ? m_providers.userId() : 0ULL;
    const auto checked = check(productId, "run");
    if (!checked) {
        return CloudSyncResult::SyncDisabled;
    }
    // The last two values mark the kind of request: both false for a plain sync, true and false
    // for a resolved conflict, false and true for a retry.
    record(Request{productId, attributes, context, policy, flags, timeout, cloudSyncUserThreshold, false, false});
    // The literal true is the enabled argument: a product for which cloud saves are off has
    // already been turned away by check.
    return m_synchronizer->syncIfPossible(attributes, context, productId, checked->installed.installationId(),
                                          checked->authorization, *checked->configuration.cloudSaves(),
                                          checked->installed.installPath(), policy, flags, true, timeout, abort,
                                          progress, userId, cloudSyncUserThreshold);
}

void CloudSavesSynchronizerFacade::resolveConflict(const fundamentals::ProductId& productId, Policy policy,
                                                   std::chrono::minutes timeout, const fundamentals::AbortSignal& abort,
                                                   const std::function<void(float)>& progress,
                                                   const fundamentals::Optional<CloudSyncAttribute>& attributes)
{
    const auto checked = check(productId, "resolve");
    // The method returns nothing, so for a refused product the log line from check is the only
    // trace.
    if (!checked) {
        return;
    }
    // This call is given no context and no modifiers, so the record holds an empty context and
    // SYNCHRONIZATION_MODIFIER_NONE.
    record(Request{productId, attributes, fundamentals::nullOpt, policy,
                   protocols::communication_service::SYNCHRONIZATION_MODIFIER_NONE, timeout, 0, true, false});
    // The attributes are passed on as they came; when empty, the choice of a default is left to
    // the synchronizer.
    m_synchronizer->resolveConflict(productId, checked->installed.installationId(), checked->authorization,
                                    *checked->configuration.cloudSaves(), checked->installed.installPath(), policy,
                                    timeout, abort, progress, attributes);
}

void CloudSavesSynchronizerFacade::retryCloudSync(const fundamentals::ProductId& productId,
                                                  const std::function<void(float)>& progress)
{
    // The id and the callback are captured by value, so the producer does not depend on the
    // caller's arguments. The facade itself is captured as a pointer and must outlive the
    // operation. Installation, settings and user are looked up inside the producer, so they are
    // those of the moment it runs.
    auto producer = [this, productId, progress](const fundamentals::AbortSignal& abort) -> bool {
        const auto userId = m_providers.userId ? m_providers.userId() : 0ULL;
        const auto checked = check(productId, "retry");
        if (!checked) {
            return false;
        }
        Logger::Info("Starting retry CloudSync for product '{}'.", productId.str());
        const auto& configuration = preferences::ConfigurationProvider::instance();
        // With local file deletion enabled the flags are 0; otherwise they carry the modifier that
        // turns deletion off.
        const auto flags = flagsForLocalDeletion(configuration.isCloudSyncLocalFileDeletionEnabled());
        const auto threshold = configuration.userActionCloudSynchronisation();
        // With this policy a conflict found by the retry makes it fail, rather than one side being
        // chosen without the user.
        const auto policy = protocols::communication_service::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT;
        record(Request{productId, facadeRetryAttributes, CloudSyncContext::Retry, policy, flags,
                       std::chrono::minutes(0), threshold, false, true});
        // The outcome reaches the core through the synchroniser's finished signal.
        m_synchronizer->syncIfPossible(facadeRetryAttributes, CloudSyncContext::Retry, productId,
                                       checked->installed.installationId(), checked->authorization,
                                       *checked->configuration.cloudSaves(), checked->installed.installPath(), policy,
                                       flags, true, std::chrono::minutes(0), abort, progress, userId, threshold);
        // True means only that the sync was run, whatever its result; false means that check
        // refused the product. The completion callback below ignores both.
        return true;
    };
    // An exception from the producer ends as a log line in the error handler and is not passed on
    // to whoever asked for the retry.
    m_executor.runProducer<bool>(
        fmt::format("Running Retry CloudSync for product '{}'", productId.str()), producer, [](bool&&) {},
        [](const std::exception& error) {
            Logger::Error("Error while retrying cloud saves. Error: {}", error_handling::shortErrorMessage(error));
        });
}

std::vector<CloudSavesSynchronizerFacade::Request> CloudSavesSynchronizerFacade::requests() const
{
    // The list is copied under the lock, so the caller can walk through it while new requests are
    // being added.
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

}  // namespace tolvan::cloud_storage
