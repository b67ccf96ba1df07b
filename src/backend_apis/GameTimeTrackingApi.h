/*
 * Declares the entries for play time and touches, the functions that build the requests, and an
 * interface with the class that carries them out. Callers can depend on the interface alone, while
 * the request functions need neither a sender nor an instance of the class. The entries are plain
 * values with equality, each made from one JSON object by its static functions. A key from the
 * user's library selects the write method: the store's own platform goes to increaseTotalPlayTime,
 * and the others go to setTotalPlayTime and touchRelease.
 */
#pragma once

#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/GameTimeBucketSize.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/ResponseFetcher.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Poco::JSON {
// A forward declaration is enough, because this header uses the type only by reference; code that
// passes such an object needs the full Poco header.
class Object;
}

namespace tolvan::backend_apis {

using GameTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// The user's total play time of one release.
struct GameTimeTrackingEntry {
    // Empty in a default-made entry, which is different from a known total of 0 minutes.
    fundamentals::Optional<std::chrono::minutes> totalTime;

    // "time_sum" minutes of the object.
    static GameTimeTrackingEntry fromJson(const Poco::JSON::Object& object, std::uint64_t userId,
                                          const fundamentals::GameReleaseKey& key);
    // Compares the Optional itself, so an entry without a time and one with 0 minutes are unequal.
    friend bool operator==(const GameTimeTrackingEntry&, const GameTimeTrackingEntry&) = default;
};

// The play time on other platforms in one bucket, of one platform or of all ("unknown").
struct GameTimeTrackingSumEntry {
    // Filled from "time_sum" when the entry covers all platforms and from "game_time" when it
    // covers one.
    std::uint32_t timeSum = 0;
    // Unknown is both the default and the mark of a sum over all platforms, as fromJson sets it.
    fundamentals::SupportedPlatform platform = fundamentals::known_platform::Unknown;
    // The number from the answer, kept unconverted; entries made from the same per-platform object
    // share it.
    std::uint32_t bucket = 0;

    // Reads "time_sum" and "bucket" and looks for no platform in the object.
    static GameTimeTrackingSumEntry fromJson(const Poco::JSON::Object& object);
    // One entry per readable element of "time_sums"; an unreadable one is skipped with a Warning.
    static std::vector<GameTimeTrackingSumEntry> fromPerPlatformJson(const Poco::JSON::Object& object);
    friend bool operator==(const GameTimeTrackingSumEntry&, const GameTimeTrackingSumEntry&) = default;
};

// When the user last touched (started) a release of another platform.
struct GameTouchEntry {
    // Empty when the answer gives no date for the release.
    fundamentals::Optional<GameTimePoint> dateTouched;

