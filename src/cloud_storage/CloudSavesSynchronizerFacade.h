#pragma once

#include "cloud_storage/CloudSavesSynchronizerInterface.h"
#include "cloud_storage/CloudSyncAttribute.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "service_message_interchange/CloudSyncContext.h"
#include "service_message_interchange/SynchronizationEnums.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::scheduling {
class OperationExecutor;
}
namespace tolvan::product_management {
class InstalledProduct;
class ProductConfiguration;
}  // namespace tolvan::product_management
namespace tolvan::website_data {
class ProductAuthorization;
}

namespace tolvan::cloud_storage {

class CloudSavesSynchronizer;

// The client core's entry to cloud saves: owns the synchroniser and lets a synchronisation or a
// conflict resolution reach it only for an installed product whose cloud saves are on at every
// level (the game supports them, the client-wide setting, the product's own setting, and the
// configuration has its cloud-saves part). A retry the user asks for runs as an operation of the
// executor. Any thread; the providers are called on the caller's or the executor's thread.
class CloudSavesSynchronizerFacade : public CloudSavesSynchronizerInterface {
public:
    // What the facade reads of the signed-in session whenever it needs it, from any thread. An
    // empty function reads nothing: no user, no installed product, the empty configuration and
    // authorization, and cloud saves off.
    struct Providers {
        std::function<unsigned long long()> userId;
        std::function<fundamentals::Optional<product_management::InstalledProduct>(const fundamentals::ProductId&)>
            installedProduct;
        std::function<product_management::ProductConfiguration(const fundamentals::ProductId&)> productConfiguration;
        std::function<website_data::ProductAuthorization(const fundamentals::ProductId&)> productAuthorization;
        std::function<bool()> isGlobalCloudStorageEnabled;
    };

    using Policy = protocols::communication_service::SynchronizationPolicy;
    using Flags = protocols::communication_service::SynchronizationModifierFlag;

    // One synchronisation or resolution that passed the checks and reached the synchroniser.
    struct Request {
        fundamentals::ProductId productId;
        fundamentals::Optional<CloudSyncAttribute> attributes;
        fundamentals::Optional<service_message_interchange::CloudSyncContext> context;
        Policy policy = protocols::communication_service::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT;
        Flags flags = protocols::communication_service::SYNCHRONIZATION_MODIFIER_NONE;
        std::chrono::minutes waitingTime{0};
        unsigned short permille = 0;
        bool resolution = false;
        // Asked again by the user after a failed synchronisation.
        bool retry = false;
    };

    CloudSavesSynchronizerFacade(std::unique_ptr<CloudSavesSynchronizer> synchronizer,
                                 scheduling::OperationExecutor& executor, Providers providers = {});
    // Releases the providers, then the synchroniser (which aborts what still runs).
    ~CloudSavesSynchronizerFacade() override;
    CloudSavesSynchronizerFacade(const CloudSavesSynchronizerFacade&) = delete;
    CloudSavesSynchronizerFacade& operator=(const CloudSavesSynchronizerFacade&) = delete;

    CloudSavesSynchronizer& synchronizer() { return *m_synchronizer; }
    void abortAllSyncs();

    bool isSyncInProgress(const fundamentals::ProductId& productId) const override;

    // SyncDisabled with an Error line for a product that is not installed or not enabled;
    // otherwise the synchroniser's result. Blocks the caller for the whole synchronisation.
    service_message_interchange::CloudSyncResult
    syncIfPossible(const fundamentals::ProductId& productId, CloudSyncAttribute attributes,
                   service_message_interchange::CloudSyncContext context, Policy policy, Flags flags,
                   std::chrono::minutes timeout, const fundamentals::AbortSignal& abort,
                   const std::function<void(float)>& progress, unsigned short cloudSyncUserThreshold);
    // Runs the pending conflict's synchronisation again with the policy; the same checks.
    void resolveConflict(const fundamentals::ProductId& productId, Policy policy, std::chrono::minutes timeout,
                         const fundamentals::AbortSignal& abort, const std::function<void(float)>& progress,
                         const fundamentals::Optional<CloudSyncAttribute>& attributes);
    // Returns at once; the synchronisation runs on the executor and its outcome leaves through the
    // synchroniser's finished signal.
    void retryCloudSync(const fundamentals::ProductId& productId, const std::function<void(float)>& progress);

    // Copies of the requests that reached the synchroniser, oldest first.
    std::vector<Request> requests() const;

private:
    struct Checked;
    // The installed product, its configuration and authorization, or empty after the refusal's line.
    fundamentals::Optional<Checked> check(const fundamentals::ProductId& productId, const char* verb) const;
    void record(Request request);

    std::unique_ptr<CloudSavesSynchronizer> m_synchronizer;
    scheduling::OperationExecutor& m_executor;
    Providers m_providers;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};

}  // namespace tolvan::cloud_storage
