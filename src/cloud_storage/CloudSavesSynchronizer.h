#pragma once

#include "cloud_storage/CloudSyncAttribute.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "product_management/CloudSavesConfiguration.h"
#include "service_message_interchange/CloudSyncContext.h"
#include "service_message_interchange/CloudSyncDialogs.h"
#include "service_message_interchange/SynchronizationEnums.h"
#include "website_data/ProductAuthorization.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::cloud_storage {

// The arguments of one synchronisation request, as the synchroniser received them.
struct CloudSyncRequest {
    CloudSyncAttribute attributes;
    service_message_interchange::CloudSyncContext context;
    fundamentals::ProductId productId;
    fundamentals::Optional<unsigned long long> installationId;
    website_data::ProductAuthorization authorization;
    product_management::CloudSavesConfiguration configuration;
    std::string installationPath;
    protocols::communication_service::SynchronizationPolicy policy;
    protocols::communication_service::SynchronizationModifierFlag modifiers;
    bool enabled;
    std::chrono::minutes timeout;
    unsigned long long userId;
    unsigned short cloudSynchronisation;
};

// Synchronises a product's cloud saves through the communication service. Until that service is
// built every operation does nothing: synchronisations report SyncDisabled, a wait for a conflict
// resolution reports Success. Every synchronisation request is kept with its arguments, so that
// what the client asked of the service can be told. Any thread.
//
// What the service reports of a synchronisation (a conflict, a full storage, the end) leaves as a
// signal emitted on a thread of the synchroniser's own, as the service's reader thread will; the
// receivers are connected directly and must not touch the user interface.
class CloudSavesSynchronizer : public QObject {
    Q_OBJECT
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

    // Copies of the requests received by syncIfPossible, oldest first.
    std::vector<CloudSyncRequest> syncRequests() const;

    // Releases a synchronisation that waits for the user's quota answer.
    void acknowledgeQuotaExceeded(const fundamentals::ProductId& productId);
    // Releases a synchronisation that waits for a conflict resolution without resolving it.
    void ignoreConflict(const fundamentals::ProductId& productId);
    std::vector<fundamentals::ProductId> acknowledgedQuotas() const;
    std::vector<fundamentals::ProductId> ignoredConflicts() const;
    // The products whose synchronisation abortSync was asked to end, oldest first.
    std::vector<fundamentals::ProductId> abortedSyncs() const;

    // What the service reported; each emits its signal on a thread of its own and returns once the
    // receivers ran.
    void reportConflict(const fundamentals::ProductId& productId, service_message_interchange::CloudSyncContext context,
                        const fundamentals::Optional<service_message_interchange::ConflictDetails>& details);
    void reportQuotaExceeded(const fundamentals::ProductId& productId,
                             service_message_interchange::CloudSyncContext context,
                             const fundamentals::Optional<service_message_interchange::QuotaExceededDetails>& details);
    void reportFinished(const fundamentals::ProductId& productId,
                        protocols::communication_service::SynchronizationModifierFlag flags,
                        service_message_interchange::CloudSyncResult result);

signals:
    void cloudSyncConflict(
        const tolvan::fundamentals::ProductId& productId, tolvan::service_message_interchange::CloudSyncContext context,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::ConflictDetails>& details);
    void cloudSyncQuotaExceeded(
        const tolvan::fundamentals::ProductId& productId, tolvan::service_message_interchange::CloudSyncContext context,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::QuotaExceededDetails>& details);
    void cloudSyncFinished(const tolvan::fundamentals::ProductId& productId,
                           tolvan::protocols::communication_service::SynchronizationModifierFlag flags,
                           tolvan::service_message_interchange::CloudSyncResult result);

private:
    mutable std::mutex m_mutex;
    std::vector<CloudSyncRequest> m_syncRequests;
    std::vector<fundamentals::ProductId> m_acknowledgedQuotas;
    std::vector<fundamentals::ProductId> m_ignoredConflicts;
    std::vector<fundamentals::ProductId> m_abortedSyncs;
};

}  // namespace tolvan::cloud_storage
