#pragma once

#include "external_platforms/SubscriptionVisibility.h"
#include "external_platforms_fundamentals/SubscriptionName.h"
#include "fundamentals/SupportedPlatform.h"

#include <map>

namespace tolvan::preferences {
class Preferences;
}

namespace tolvan::external_platforms {

// A user's subscription visibility settings per platform. Until the settings controller of the
// other platforms reads them from the preferences, the values are the ones set here; any thread.
class SubscriptionVisibilityManipulator {
public:
    using PlatformSubscriptionVisibility =
        std::map<external_platforms_fundamentals::SubscriptionName, SubscriptionVisibility>;

    SubscriptionVisibilityManipulator(preferences::Preferences& preferences, unsigned long long userId);

    // The settings of the platform, empty when the user has none for it. A copy.
    PlatformSubscriptionVisibility
    platformSubscriptionVisibility(const fundamentals::SupportedPlatform& platform) const;

    // Replaces the user's settings of the platform (an empty map removes them).
    static void setPlatformSubscriptionVisibility(unsigned long long userId,
                                                  const fundamentals::SupportedPlatform& platform,
                                                  PlatformSubscriptionVisibility visibility);

private:
    unsigned long long m_userId;
};

}  // namespace tolvan::external_platforms
