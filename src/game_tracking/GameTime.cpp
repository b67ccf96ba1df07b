#include "game_tracking/GameTime.h"

#include "backend_apis/GameTimeTrackingApi.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

namespace tolvan::game_tracking {

using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

GameTime::GameTime(unsigned long long userId, fundamentals::GameReleaseKey key) : GameTime(userId, std::move(key), 0) {}

GameTime::GameTime(unsigned long long userId, fundamentals::GameReleaseKey key, std::uint32_t minutesInGame)
    : m_userId(userId), m_key(std::move(key)), m_minutesInGame(minutesInGame)
{
}

GameTime::~GameTime() = default;

bool operator==(const GameTime& left, const GameTime& right)
{
    return left.m_userId == right.m_userId && left.m_key == right.m_key &&
           left.m_minutesInGame == right.m_minutesInGame;
}

DatabaseOperationOutcome GameTime::retrieve(DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT minutesInGame FROM GameTimes WHERE userId = :userId AND releaseKey = :grk",
        bind(std::uint64_t{m_userId}), bind(m_key.str()), now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("No game time of game '{}' for user '{}'.", m_key, m_userId)};
    }
    m_minutesInGame = sql_fundamentals::readColumn<std::uint32_t>(records.row(0), "minutesInGame");
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome GameTime::store(DatabaseSession& session) const
{
    if (m_userId == 0) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("Failed to store game time of '{}' due to empty user ID.", m_key)};
    }
    // The references and the row arrive together or not at all.
    sql_fundamentals::internals::Savepoint savepoint(session, "store_game_time");
    session << sql_fundamentals::GameReleaseKeySerialisation(m_key);
    session << sql_fundamentals::UserSerialization(m_userId);
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO GameTimes (userId, releaseKey, minutesInGame) VALUES (:userId, :grk, :minutes) ON "
                     "CONFLICT (userId, releaseKey) DO UPDATE SET minutesInGame = excluded.minutesInGame",
            bind(std::uint64_t{m_userId}), bind(m_key.str()), bind(m_minutesInGame), now;
    }
    savepoint.release();
    return {DatabaseOperationResult::Inserted, {}};
}

void GameTime::remove(DatabaseSession& session) const
{
    game_time::wipeLocalGameTime(session, m_key, m_userId);
}

bool GameTime::exists(DatabaseSession& session) const
{
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(*) FROM GameTimes WHERE userId = :userId AND releaseKey = :grk",
        bind(std::uint64_t{m_userId}), bind(m_key.str()), into(count), now;
    return count != 0;
}

std::vector<GameTime> allGameTimes(DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT userId, releaseKey, minutesInGame FROM GameTimes ORDER BY userId, releaseKey", now;
    Poco::Data::RecordSet records = statement.records();
    std::vector<GameTime> times;
    times.reserve(records.rowCount());
    for (auto& row : records) {
        times.emplace_back(sql_fundamentals::readColumn<std::uint64_t>(row, "userId"),
                           fundamentals::GameReleaseKey(sql_fundamentals::readColumn<std::string>(row, "releaseKey")),
                           sql_fundamentals::readColumn<std::uint32_t>(row, "minutesInGame"));
    }
    return times;
}

namespace game_time {

void wipeLocalGameTime(DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                       const unsigned long long& userId)
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM GameTimes WHERE userId = :userId AND releaseKey = :grk", bind(std::uint64_t{userId}),
        bind(key.str()), now;
}

}  // namespace game_time

namespace game_time {

std::unordered_map<fundamentals::GameReleaseKey, fundamentals::Optional<std::chrono::minutes>>
fetchAndCacheGameTimes(backend_apis::GameTimeTrackingApiInterface& api, sql_fundamentals::DatabaseSession& session,
                       const std::vector<fundamentals::GameReleaseKey>& keys, backend_apis::CachedItemsPolicy policy)
{
    const auto fetched = api.totalPlayTimes(policy);
    std::unordered_map<fundamentals::GameReleaseKey, fundamentals::Optional<std::chrono::minutes>> times;
    for (const auto& [key, entry] : fetched) {
        if (keys.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) {
            times.emplace(key, entry.totalTime);
        }
    }
    storeGameTimes(session, api.userId(), times);
    return times;
}

void storeGameTimes(
    sql_fundamentals::DatabaseSession& session, unsigned long long userId,
    const std::unordered_map<fundamentals::GameReleaseKey, fundamentals::Optional<std::chrono::minutes>>& times)
{
    // One write lock for all rows: each row's savepoint lives inside it.
    auto guard = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("storeGameTimes", session);
    for (const auto& [key, minutes] : times) {
        if (minutes.hasValue() && userId != 0) {
            const GameTime row(userId, key, static_cast<std::uint32_t>(std::max<std::int64_t>(0, minutes->count())));
            (void)row.store(session);
        }
    }
}

}  // namespace game_time

}  // namespace tolvan::game_tracking
