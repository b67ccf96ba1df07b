#pragma once

#include "backend_apis/GameTimeTrackingApi.h"
#include "client_base/Achievement.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ScoreboardType.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/ResponseFetcher.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::backend_apis {

// The achievement counts of one release for the user.
struct AchievementCountEntry {
    std::uint16_t unlocked = 0;
    std::uint16_t all = 0;

    // From the item's "achievements_stats" object.
    static AchievementCountEntry fromJson(const Poco::JSON::Object& object);
    friend bool operator==(const AchievementCountEntry&, const AchievementCountEntry&) = default;
};

using AchievementTimePoint = client_base::Achievement::TimePoint;

namespace http_request {

http::HttpRequest allAchievementsRequest(const fundamentals::GameReleaseKey& key,
                                         const fundamentals::Optional<std::string>& pageToken,
                                         const fundamentals::language::Language& language);
http::HttpRequest allUserAchievementsRequest(const fundamentals::GameReleaseKey& key, std::uint64_t userId,
                                             const fundamentals::Optional<std::string>& pageToken,
                                             const fundamentals::language::Language& language);
http::HttpRequest allUnlockedAchievementsRequest(std::uint64_t userId,
                                                 const fundamentals::Optional<std::string>& pageToken,
                                                 const fundamentals::SupportedPlatform& platform,
                                                 const fundamentals::Optional<AchievementTimePoint>& since,
                                                 const fundamentals::language::Language& language);
http::HttpRequest storeAchievementsRequest(const fundamentals::GameReleaseKey& key, std::uint64_t userId,
                                           const std::string& body);
http::HttpRequest achievementsCountsRequest(std::uint64_t userId, const fundamentals::Optional<std::string>& pageToken);
http::HttpRequest totalAchievementsCountRequest(const fundamentals::GameReleaseKey& key);
// The names of the types go in ascending order of their numbers, whatever the set's order.
http::HttpRequest scoreboardsRequest(std::uint64_t userId, const std::string& period,
                                     const std::unordered_set<fundamentals::ScoreboardType>& types);

}  // namespace http_request

// The gameplay service's name of a scoreboard type; std::logic_error for an unknown number.
std::string toBackendType(fundamentals::ScoreboardType type);

// The readers of achievement items: the definition, and the user's state on top of it.
client_base::Achievement toLockedAchievement(const Poco::JSON::Object& object);
client_base::Achievement toAchievement(const Poco::JSON::Object& object);

// Whether an achievement of another platform became unlocked and can be uploaded.
bool shouldSendAchievement(const fundamentals::GameReleaseKey& key, const client_base::Achievement& before,
                           const client_base::Achievement& now);

// The gameplay service's achievement endpoints. Blocking; made on worker threads.
class AchievementsTrackingApi : public http::ResponseFetcher {
public:
    AchievementsTrackingApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender);
    ~AchievementsTrackingApi() override;

    std::vector<client_base::Achievement> allAchievements(const fundamentals::GameReleaseKey& key,
                                                          const fundamentals::language::Language& language);
    std::vector<client_base::Achievement> allUserAchievements(const fundamentals::GameReleaseKey& key,
                                                              const fundamentals::language::Language& language);
    std::unordered_map<fundamentals::GameReleaseKey, std::vector<client_base::Achievement>>
    allUnlockedAchievements(const fundamentals::SupportedPlatform& platform,
                            const fundamentals::Optional<AchievementTimePoint>& since,
                            const fundamentals::language::Language& language);
    // Fresh counts from the registered AchievementsCounts provider.
    std::unordered_map<fundamentals::GameReleaseKey, AchievementCountEntry> allAchievementCounts();
    AchievementCountEntry totalAchievementsCount(const fundamentals::GameReleaseKey& key);
    // Uploads the unlock dates; every achievement is checked before anything is sent.
    void storeAchievements(const fundamentals::GameReleaseKey& key,
                           const std::vector<client_base::Achievement>& achievements);
};

// The achievements and game-time clients of one abort signal and sender, and the scoreboards query.
class GamePlayApi : public http::ResponseFetcher {
public:
    GamePlayApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender);
    ~GamePlayApi() override;

    // The body of the scoreboards answer, unparsed.
    std::string scoreboards(const std::string& period, const std::unordered_set<fundamentals::ScoreboardType>& types);
    AchievementsTrackingApi& achievements() const { return m_achievements; }
    GameTimeTrackingApi& gameTime() const { return m_gameTime; }

private:
    mutable AchievementsTrackingApi m_achievements;
    mutable GameTimeTrackingApi m_gameTime;
};

}  // namespace tolvan::backend_apis
