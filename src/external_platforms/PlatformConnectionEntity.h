#pragma once

#include "external_platforms/PlatformConnectionState.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "fundamentals/SupportedPlatform.h"
#include "sql_fundamentals/Entity.h"

#include <string>
#include <vector>

namespace tolvan::external_platforms {

// The row of table PlatformConnections of one user and one other platform: whether the user's
// account there is linked to the store account. The state is stored by its name.
class PlatformConnectionEntity : public sql_fundamentals::Entity {
public:
    // Each throws TracedError "Illegal user id to cache connectivity state for." for user 0, then
    // "Illegal platform to cache connectivity state for: {}." for no valid other platform.
    PlatformConnectionEntity(unsigned long long userId, fundamentals::SupportedPlatform platform);
    PlatformConnectionEntity(unsigned long long userId, fundamentals::SupportedPlatform platform,
                             PlatformConnectionState connectionState);

    unsigned long long userId() const { return m_userId; }
    const fundamentals::SupportedPlatform& platform() const { return m_platform; }
    PlatformConnectionState connectionState() const { return m_connectionState; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Updates a stored row whose state differs, or inserts the row after the user's and the
    // platform's rows.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Throws GeneralDatabaseError unless exactly one row went.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    friend bool operator==(const PlatformConnectionEntity& left, const PlatformConnectionEntity& right)
    {
        return left.m_userId == right.m_userId && left.m_platform == right.m_platform &&
               left.m_connectionState == right.m_connectionState;
    }

private:
    unsigned long long m_userId;
    fundamentals::SupportedPlatform m_platform;
    PlatformConnectionState m_connectionState;
};

// The state of its name, compared exactly; any other text throws std::logic_error "Unrecognized
// PlatformConnectionState value: <text>".
PlatformConnectionState toPlatformConnectionState(const std::string& text);

// Every stored row of the user, in the database's order.
std::vector<PlatformConnectionEntity> allPlatformConnectionStates(unsigned long long userId,
                                                                  sql_fundamentals::DatabaseSession& session);

namespace internals {

// Gives the user an Unknown row for every supported other platform that has none and drops rows of
// platforms no longer supported; other rows keep their state. Errors are logged, not thrown; what
// was done before stays in the caller's transaction.
void insertMissingPlatformConnections(sql_fundamentals::DatabaseSession& session, unsigned long long userId);
// Every supported other platform Connected when one of the accounts is on it, else Disconnected.
// Errors are logged, not thrown.
void updatePlatformConnections(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                               const std::vector<external_platforms_fundamentals::ExternalUserId>& accounts);

}  // namespace internals

}  // namespace tolvan::external_platforms
