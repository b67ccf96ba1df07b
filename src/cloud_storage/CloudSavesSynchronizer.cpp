#include "cloud_storage/CloudSavesSynchronizer.h"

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
    CloudSyncAttribute, service_message_interchange::CloudSyncContext, const fundamentals::ProductId&,
    fundamentals::Optional<unsigned long long>, const website_data::ProductAuthorization&,
    const product_management::CloudSavesConfiguration&, std::string,
    const protocols::communication_service::SynchronizationPolicy&,
    protocols::communication_service::SynchronizationModifierFlag, bool, std::chrono::minutes,
    const fundamentals::AbortSignal&, const std::function<void(float)>&, unsigned long long, unsigned short)
{
    return CloudSyncResult::SyncDisabled;
}

CloudSyncResult CloudSavesSynchronizer::syncBackup(const fundamentals::ProductId&,
                                                   const website_data::ProductAuthorization&,
                                                   const product_management::CloudSavesConfiguration&,
                                                   const std::string&, std::chrono::minutes,
                                                   const fundamentals::AbortSignal&, const std::function<void(float)>&)
{
    return CloudSyncResult::SyncDisabled;
}

void CloudSavesSynchronizer::abortSync(const fundamentals::ProductId&) {}

CloudSyncResult CloudSavesSynchronizer::waitForConflictResolution(const fundamentals::ProductId&, std::chrono::minutes,
                                                                  const fundamentals::AbortSignal&)
{
    return CloudSyncResult::Success;
}

}  // namespace tolvan::cloud_storage
