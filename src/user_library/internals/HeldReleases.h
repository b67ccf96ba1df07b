#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/Singleton.h"

#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {

// The releases each user holds, owned or only through a subscription, as the library last
// announced them. Fed on the main thread, read from any thread; every reader gets a copy.
class HeldReleases : public fundamentals::Singleton<HeldReleases> {
public:
    // A held release: true where the user owns it, false where a subscription alone holds it.
    using Releases = std::vector<std::pair<fundamentals::GameReleaseKey, bool>>;

    // Replaces what the user holds: the owned releases and those of subscriptions (a release in both
    // lists is owned).
    void replaceFor(unsigned long long userId, const std::vector<fundamentals::GameReleaseKey>& owned,
                    const std::vector<fundamentals::GameReleaseKey>& subscribed);
    // The library accepted a change of the owned flag of the keys.
    void ownedReleasesChanged(unsigned long long userId, const std::vector<fundamentals::GameReleaseKey>& keys,
                              bool isOwned);
    // The library accepted that the keys came into or left the user's subscriptions.
    void subscribedReleasesChanged(unsigned long long userId, const std::vector<fundamentals::GameReleaseKey>& keys,
                                   bool inSubscription);

    // Every held release of the user, in no particular order.
    Releases releasesOf(unsigned long long userId) const;
    // Whether the library announced what the user holds (nothing at all, too): only then does a
    // release missing from it say that the user does not hold it.
    bool announcedFor(unsigned long long userId) const;
    // Whether the user owns the release, empty when the user does not hold it.
    fundamentals::Optional<bool> find(unsigned long long userId, const fundamentals::GameReleaseKey& key) const;

    void clearForTesting();

private:
    struct Holding {
        bool owned = false;
        bool subscribed = false;
    };
    using UserReleases = std::unordered_map<fundamentals::GameReleaseKey, Holding>;

    mutable std::mutex m_mutex;
    std::map<unsigned long long, UserReleases> m_releases;
};

}  // namespace tolvan::user_library::internals

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::user_library::internals::HeldReleases, std::mutex>;
