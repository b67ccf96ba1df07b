/*
 * Gives callers the entry points for syncs, backups, aborts and the user's answers, and emits the
 * outcome signals. The entry points that start or await work first ask isReal(): with a
 * communication service they pass on to the procedures that do the work, without one they return a
 * fixed result at once. The request lists and the tables of pending answers share one mutex, and
 * the list readers hand out copies taken under it. A user's answer is noted in a list and then
 * removes the product's pending entry, which is what a waiting sync looks for.
 */
#include "cloud_storage/CloudSavesSynchronizer.h"

#include "authentication/UserOnlineState.h"
#include "service_message_interchange/AbstractCommServiceInterface.h"
#include "service_message_interchange/ClientServiceInterface.h"

#include <thread>

namespace tolvan::cloud_storage {

using service_message_interchange::CloudSyncResult;

// The modifier works in the negative: with local deletion enabled no flag is set and the result is
// 0, and only the disabled case sends a modifier.
protocols::communication_service::SynchronizationModifierFlag flagsForLocalDeletion(bool enabled)
{
    return static_cast<protocols::communication_service::SynchronizationModifierFlag>(
        enabled ? 0 : disableLocalDeletionModifier);
}

// m_commService stays null here, and that alone makes isReal() false for the object's whole life.
CloudSavesSynchronizer::CloudSavesSynchronizer() : m_clock(fundamentals::stdChronoClock) {}

CloudSavesSynchronizer::CloudSavesSynchronizer(
    std::unique_ptr<service_message_interchange::ClientServiceInterface> clientService,
    service_message_interchange::AbstractCommServiceInterface& commService,
    authentication::UserOnlineState& onlineState, const fundamentals::SimpleClock<std::chrono::steady_clock>& clock)
    : m_clock(clock), m_clientService(std::move(clientService)), m_commService(&commService),
      m_onlineState(&onlineState)
{
    // A null client service is allowed and replaced by a default one, so the pointer is set
    // whenever there is a communication service.
    if (!m_clientService) {
        m_clientService = std::make_unique<service_message_interchange::ClientServiceInterface>();
    }
    // The signals tell only of later changes, so the state at construction has to be read from the
    // service itself.
    m_commServiceDisconnected = !commService.isConnected();
    // A direct connection runs the slot inside the emit, on the emitting thread. A queued one
    // would need an event loop on this object's thread before the loss of the link was noticed.
    connect(&commService, &service_message_interchange::AbstractCommServiceInterface::disconnected, this,
            &CloudSavesSynchronizer::onCommServiceDisconnected, Qt::DirectConnection);
    connect(&commService, &service_message_interchange::AbstractCommServiceInterface::connected, this,
            &CloudSavesSynchronizer::onCommServiceConnected, Qt::DirectConnection);
}

CloudSavesSynchronizer::~CloudSavesSynchronizer()
{
    if (isReal()) {
        abortAllSyncs();
    }
}

bool CloudSavesSynchronizer::isConnected() const
{
    // Without a communication service there is no link to lose, so the object counts as connected.
    return !isReal() || !m_commServiceDisconnected;
}

CloudSyncResult CloudSavesSynchronizer::syncIfPossible(
    CloudSyncAttribute attributes, service_message_interchange::CloudSyncContext context,
    const fundamentals::ProductId& productId, fundamentals::Optional<unsigned long long> installationId,
    const website_data::ProductAuthorization& authorization,
    const product_management::CloudSavesConfiguration& configuration, std::string installationPath,
    const protocols::communication_service::SynchronizationPolicy& policy,
    protocols::communication_service::SynchronizationModifierFlag modifiers, bool enabled, std::chrono::minutes timeout,
    const fundamentals::AbortSignal& abort, const std::function<void(float)>& progress, unsigned long long userId,
    unsigned short cloudSynchronisation)
{
    if (isReal()) {
        return runSync(attributes, context, productId, installationId, authorization, configuration,
                       std::move(installationPath), policy, modifiers, enabled, timeout, abort, progress, userId,
                       cloudSynchronisation);
    }
    std::lock_guard lock(m_mutex);
    // The abort signal and the progress callback are left out of the record, as they belong to the
    // running call. The path can be moved here because the branch above, which also moves it, has
    // already returned.
    m_syncRequests.push_back(CloudSyncRequest{attributes, context, productId, installationId, authorization,
                                              configuration, std::move(installationPath), policy, modifiers, enabled,
                                              timeout, userId, cloudSynchronisation});
    return CloudSyncResult::SyncDisabled;
}

std::vector<CloudSyncRequest> CloudSavesSynchronizer::syncRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_syncRequests;
}

