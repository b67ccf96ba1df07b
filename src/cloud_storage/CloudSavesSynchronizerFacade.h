#pragma once

#include "cloud_storage/CloudSavesSynchronizerInterface.h"
#include "cloud_storage/CloudSyncAttribute.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "service_message_interchange/CloudSyncContext.h"
#include "service_message_interchange/SynchronizationEnums.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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

// The preconditions and retries around the process's cloud-saves synchronizer. A synchronisation
// or a conflict resolution that passes the installed-product check is recorded and ends with the
// outcome set for its product (Success unless told otherwise), reported through the
// synchroniser's finished signal as the service would; talking to the service itself waits for
// the communication service of this platform. Any thread.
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

    // One synchronisation or resolution asked of the facade, with its arguments.
    struct Request {
        fundamentals::ProductId productId;
        fundamentals::Optional<CloudSyncAttribute> attributes;
        fundamentals::Optional<service_message_interchange::CloudSyncContext> context;
        Policy policy = protocols::communication_service::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT;
        Flags flags = protocols::communication_service::SYNCHRONIZATION_MODIFIER_NONE;
        std::chrono::minutes waitingTime{0};
        bool hasProgress = false;
        unsigned short permille = 0;
        bool resolution = false;
    };

    CloudSavesSynchronizerFacade(std::unique_ptr<CloudSavesSynchronizer> synchronizer,
                                 scheduling::OperationExecutor& executor, Providers providers = {});
    ~CloudSavesSynchronizerFacade() override;
    CloudSavesSynchronizerFacade(const CloudSavesSynchronizerFacade&) = delete;
    CloudSavesSynchronizerFacade& operator=(const CloudSavesSynchronizerFacade&) = delete;

    CloudSavesSynchronizer& synchronizer() { return *m_synchronizer; }
    void abortAllSyncs();
    unsigned int abortAllCount() const { return m_abortAll.load(); }

    const Providers& providers() const { return m_providers; }
    // True while a synchronisation or resolution of the product runs.
    bool isSyncInProgress(const fundamentals::ProductId& productId) const override;

    // "Cannot run CloudSync for product '{}', because it is not installed." and SyncDisabled, without
    // a signal, for a product that is not installed.
    service_message_interchange::CloudSyncResult
    syncIfPossible(const fundamentals::ProductId& productId, CloudSyncAttribute attributes,
                   service_message_interchange::CloudSyncContext context, Policy policy, Flags flags,
                   std::chrono::minutes waitingTime, const fundamentals::AbortSignal& abort,
                   const std::function<void(float)>& progress, unsigned short permille);
    // Re-runs the product's waiting synchronisation with the policy; the progress callback hears 0
    // and 100.
    service_message_interchange::CloudSyncResult
    resolveConflict(const fundamentals::ProductId& productId, Policy policy, std::chrono::minutes waitingTime,
                    const fundamentals::AbortSignal& abort, const std::function<void(float)>& progress,
                    const fundamentals::Optional<CloudSyncAttribute>& attributes);

    // Runs the product's last synchronisation again (a regular one when there was none), reporting
    // progress; refused as syncIfPossible refuses.
    service_message_interchange::CloudSyncResult retryCloudSync(const fundamentals::ProductId& productId,
                                                                const std::function<void(float)>& progress);

    void setOutcome(const fundamentals::ProductId& productId, service_message_interchange::CloudSyncResult result);
    std::vector<Request> requests() const;
    // Runs before each request's outcome is reported: a test holds a synchronisation here.
    void setRequestObserver(std::function<void(const Request&)> observer);

private:
    service_message_interchange::CloudSyncResult run(Request request, const std::function<void(float)>& progress);

    bool isInstalled(const fundamentals::ProductId& productId) const;

    std::unique_ptr<CloudSavesSynchronizer> m_synchronizer;
    const Providers m_providers;
    std::atomic<unsigned int> m_abortAll{0};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::multiset<fundamentals::ProductId> m_running;
    std::map<fundamentals::ProductId, service_message_interchange::CloudSyncResult> m_outcomes;
    std::function<void(const Request&)> m_observer;
};

}  // namespace tolvan::cloud_storage
