#pragma once

#include "external_platforms_fundamentals/SubscriptionName.h"
#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/Entity.h"

#include <functional>
#include <iosfwd>
#include <set>
#include <vector>

namespace tolvan::user_library {

// The subscriptions through which one release of a user's library is available: all rows of
// SubscriptionReleases of that library release. The entity exists while at least one row does.
class SubscriptionRelease : public sql_fundamentals::Entity {
public:
    using Subscriptions = std::set<external_platforms_fundamentals::SubscriptionName>;

    // Throw TracedError for a key of the unknown platform, a key with an empty product id and user
    // id 0, checked in this order.
    SubscriptionRelease(fundamentals::GameReleaseKey key, unsigned long long userId);
    SubscriptionRelease(fundamentals::GameReleaseKey key, unsigned long long userId, Subscriptions subscriptions);
    SubscriptionRelease(const SubscriptionRelease&) = default;
    SubscriptionRelease(SubscriptionRelease&&) = default;
    SubscriptionRelease& operator=(const SubscriptionRelease&) = default;
    SubscriptionRelease& operator=(SubscriptionRelease&&) = default;
    ~SubscriptionRelease() override;

    const fundamentals::GameReleaseKey& key() const { return m_key; }
    unsigned long long userId() const { return m_userId; }
    const Subscriptions& subscriptions() const { return m_subscriptions; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Makes the release hold exactly these subscriptions, all or nothing.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;
    // Announces the changed subscriptions of the release to the pages' data layer.
    std::function<void()> changeAnnouncement() const override;

    friend bool operator==(const SubscriptionRelease& left, const SubscriptionRelease& right)
    {
        return left.m_key == right.m_key && left.m_userId == right.m_userId &&
               left.m_subscriptions == right.m_subscriptions;
    }

private:
    fundamentals::GameReleaseKey m_key;
    unsigned long long m_userId;
    Subscriptions m_subscriptions;
};

// "GRK={grk}, user ID={userId}, subscriptions=('{names joined by "', '"}')".
std::ostream& operator<<(std::ostream& stream, const SubscriptionRelease& release);

// One entity per release of the user with at least one subscription row, in ascending key order,
// of every platform. A stored key that is malformed or refused throws; no partial list is returned.
std::vector<SubscriptionRelease> allSubscriptionReleasesFor(sql_fundamentals::DatabaseSession& session,
                                                            unsigned long long userId);

}  // namespace tolvan::user_library
