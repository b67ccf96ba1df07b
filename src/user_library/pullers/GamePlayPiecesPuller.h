#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "games_db_data/GamesDbIds.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

#include <cstddef>
#include <functional>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}
namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

// Fills the user's play pieces of releases: friends' activity per game, play time (one request for
// a single release, the whole library's cached answer otherwise) and achievement counts from the
// whole library's cached answer; other piece types of releases without a store get empty values.
// Runs on its puller thread with that thread's database session, through which it finds a
// release's game.
class GamePlayPiecesPuller final : public GamePiecesPuller {
public:
    // From this many releases on, play times come from the whole library's answer.
    static constexpr std::size_t allGameTimesThreshold = 2;

    GamePlayPiecesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
                         sql_fundamentals::DatabaseSession& database);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    void pullMyFriendsActivity(GamePiecesCollection& collection, GamePiecesPullerListener& listener);
    void pullGameTimes(GamePiecesCollection& collection, GamePiecesPullerListener& listener);
    void pullGameTimesOneByOne(GamePiecesCollection& collection, GamePiecesPullerListener& listener);
    void pullAllGameTimes(GamePiecesCollection& collection, GamePiecesPullerListener& listener);
    void pullGenericPieces(GamePiecesCollection& collection, GamePiecesPullerListener& listener);
    void pullAchievementCounts(GamePiecesCollection& collection, GamePiecesPullerListener& listener);

private:
    using ReleasePieces = GamePiecesCollection::DataPiecesOfKeyProcessor;
    using ReleasePull = std::function<void(const fundamentals::GameReleaseKey&, ReleasePieces&)>;

    // Runs `pull` on the pieces of each release in key order and reports them; once the client is
    // offline, reports what is left unfilled and stops.
    void pullReleasesWhileOnline(GamePiecesCollection& collection, GamePiecesPullerListener& listener,
                                 const ReleasePull& pull);
    fundamentals::Optional<games_db_data::GameId> gameIdOf(const fundamentals::GameReleaseKey& key);
    void logOffline() const;

    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
    sql_fundamentals::DatabaseSession& m_database;
};

}  // namespace tolvan::user_library::internals
