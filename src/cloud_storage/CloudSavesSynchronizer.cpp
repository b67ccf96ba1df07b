#include "cloud_storage/CloudSavesSynchronizer.h"

#include <thread>

namespace tolvan::cloud_storage {

using service_message_interchange::CloudSyncResult;

protocols::communication_service::SynchronizationModifierFlag flagsForLocalDeletion(bool enabled)
{
    return static_cast<protocols::communication_service::SynchronizationModifierFlag>(
        enabled ? 0 : disableLocalDeletionModifier);
}

CloudSavesSynchronizer::~CloudSavesSynchronizer() = default;

bool CloudSavesSynchronizer::isConnected() const
{
    return true;
}

CloudSyncResult CloudSavesSynchronizer::syncIfPossible(
    CloudSyncAttribute attributes, service_message_interchange::CloudSyncContext context,
    const fundamentals::ProductId& productId, fundamentals::Optional<unsigned long long> installationId,
    const website_data::ProductAuthorization& authorization,
    const product_management::CloudSavesConfiguration& configuration, std::string installationPath,
    const protocols::communication_service::SynchronizationPolicy& policy,
    protocols::communication_service::SynchronizationModifierFlag modifiers, bool enabled, std::chrono::minutes timeout,
    const fundamentals::AbortSignal&, const std::function<void(float)>&, unsigned long long userId,
    unsigned short cloudSynchronisation)
{
    std::lock_guard lock(m_mutex);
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

CloudSyncResult CloudSavesSynchronizer::syncBackup(const fundamentals::ProductId&,
                                                   const website_data::ProductAuthorization&,
                                                   const product_management::CloudSavesConfiguration&,
                                                   const std::string&, std::chrono::minutes,
                                                   const fundamentals::AbortSignal&, const std::function<void(float)>&)
{
    return CloudSyncResult::SyncDisabled;
}

void CloudSavesSynchronizer::abortSync(const fundamentals::ProductId& productId)
{
    const std::lock_guard lock(m_mutex);
    m_abortedSyncs.push_back(productId);
}

std::vector<fundamentals::ProductId> CloudSavesSynchronizer::abortedSyncs() const
{
    const std::lock_guard lock(m_mutex);
    return m_abortedSyncs;
}

CloudSyncResult CloudSavesSynchronizer::waitForConflictResolution(const fundamentals::ProductId&, std::chrono::minutes,
                                                                  const fundamentals::AbortSignal&)
{
    return CloudSyncResult::Success;
}

void CloudSavesSynchronizer::acknowledgeQuotaExceeded(const fundamentals::ProductId& productId)
{
    const std::lock_guard lock(m_mutex);
    m_acknowledgedQuotas.push_back(productId);
}

void CloudSavesSynchronizer::ignoreConflict(const fundamentals::ProductId& productId)
{
    const std::lock_guard lock(m_mutex);
    m_ignoredConflicts.push_back(productId);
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
