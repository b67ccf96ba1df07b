#pragma once

#include "sql_fundamentals/Entity.h"

#include <chrono>
#include <string>

namespace tolvan::website_data {

// The friends-activity service's last answer for one signed-in user, kept as received (not
// interpreted here) with the time it came, one row per user in table FriendsRecentPlaySessions.
// A plain value.
class FriendsRecentPlaySessions : public sql_fundamentals::Entity {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

    // Empty content, created at the epoch.
    explicit FriendsRecentPlaySessions(unsigned long long userId);
    FriendsRecentPlaySessions(unsigned long long userId, std::string content, TimePoint createdAt);

    unsigned long long userId() const { return m_userId; }
    const std::string& content() const { return m_content; }
    TimePoint createdAt() const { return m_createdAt; }

    // InvalidData for user 0, MissingEntity without a row.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // InvalidData for user 0; AlreadyUpToDate without writing when the row holds the same values.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    friend bool operator==(const FriendsRecentPlaySessions& left, const FriendsRecentPlaySessions& right);

private:
    unsigned long long m_userId;
    std::string m_content;
    TimePoint m_createdAt;
};

}  // namespace tolvan::website_data
