#pragma once

#include "cloud_storage/CloudSavesSynchronizerInterface.h"
#include "cloud_storage/CloudSyncAttribute.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "product_management/CloudSavesConfiguration.h"
#include "service_message_interchange/CloudSyncContext.h"
#include "service_message_interchange/CloudSyncDialogs.h"
#include "service_message_interchange/SynchronizationEnums.h"
#include "website_data/ProductAuthorization.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::authentication {
class UserOnlineState;
}  // namespace tolvan::authentication

namespace tolvan::service_message_interchange {
class AbstractCommServiceInterface;
class ClientServiceInterface;
}  // namespace tolvan::service_message_interchange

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

// Synchronises a product's cloud saves through the communication service: builds the request
// (save folders, SDK credentials, policy and modifier flags), sends it and blocks the calling
// thread, polling every 100 ms, until the service reports the outcome, the abort signal fires or
// the link goes down. One synchronisation per product at a time: a second request waits for the
// first and takes over its result when both are of one kind. Conflicts and exceeded quotas stay
// pending per product until the user's answer comes back. A save folder that is itself a link is
// refused before anything is sent (UndefinedFailure, an Error line and a problem report), and a
// location whose name is not one plain name is left out (a Warning names it).
//
// Any thread may call it. The service's signals, and so the request handlers and the two slots,
// run on the thread that polls the interface; they share only atomics and the guarded tables with
// the waiting callers. The mutex is never held while waiting or emitting. The signals are emitted
// on the thread that runs the synchronisation.
//
// Made without a communication service (the default constructor) nothing is sent: requests are
// kept with their arguments and report SyncDisabled, a wait for a conflict resolution reports
// Success, and the report operations emit the signals on a thread of their own, for the callers'
// tests.
class CloudSavesSynchronizer : public QObject, public CloudSavesSynchronizerInterface {
    Q_OBJECT
    Q_INTERFACES(tolvan::cloud_storage::CloudSavesSynchronizerInterface)
public:
    CloudSavesSynchronizer();
    CloudSavesSynchronizer(
        std::unique_ptr<service_message_interchange::ClientServiceInterface> clientService,
        service_message_interchange::AbstractCommServiceInterface& commService,
        authentication::UserOnlineState& onlineState,
        const fundamentals::SimpleClock<std::chrono::steady_clock>& clock = fundamentals::stdChronoClock);
    // Asks the service to abort every running synchronisation.
    ~CloudSavesSynchronizer() override;
    CloudSavesSynchronizer(const CloudSavesSynchronizer&) = delete;
    CloudSavesSynchronizer& operator=(const CloudSavesSynchronizer&) = delete;

    // True unless the communication service reported a disconnection.
    virtual bool isConnected() const;
    bool isSyncInProgress(const fundamentals::ProductId& productId) const override;
    bool isConflictPending(const fundamentals::ProductId& productId) const;
    bool isQuotaExceededAcknowledgementRequired(const fundamentals::ProductId& productId) const;

    // Runs the pending conflict's synchronisation again with the user's policy (attributes 0x83
    // unless given); only logs when no conflict is pending.
    void
    resolveConflict(const fundamentals::ProductId& productId, fundamentals::Optional<unsigned long long> installationId,
                    const website_data::ProductAuthorization& authorization,
                    const product_management::CloudSavesConfiguration& configuration, const std::string& gameFolder,
                    const protocols::communication_service::SynchronizationPolicy& policy, std::chrono::minutes timeout,
                    const fundamentals::AbortSignal& abort, const std::function<void(float)>& progress,
                    fundamentals::Optional<CloudSyncAttribute> attributes = fundamentals::nullOpt);
    service_message_interchange::CloudSyncResult
    waitForQuotaExceededAcknowledgement(const fundamentals::ProductId& productId, std::chrono::minutes timeout,
                                        const fundamentals::AbortSignal& abort);
    void abortAllSyncs();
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
    // Recorded: the service's abort waits for the communication service of this platform.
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

public slots:
    void onCommServiceConnected();
    void onCommServiceDisconnected();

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
    struct PendingConflict {
        fundamentals::Optional<service_message_interchange::ConflictDetails> conflictDetails;
        protocols::communication_service::SynchronizationModifierFlag modifierFlags;
        service_message_interchange::CloudSyncContext context;
    };
    struct InProgressSync {
        bool isBackup = false;
        std::string clientId;
        // Only the procedure that added the entry removes it.
        std::uint64_t token = 0;
        // An abort that came before the service was asked to start the sync: the procedure does
        // not ask it, as the service had nothing to abort yet.
        bool aborted = false;
    };
    struct SyncArguments;

