#pragma once

#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "sql_fundamentals/Entity.h"

#include <chrono>
#include <unordered_map>

#include <cstdint>
#include <vector>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}
namespace tolvan::backend_apis {
class GameTimeTrackingApiInterface;
}

namespace tolvan::game_tracking {

// The minutes a user played one release, as far as the client knows: the pair's row of GameTimes.
class GameTime : public sql_fundamentals::Entity {
public:
    GameTime(unsigned long long userId, fundamentals::GameReleaseKey key);
    GameTime(unsigned long long userId, fundamentals::GameReleaseKey key, std::uint32_t minutesInGame);
    GameTime(const GameTime&) = default;
    GameTime& operator=(const GameTime&) = default;
    ~GameTime() override;

    unsigned long long userId() const { return m_userId; }
    const fundamentals::GameReleaseKey& grk() const { return m_key; }
    // Minutes in game.
    std::uint32_t time() const { return m_minutesInGame; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Inserts the pair's row or updates it when it differs (AlreadyUpToDate when equal); the empty
    // user id 0 is refused, as it is by retrieve. A generic game's total never goes down (its
    // uploads add to it): a lower one leaves the row as it is (AlreadyUpToDate).
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    friend bool operator==(const GameTime& left, const GameTime& right);

private:
    unsigned long long m_userId;
    fundamentals::GameReleaseKey m_key;
    std::uint32_t m_minutesInGame;
};

// Every row of GameTimes, of every user, in the order of user id and release key.
std::vector<GameTime> allGameTimes(sql_fundamentals::DatabaseSession& session);

// Deletes every play time of the user, or those of the user's releases of one platform.
void wipeGameTimes(sql_fundamentals::DatabaseSession& session, unsigned long long userId);
void wipeGameTimes(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                   const fundamentals::SupportedPlatform& platform);

namespace game_time {

// Deletes the user's local game time of the release; nothing when none is stored.
void wipeLocalGameTime(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                       const unsigned long long& userId);

// Stores each known time as the release's GameTimes row of the user (none for user 0).
void storeGameTimes(
    sql_fundamentals::DatabaseSession& session, unsigned long long userId,
    const std::unordered_map<fundamentals::GameReleaseKey, fundamentals::Optional<std::chrono::minutes>>& times);

// The user's total play times by release as the backend gives them under the policy. Each release
// of the answer gets its ReleaseKeys row; each listed release the backend does not know is assumed
// at 0 minutes, in the result and as its GameTimes row. The backend's totals are not cached here.
// The backend is asked before the write lock is taken.
std::unordered_map<fundamentals::GameReleaseKey, backend_apis::GameTimeTrackingEntry>
fetchAndCacheGameTimes(backend_apis::GameTimeTrackingApiInterface& api, sql_fundamentals::DatabaseSession& session,
                       const std::vector<fundamentals::GameReleaseKey>& releases,
                       backend_apis::CachedItemsPolicy policy);

// The total play time to send for the release: the minutes given, plus the user's cached total for a
// game of the generic platform (whose backend keeps no total of its own). Reads only.
std::chrono::minutes gameTimeToSet(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                                   const fundamentals::GameReleaseKey& key, const std::chrono::minutes& minutes);

// Sends the release's total play time, gameTimeToSet of the API's user. The local row stays as it
// is; the API's errors reach the caller.
void setGameTime(
    backend_apis::GameTimeTrackingApiInterface& api, sql_fundamentals::DatabaseSession& session,
    const fundamentals::GameReleaseKey& key, const std::chrono::minutes& minutes,
    const fundamentals::Optional<std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>>& sessionEnd);

}  // namespace game_time

}  // namespace tolvan::game_tracking
