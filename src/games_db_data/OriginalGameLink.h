#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "games_db_data/GamesDbIds.h"
#include "sql_fundamentals/Entity.h"

namespace tolvan::games_db_data {

// The game of the games database a release belongs to: column gameId of its ReleaseProperties
// row, the empty text standing for no game.
class OriginalGameLink : public sql_fundamentals::Entity {
public:
    OriginalGameLink(fundamentals::GameReleaseKey source, fundamentals::Optional<GameId> target)
        : m_source(std::move(source)), m_target(std::move(target))
    {
    }
    ~OriginalGameLink() override;

    const fundamentals::GameReleaseKey& source() const { return m_source; }
    const fundamentals::Optional<GameId>& target() const { return m_target; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Clears the column (the row stays); GeneralDatabaseError when it is not stored.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    // A link to no game stored counts.
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    friend bool operator==(const OriginalGameLink& left, const OriginalGameLink& right)
    {
        return left.m_source == right.m_source && left.m_target == right.m_target;
    }

private:
    fundamentals::GameReleaseKey m_source;
    fundamentals::Optional<GameId> m_target;
};

}  // namespace tolvan::games_db_data
