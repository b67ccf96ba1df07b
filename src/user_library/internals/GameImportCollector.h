#pragma once

#include "external_platforms_fundamentals/GameRecords.h"
#include "external_platforms_fundamentals/SubscriptionName.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "user_library/internals/GameImportCollectorTypes.h"

#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals {

// Hashes a release key by its two texts without building the key's text form.
struct ReleaseKeyHash {
    std::size_t operator()(const fundamentals::GameReleaseKey& key) const noexcept;
};

// Turns one platform's import events (its owned games, then subscription by subscription the games
// the user plays through them) into the changes of the user's library: games to add, to mark and to
// remove. It accepts the events in one fixed order (the state table in the source), reads the
// library once per result and never writes. No lock: used on the synchroniser's thread.
class GameImportCollector {
public:
    using SubscriptionNames = std::set<external_platforms_fundamentals::SubscriptionName>;
    // Every release the library holds for the user, true where owned, false where held only
    // through a subscription; of all platforms.
    using OwnershipProvider =
        std::function<std::vector<std::pair<fundamentals::GameReleaseKey, bool>>(unsigned long long)>;
    using ImportedGames = std::vector<external_platforms_fundamentals::ImportedGame>;
    using SubscriptionGames = std::vector<external_platforms_fundamentals::SubscriptionGame>;
    using GamesBySubscriptions = std::map<SubscriptionNames, SubscriptionGames>;

    struct OwnedReleasesChanges {
        // Imported games the library does not hold.
        ImportedGames newlyOwned;
        // Imported games the library holds without owning them.
        ImportedGames nowOwned;
    };

    struct ChangedSubscriptionReleases {
        // Games to add, each with the subscriptions of its key.
        GamesBySubscriptions newlySubscribed;
        // Games of the library whose subscriptions become those of their key.
        GamesBySubscriptions subscribed;
        // Owned games that keep their place and lose their subscriptions.
        std::vector<fundamentals::GameReleaseKey> notSubscribed;
        // Games to remove from the library.
        std::vector<fundamentals::GameReleaseKey> removed;
    };

    // Throws std::invalid_argument for an empty provider.
    GameImportCollector(fundamentals::SupportedPlatform platform, unsigned long long userId,
                        OwnershipProvider ownershipProvider, SubscriptionNames retainedSubscriptions);
    GameImportCollector(const GameImportCollector& other) = default;
    GameImportCollector(GameImportCollector&& other) = default;
    GameImportCollector& operator=(const GameImportCollector& other) = default;
    GameImportCollector& operator=(GameImportCollector&& other) = default;
    ~GameImportCollector();

    const fundamentals::SupportedPlatform& platform() const { return m_platform; }
    GameImportCollectorState state() const { return m_state; }

    // Every refused call throws InvalidGameImportCollectorTransition and changes nothing. Database
    // errors leave the collector in the state it moved to.
    OwnedReleasesChanges importedOwnedReleases(ImportedGames games, sql_fundamentals::DatabaseSession& session);
    std::vector<fundamentals::GameReleaseKey> importingSubscriptionsStarted();
    std::vector<fundamentals::GameReleaseKey> importingSubscriptionsNotSupported();
    void importedSubscriptionReleases(external_platforms_fundamentals::SubscriptionName name, SubscriptionGames games);
    // Accepted in every state: the stored entries of the subscription are kept as they are.
    void importingSubscriptionReleasesFailed(external_platforms_fundamentals::SubscriptionName name);
    ChangedSubscriptionReleases importingSubscriptionReleasesFinished(sql_fundamentals::DatabaseSession& session);

private:
    struct ReportedRelease {
        external_platforms_fundamentals::SubscriptionGame game;
        SubscriptionNames subscriptions;
    };
    using LibraryView = std::unordered_map<fundamentals::GameReleaseKey, bool, ReleaseKeyHash>;

    void performTransition(GameImportCollectorTransition transition);
    LibraryView libraryView(sql_fundamentals::DatabaseSession& session) const;

    fundamentals::SupportedPlatform m_platform;
    unsigned long long m_userId;
    OwnershipProvider m_ownershipProvider;
    std::vector<fundamentals::GameReleaseKey> m_noLongerOwned;
    std::unordered_map<fundamentals::GameReleaseKey, ReportedRelease, ReleaseKeyHash> m_subscriptionReleases;
    SubscriptionNames m_retainedSubscriptions;
    GameImportCollectorState m_state = GameImportCollectorState::Start;
};

using ChangedSubscriptionReleases = GameImportCollector::ChangedSubscriptionReleases;
using GameImportCollectors = std::map<fundamentals::SupportedPlatform, GameImportCollector>;

// A collector for the platform and user whose retained subscriptions are those the user set to
// "dontSync", asking the held releases of the process for ownership.
GameImportCollector newCollector(const fundamentals::SupportedPlatform& platform, unsigned long long userId);
// The platform's collector in the map, made with newCollector when there is none.
GameImportCollector& emplaceCollector(GameImportCollectors& collectors, const fundamentals::SupportedPlatform& platform,
                                      unsigned long long userId);

}  // namespace tolvan::user_library::internals
