#pragma once

#include "cloud_storage/CloudSyncAttribute.h"
#include "fundamentals/Optional.h"
#include "service_message_interchange/CloudSyncContext.h"

#include <chrono>
#include <functional>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
class ProductId;
}  // namespace tolvan::fundamentals

namespace tolvan::website_data {
class ProductAuthorization;
}

namespace tolvan::product_management {
class CloudSavesConfiguration;
}

namespace tolvan::protocols::communication_service {
enum SynchronizationPolicy : int;
}

namespace tolvan::cloud_storage {

// Synchronises a product's cloud saves through the communication service. Until that service is
// built every operation does nothing: synchronisations report SyncDisabled, a wait for a conflict
// resolution reports Success. Any thread.
class CloudSavesSynchronizer {
public:
    CloudSavesSynchronizer() = default;
    virtual ~CloudSavesSynchronizer();
    CloudSavesSynchronizer(const CloudSavesSynchronizer&) = delete;
    CloudSavesSynchronizer& operator=(const CloudSavesSynchronizer&) = delete;

    // True unless the communication service reported a disconnection.
    virtual bool isConnected() const;
    virtual service_message_interchange::CloudSyncResult
    syncIfPossible(CloudSyncAttribute attributes, service_message_interchange::CloudSyncContext context,
                   const fundamentals::ProductId& productId, fundamentals::Optional<unsigned long long> installationId,
                   const website_data::ProductAuthorization& authorization,
                   const product_management::CloudSavesConfiguration& configuration, std::string installationPath,
                   const protocols::communication_service::SynchronizationPolicy& policy,
                   protocols::communication_service::SynchronizationModifierFlag modifiers, bool enabled,
                   std::chrono::minutes timeout, const fundamentals::AbortSignal& abort,
                   const std::function<void(float)>& progress, unsigned long long userId,
                   unsigned short cloudSynchronisation);
    virtual service_message_interchange::CloudSyncResult
    syncBackup(const fundamentals::ProductId& productId, const website_data::ProductAuthorization& authorization,
               const product_management::CloudSavesConfiguration& configuration, const std::string& folder,
               std::chrono::minutes timeout, const fundamentals::AbortSignal& abort,
               const std::function<void(float)>& progress);
    virtual void abortSync(const fundamentals::ProductId& productId);
    virtual service_message_interchange::CloudSyncResult
    waitForConflictResolution(const fundamentals::ProductId& productId, std::chrono::minutes timeout,
                              const fundamentals::AbortSignal& abort);
};

}  // namespace tolvan::cloud_storage