CloudSyncResult CloudSavesSynchronizer::syncBackup(const fundamentals::ProductId& productId,
                                                   const website_data::ProductAuthorization& authorization,
                                                   const product_management::CloudSavesConfiguration& configuration,
                                                   const std::string& folder, std::chrono::minutes timeout,
                                                   const fundamentals::AbortSignal& abort,
                                                   const std::function<void(float)>& progress)
{
    if (!isReal()) {
        return CloudSyncResult::SyncDisabled;
    }
    return runBackup(productId, authorization, configuration, folder, timeout, abort, progress);
}

void CloudSavesSynchronizer::abortSync(const fundamentals::ProductId& productId)
{
    // The lock covers the call below as well, since requestAbortLocked expects the mutex to be
    // held and must not take it again. The product is noted in both modes, so the list shows what
    // was asked for and not what was actually stopped.
    const std::lock_guard lock(m_mutex);
    m_abortedSyncs.push_back(productId);
    if (isReal()) {
        requestAbortLocked(productId);
    }
}

std::vector<fundamentals::ProductId> CloudSavesSynchronizer::abortedSyncs() const
{
    const std::lock_guard lock(m_mutex);
    return m_abortedSyncs;
}

CloudSyncResult CloudSavesSynchronizer::waitForConflictResolution(const fundamentals::ProductId& productId,
                                                                  std::chrono::minutes timeout,
                                                                  const fundamentals::AbortSignal& abort)
{
    if (!isReal()) {
        return CloudSyncResult::Success;
    }
    // The final true chooses the wait for a conflict; the quota answer is the other thing a sync
    // can be pending on.
    return waitWhilePending(productId, timeout, abort, true);
}

void CloudSavesSynchronizer::acknowledgeQuotaExceeded(const fundamentals::ProductId& productId)
{
    const std::lock_guard lock(m_mutex);
    m_acknowledgedQuotas.push_back(productId);
    // Erasing a product that has no pending entry does nothing, but the call is noted all the
    // same, so two calls for one product leave two entries in the list.
    m_pendingQuotaExceeded.erase(productId);
}

void CloudSavesSynchronizer::ignoreConflict(const fundamentals::ProductId& productId)
{
    const std::lock_guard lock(m_mutex);
    m_ignoredConflicts.push_back(productId);
    m_pendingConflicts.erase(productId);
}

std::vector<fundamentals::ProductId> CloudSavesSynchronizer::acknowledgedQuotas() const
{
    const std::lock_guard lock(m_mutex);
    return m_acknowledgedQuotas;
}

std::vector<fundamentals::ProductId> CloudSavesSynchronizer::ignoredConflicts() const
{
    const std::lock_guard lock(m_mutex);
    return m_ignoredConflicts;
}

namespace {
// Runs the emit on a new thread and joins it, which is why the callers' lambdas may capture their
// arguments by reference. The caller must not hold a lock that a directly connected receiver
// needs, or the join never returns. Such a receiver must not let an exception out either, as one
// that leaves a thread's function ends the process.
template <typename Emit>
void emitOnReaderThread(Emit&& emitSignal)
{
    std::thread reader(std::forward<Emit>(emitSignal));
    reader.join();
}
}  // namespace

void CloudSavesSynchronizer::reportConflict(
    const fundamentals::ProductId& productId, service_message_interchange::CloudSyncContext context,
    const fundamentals::Optional<service_message_interchange::ConflictDetails>& details)
{
    emitOnReaderThread([&] { emit cloudSyncConflict(productId, context, details); });
}

void CloudSavesSynchronizer::reportQuotaExceeded(
    const fundamentals::ProductId& productId, service_message_interchange::CloudSyncContext context,
    const fundamentals::Optional<service_message_interchange::QuotaExceededDetails>& details)
{
    emitOnReaderThread([&] { emit cloudSyncQuotaExceeded(productId, context, details); });
}

void CloudSavesSynchronizer::reportFinished(const fundamentals::ProductId& productId,
                                            protocols::communication_service::SynchronizationModifierFlag flags,
                                            CloudSyncResult result)
{
    emitOnReaderThread([&] { emit cloudSyncFinished(productId, flags, result); });
}

}  // namespace tolvan::cloud_storage
