#pragma once

#include "external_platforms/PlatformConnectionState.h"
#include "fundamentals/SupportedPlatform.h"
#include "sql_fundamentals/Entity.h"

#include <string>

namespace tolvan::external_platforms {

// The row of table PlatformConnections of one user and one other platform: whether the user's
// account there is linked to the store account. The state is stored by its name.
class PlatformConnectionEntity : public sql_fundamentals::Entity {
public:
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

// The state of its name, compared exactly; any other text throws std::logic_error.
PlatformConnectionState toPlatformConnectionState(const std::string& text);

}  // namespace tolvan::external_platforms