    // Reads "date_touched" as seconds since the epoch.
    static GameTouchEntry fromJson(const Poco::JSON::Object& object);
    friend bool operator==(const GameTouchEntry&, const GameTouchEntry&) = default;
};

namespace http_request {

// Stands apart from the class and doesn't send anything; the page token is the one part that
// varies between pages of the same user.
http::HttpRequest totalGamesTimesRequest(std::uint64_t userId, const fundamentals::Optional<std::string>& pageToken);
// Needs a product id and a definite session end, while storeGameTimeRequest takes a whole release
// key and lets the end be empty.
http::HttpRequest storeGameTimeTrackingSessionRequest(const fundamentals::ProductId& productId, std::uint64_t userId,
                                                      std::chrono::minutes minutes, GameTimePoint sessionEnd);
http::HttpRequest storeGameTimeRequest(const fundamentals::GameReleaseKey& key, std::uint64_t userId,
                                       std::chrono::minutes minutes,
                                       const fundamentals::Optional<GameTimePoint>& sessionEnd);
http::HttpRequest totalGameTimeRequest(const fundamentals::GameReleaseKey& key, std::uint64_t userId);
http::HttpRequest externalGameTimesRequest(std::uint64_t userId, const fundamentals::Optional<std::string>& pageToken,
                                           GameTimeBucketSize bucketSize);
// Same query as externalGameTimesRequest on another path. Its items have to be read with
// fromPerPlatformJson, since each holds an array of sums.
http::HttpRequest externalGameTimesPerPlatformRequest(std::uint64_t userId,
                                                      const fundamentals::Optional<std::string>& pageToken,
                                                      GameTimeBucketSize bucketSize);
http::HttpRequest touchReleaseRequest(std::uint64_t userId, const fundamentals::GameReleaseKey& key,
                                      GameTimePoint touchedAt);
http::HttpRequest allTouchesRequest(std::uint64_t userId, const fundamentals::Optional<std::string>& pageToken);

}  // namespace http_request

// The reads through cached providers take a policy; the other reads have none and send their
// requests on every call. Failures are reported by exception, so an empty map or vector means
// there was nothing to return.
class GameTimeTrackingApiInterface {
public:
    virtual ~GameTimeTrackingApiInterface();
    virtual std::unordered_map<fundamentals::GameReleaseKey, GameTimeTrackingEntry>
    totalPlayTimes(CachedItemsPolicy policy) const = 0;
    virtual GameTimeTrackingEntry totalPlayTime(const fundamentals::GameReleaseKey& key) const = 0;
    // Takes the minutes of one session, to be added, where setTotalPlayTime takes the total.
    virtual void increaseTotalPlayTime(const fundamentals::GameReleaseKey& key, const std::chrono::minutes& minutes,
                                       const GameTimePoint& sessionEnd) const = 0;
    virtual void setTotalPlayTime(const fundamentals::GameReleaseKey& key, const std::chrono::minutes& minutes,
                                  const fundamentals::Optional<GameTimePoint>& sessionEnd) const = 0;
    virtual std::vector<GameTimeTrackingSumEntry> allExternalGameTimeSums(const GameTimeBucketSize& bucketSize) = 0;
    virtual std::vector<GameTimeTrackingSumEntry>
    allExternalGameTimeSumsPerPlatform(const GameTimeBucketSize& bucketSize) = 0;
    virtual void touchRelease(const fundamentals::GameReleaseKey& key, const GameTimePoint& touchedAt) = 0;
    virtual std::unordered_map<fundamentals::GameReleaseKey, GameTouchEntry>
    allTouchEntries(const CachedItemsPolicy& policy) = 0;
    virtual std::uint64_t userId() const = 0;
};

// The gameplay service's play-time and touch endpoints. Blocking; made on worker threads.
class GameTimeTrackingApi : public GameTimeTrackingApiInterface, public http::ResponseFetcher {
public:
    // The sender is a non-const reference and decides which user all calls are made for.
    GameTimeTrackingApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender);
    ~GameTimeTrackingApi() override;

    // From the registered GameTimes provider, refetched first under ForceRefresh.
    std::unordered_map<fundamentals::GameReleaseKey, GameTimeTrackingEntry>
    totalPlayTimes(CachedItemsPolicy policy) const override;
    // Asks the backend for this release on every call and then drops the cached library times, so
    // the next totalPlayTimes may have to fetch them again.
    GameTimeTrackingEntry totalPlayTime(const fundamentals::GameReleaseKey& key) const override;
    // Only for the store's own games; success is 201 or 204.
    void increaseTotalPlayTime(const fundamentals::GameReleaseKey& key, const std::chrono::minutes& minutes,
                               const GameTimePoint& sessionEnd) const override;
    // Only for games of other platforms; success is 201 or 204.
    void setTotalPlayTime(const fundamentals::GameReleaseKey& key, const std::chrono::minutes& minutes,
                          const fundamentals::Optional<GameTimePoint>& sessionEnd) const override;
    // One entry per bucket object, with the platform left Unknown. An unreadable object throws.
    std::vector<GameTimeTrackingSumEntry> allExternalGameTimeSums(const GameTimeBucketSize& bucketSize) override;
    // One entry per platform and bucket, so the same bucket number can occur several times in the
    // result.
    std::vector<GameTimeTrackingSumEntry>
    allExternalGameTimeSumsPerPlatform(const GameTimeBucketSize& bucketSize) override;
    // Only for games of other platforms; success is 201 only.
    void touchRelease(const fundamentals::GameReleaseKey& key, const GameTimePoint& touchedAt) override;
    // Under ForceRefresh the cached touches are invalidated before they are read, as with
    // totalPlayTimes.
    std::unordered_map<fundamentals::GameReleaseKey, GameTouchEntry>
    allTouchEntries(const CachedItemsPolicy& policy) override;
    std::uint64_t userId() const override;
};

}  // namespace tolvan::backend_apis