    service_message_interchange::CloudSyncResult
    runSync(CloudSyncAttribute attributes, service_message_interchange::CloudSyncContext context,
            const fundamentals::ProductId& productId, fundamentals::Optional<unsigned long long> installationId,
            const website_data::ProductAuthorization& authorization,
            const product_management::CloudSavesConfiguration& configuration, std::string gameFolder,
            const protocols::communication_service::SynchronizationPolicy& policy,
            protocols::communication_service::SynchronizationModifierFlag modifiers, bool enabled,
            std::chrono::minutes timeout, const fundamentals::AbortSignal& abort,
            const std::function<void(float)>& progress, unsigned long long userId, unsigned short threshold);
    service_message_interchange::CloudSyncResult
    runBackup(const fundamentals::ProductId& productId, const website_data::ProductAuthorization& authorization,
              const product_management::CloudSavesConfiguration& configuration, const std::string& folder,
              std::chrono::minutes timeout, const fundamentals::AbortSignal& abort,
              const std::function<void(float)>& progress);
    // Asks the service to abort the product's running synchronisation; the mutex is held.
    void requestAbortLocked(const fundamentals::ProductId& productId);
    service_message_interchange::CloudSyncResult doSyncIfPossible(const SyncArguments& arguments);
    // The token of the new entry, or 0 when the product has one already.
    std::uint64_t addSync(const fundamentals::ProductId& productId, bool isBackup, const std::string& clientId);
    void removeSync(const fundamentals::ProductId& productId, std::uint64_t token);
    bool waitForExistingSync(const fundamentals::ProductId& productId, std::chrono::minutes timeout,
                             const fundamentals::AbortSignal& abort, bool isBackup,
                             const std::function<void(float)>& progress,
                             service_message_interchange::CloudSyncResult& result);
    service_message_interchange::CloudSyncResult waitWhilePending(const fundamentals::ProductId& productId,
                                                                  std::chrono::minutes timeout,
                                                                  const fundamentals::AbortSignal& abort,
                                                                  bool conflict);
    service_message_interchange::CloudSyncResult lastResultOf(const fundamentals::ProductId& productId) const;
    void recordResult(const fundamentals::ProductId& productId, service_message_interchange::CloudSyncResult result);
    bool isReal() const { return m_commService != nullptr; }

    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
    std::unique_ptr<service_message_interchange::ClientServiceInterface> m_clientService;
    service_message_interchange::AbstractCommServiceInterface* m_commService = nullptr;
    mutable std::mutex m_mutex;
    std::map<fundamentals::ProductId, PendingConflict> m_pendingConflicts;
    std::map<fundamentals::ProductId, fundamentals::Optional<service_message_interchange::QuotaExceededDetails>>
        m_pendingQuotaExceeded;
    std::map<fundamentals::ProductId, InProgressSync> m_syncsInProgress;
    std::map<fundamentals::ProductId, service_message_interchange::CloudSyncResult> m_lastResults;
    std::atomic<bool> m_commServiceDisconnected{false};
    // Every loss of the link counts, so a sync whose link was lost and at once regained still ends.
    std::atomic<std::uint64_t> m_commServiceDisconnections{0};
    authentication::UserOnlineState* m_onlineState = nullptr;
    std::uint64_t m_nextToken = 1;

    std::vector<CloudSyncRequest> m_syncRequests;
    std::vector<fundamentals::ProductId> m_acknowledgedQuotas;
    std::vector<fundamentals::ProductId> m_ignoredConflicts;
    std::vector<fundamentals::ProductId> m_abortedSyncs;
};

}  // namespace tolvan::cloud_storage
