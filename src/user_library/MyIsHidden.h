#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "sql_fundamentals/Entity.h"
#include "user_library/UserReleaseVisitorId.h"

#include <unordered_map>

namespace tolvan::user_library {

// Whether a user hid one release of the library: column `isHidden` of the pair's row of
// `UserReleaseProperties`, where NULL means no flag is stored (the row may exist for the tags
// marker alone). A store writes only when the flag changed, and in one savepoint, so that a failure
// leaves nothing of it behind.
class MyIsHidden : public sql_fundamentals::Entity {
public:
    MyIsHidden(fundamentals::GameReleaseKey key, unsigned long long userId);
    MyIsHidden(fundamentals::GameReleaseKey key, unsigned long long userId, bool isHidden);
    MyIsHidden(const MyIsHidden&) = default;
    MyIsHidden& operator=(const MyIsHidden&) = default;
    ~MyIsHidden() override;

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Clears the flag and keeps the row; throws GeneralDatabaseError when the pair has no row.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    // Whether a flag (not NULL) is stored for the pair.
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    const fundamentals::GameReleaseKey& grk() const { return m_key; }
    unsigned long long userId() const { return m_userId; }
    bool isHidden() const { return m_isHidden; }

    friend bool operator==(const MyIsHidden& left, const MyIsHidden& right);

private:
    sql_fundamentals::DatabaseOperationOutcome storeUnguarded(sql_fundamentals::DatabaseSession& session) const;

    fundamentals::GameReleaseKey m_key;
    unsigned long long m_userId;
    bool m_isHidden;
};

// Every stored flag of the user, read with one statement; copies.
std::unordered_map<MyIsHiddenVisitorIdType, MyIsHidden> allIsHiddenFor(sql_fundamentals::DatabaseSession& session,
                                                                       unsigned long long userId);

// Deletes the user's release properties (flags, tags markers and, by the cascade, tags) of every
// release of the platform, under the session's write lock, which the session must not hold yet.
void wipeUserReleasePropertiesFor(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                                  const fundamentals::SupportedPlatform& platform);

}  // namespace tolvan::user_library
