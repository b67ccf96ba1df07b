#include "user_library/CacheManagement.h"

#include "service_library/Logger.h"

#include <mutex>

namespace tolvan::user_library::cache_management {

using service_library::Logger;
namespace {

struct SelectedCacheUpdateRequests {
    std::mutex mutex;
    std::vector<std::set<fundamentals::GameReleaseKey>> requests;
};

SelectedCacheUpdateRequests& selectedCacheUpdateRequests()
{
    static SelectedCacheUpdateRequests requests;
    return requests;
}

}  // namespace

void updateSelectedCacheFromBackends(const std::set<fundamentals::GameReleaseKey>& releaseKeys)
{
    Logger::Info("Updating the cached library data of {} release(s) from the backends.", releaseKeys.size());
    SelectedCacheUpdateRequests& recorded = selectedCacheUpdateRequests();
    const std::lock_guard lock(recorded.mutex);
    recorded.requests.push_back(releaseKeys);
}

std::vector<std::set<fundamentals::GameReleaseKey>> requestedSelectedCacheUpdates()
{
    SelectedCacheUpdateRequests& recorded = selectedCacheUpdateRequests();
    const std::lock_guard lock(recorded.mutex);
    return recorded.requests;
}

void clearRequestedSelectedCacheUpdates()
{
    SelectedCacheUpdateRequests& recorded = selectedCacheUpdateRequests();
    const std::lock_guard lock(recorded.mutex);
    recorded.requests.clear();
}

}  // namespace tolvan::user_library::cache_management
