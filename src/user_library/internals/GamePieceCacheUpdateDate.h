#pragma once

#include "fundamentals/ChronoAlgorithms.h"
#include "sql_fundamentals/Entity.h"

namespace tolvan::user_library::internals {

// When a user's cached game pieces were last refreshed from the backends, in whole seconds.
class GamePieceCacheUpdateDate : public sql_fundamentals::Entity {
public:
    // Both throw a traced error for the user id 0.
    explicit GamePieceCacheUpdateDate(unsigned long long userId);
    GamePieceCacheUpdateDate(unsigned long long userId, fundamentals::chrono_algorithms::EpochSeconds updateDate);
    ~GamePieceCacheUpdateDate() override;

    unsigned long long userId() const { return m_userId; }
    const fundamentals::chrono_algorithms::EpochSeconds& updateDate() const { return m_updateDate; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    unsigned long long m_userId;
    fundamentals::chrono_algorithms::EpochSeconds m_updateDate;
};

}  // namespace tolvan::user_library::internals
