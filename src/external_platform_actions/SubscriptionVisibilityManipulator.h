#pragma once

#include "external_platforms/SubscriptionVisibility.h"
#include "external_platforms_fundamentals/SubscriptionName.h"
#include "fundamentals/SupportedPlatform.h"

#include <map>

namespace tolvan::preferences {
class Preferences;
}

namespace tolvan::external_platforms {

// One user's subscription visibility settings, kept in the per-user preference
// "subscriptionVisibility_<user id>": a JSON object with one object per platform that maps each
// subscription's name to its visibility text. Nothing is cached: every operation reads the stored
// text anew. Any thread (the preferences guard themselves).
class SubscriptionVisibilityManipulator {
public:
    using PlatformSubscriptionVisibility =
        std::map<external_platforms_fundamentals::SubscriptionName, SubscriptionVisibility>;

    SubscriptionVisibilityManipulator(preferences::Preferences& preferences, unsigned long long userId);

    // The settings of the platform, sorted by name; empty when the user has none for it. A damaged
    // stored value (not a JSON object, or the platform's member not an object) counts as no
    // settings, and an entry with an unknown visibility text is left out, each with the Warning
    // "Ignoring damaged subscription visibility setting for platform '{}': {}". Never throws for a
    // stored value.
    PlatformSubscriptionVisibility
    platformSubscriptionVisibility(const fundamentals::SupportedPlatform& platform) const;

    // Replaces the platform's whole settings object; the other platforms' stay. A stored text that
    // is not a JSON object is reset (with a Warning) before the platform's object is written.
    void setSubscriptionVisibility(const fundamentals::SupportedPlatform& platform,
                                   const PlatformSubscriptionVisibility& visibility);
    // Deletes the platform's settings object; a damaged stored text is reset to an empty object.
    void removeVisibilitySetting(const fundamentals::SupportedPlatform& platform);

private:
    preferences::Preferences& m_preferences;
    unsigned long long m_userId;
};

}  // namespace tolvan::external_platforms
