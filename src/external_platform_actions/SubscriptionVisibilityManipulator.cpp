#include "external_platform_actions/SubscriptionVisibilityManipulator.h"

#include <mutex>
#include <utility>

namespace tolvan::external_platforms {

namespace {

struct SubscriptionVisibilityStore {
    std::mutex mutex;
    std::map<std::pair<unsigned long long, fundamentals::SupportedPlatform>,
             SubscriptionVisibilityManipulator::PlatformSubscriptionVisibility>
        settings;
};

SubscriptionVisibilityStore& subscriptionVisibilityStore()
{
    static SubscriptionVisibilityStore store;
    return store;
}

}  // namespace

SubscriptionVisibilityManipulator::SubscriptionVisibilityManipulator(preferences::Preferences& /*preferences*/,
                                                                     unsigned long long userId)
    : m_userId(userId)
{
}

SubscriptionVisibilityManipulator::PlatformSubscriptionVisibility
SubscriptionVisibilityManipulator::platformSubscriptionVisibility(const fundamentals::SupportedPlatform& platform) const
{
    auto& store = subscriptionVisibilityStore();
    const std::lock_guard lock(store.mutex);
    const auto found = store.settings.find({m_userId, platform});
    return found == store.settings.end() ? PlatformSubscriptionVisibility{} : found->second;
}

void SubscriptionVisibilityManipulator::setPlatformSubscriptionVisibility(
    unsigned long long userId, const fundamentals::SupportedPlatform& platform,
    PlatformSubscriptionVisibility visibility)
{
    auto& store = subscriptionVisibilityStore();
    const std::lock_guard lock(store.mutex);
    if (visibility.empty()) {
        store.settings.erase({userId, platform});
    } else {
        store.settings[{userId, platform}] = std::move(visibility);
    }
}

}  // namespace tolvan::external_platforms
