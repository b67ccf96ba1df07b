#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/Entity.h"
#include "user_library/UserReleaseVisitorId.h"

#include <set>
#include <string>
#include <unordered_map>

namespace tolvan::user_library::internals {

// The tag set a user gave one release: the pair's rows of `UserReleaseTags`, and the marker
// `hasTagsFetched` of its `UserReleaseProperties` row, which tells a stored empty set from one that
// was never stored. A store checks every tag before it writes anything and runs in one savepoint:
// a failure leaves the stored set and marker as they were.
class MyTags : public sql_fundamentals::Entity {
public:
    MyTags(fundamentals::GameReleaseKey key, unsigned long long userId);
    MyTags(fundamentals::GameReleaseKey key, unsigned long long userId, std::set<std::string> tags);
    MyTags(const MyTags&) = default;
    MyTags& operator=(const MyTags&) = default;
    ~MyTags() override;

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // A tag that is empty once trimmed refuses the whole set (InvalidData), before any write.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Clears the marker and deletes the tags; throws GeneralDatabaseError when no set is stored.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    // Whether the pair has tag rows or a stored (possibly empty) set.
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    const fundamentals::GameReleaseKey& grk() const { return m_key; }
    unsigned long long userId() const { return m_userId; }
    const std::set<std::string>& tags() const { return m_tags; }

    friend bool operator==(const MyTags& left, const MyTags& right);

private:
    sql_fundamentals::DatabaseOperationOutcome storeUnguarded(sql_fundamentals::DatabaseSession& session) const;

    fundamentals::GameReleaseKey m_key;
    unsigned long long m_userId;
    std::set<std::string> m_tags;
};

// Every stored tag set of the user, with two statements; copies.
std::unordered_map<MyTagsVisitorIdType, MyTags> allTagsFor(sql_fundamentals::DatabaseSession& session,
                                                           unsigned long long userId);

}  // namespace tolvan::user_library::internals
