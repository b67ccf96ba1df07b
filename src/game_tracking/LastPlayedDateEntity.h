#pragma once

#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/Entity.h"

#include <vector>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::game_tracking {

// When a user last played one release: the pair's row of LastPlayedDates, the date kept as the
// database's date-time text in UTC and read back in whole seconds since the epoch.
class LastPlayedDateEntity : public sql_fundamentals::Entity {
public:
    using Date = fundamentals::chrono_algorithms::EpochSeconds;

    LastPlayedDateEntity(unsigned long long userId, fundamentals::GameReleaseKey key);
    LastPlayedDateEntity(unsigned long long userId, fundamentals::GameReleaseKey key, Date lastPlayedDate);
    // As the constructor, but a record that names nobody or no game is refused with a TracedError:
    // user id 0, the unknown platform or an empty product id.
    static LastPlayedDateEntity checked(unsigned long long userId, fundamentals::GameReleaseKey key,
                                        Date lastPlayedDate = Date{});
    LastPlayedDateEntity(const LastPlayedDateEntity&) = default;
    LastPlayedDateEntity& operator=(const LastPlayedDateEntity&) = default;
    ~LastPlayedDateEntity() override;

    unsigned long long userId() const { return m_userId; }
    const fundamentals::GameReleaseKey& grk() const { return m_key; }
    const Date& lastPlayedDate() const { return m_lastPlayedDate; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Inserts or replaces the pair's row; the empty user id 0 is refused.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    friend bool operator==(const LastPlayedDateEntity& left, const LastPlayedDateEntity& right);

private:
    unsigned long long m_userId;
    fundamentals::GameReleaseKey m_key;
    Date m_lastPlayedDate;
};

// Every row of LastPlayedDates, of every user, in the order of user id and release key; a row
// whose text is no date is left out.
std::vector<LastPlayedDateEntity> allLastPlayedDates(sql_fundamentals::DatabaseSession& session);

}  // namespace tolvan::game_tracking
