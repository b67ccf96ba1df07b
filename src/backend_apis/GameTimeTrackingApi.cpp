/*
 * Builds the HTTP requests for play time and touches, sends them, and turns the JSON answers into
 * entry structs. The functions in http_request only assemble requests from one shared base, while
 * the class methods supply the user id, run the exchange and check the status. Reads of the whole
 * library go through the providers registered as GameTimes and GameTouches, the bucketed sums are
 * paged through directly, and a single release is fetched on its own. Each write names the same
 * provider identifier, key type and entry type as the matching library read, and these have to
 * stay in step.
 */
#include "backend_apis/GameTimeTrackingApi.h"

#include "backend_apis/BackendEndpoint.h"
#include "backend_apis/PaginatedCachedItemsProvider.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/TimePointToString.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"
#include "json/Object.h"
#include "json/Serializer.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <sstream>

namespace tolvan::backend_apis {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using service_library::Logger;

namespace {

// Sets what the requests below have in common and leaves query, headers and body to the caller.
// The upload flag picks only the priority, not the method, so both have to be passed to match: the
// GET requests pass false and true for the last two arguments, the POST requests true and false.
http::HttpRequest gameTimeRequest(http::HttpMethod method, const std::string& path, bool upload, bool useETagCache)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal,
                              upload ? http::HttpRequest::Priority::High : http::HttpRequest::Priority::Medium);
    request.method = method;
    request.version = http::HttpVersion::Http1_1;
    // The host is looked up for each request and not kept, so a request reflects the configuration
    // at the moment it is built.
    request.endpoint =
        http_request::backendEndpoint(preferences::ConfigurationProvider::instance().gameplayHost(false));
    request.path = QString::fromStdString(path);
    // The limit belongs to one request, so a read of several pages starts with a new ten seconds
    // on every page.
    request.timeout = std::chrono::seconds(10);
    request.useETagCache = useETagCache;
    return request;
}

// Condensed output has no line breaks or indentation, and Poco sorts the keys by default, whatever
// order they were set in. A body with "time" 90 and "session_date" 86400 becomes
// {"session_date":86400,"time":90}.
std::string gameTimeBody(const Poco::JSON::Object& body)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(body, text);
    return text.str();
}

void addGameTimePageToken(http::HttpRequest& request, const Optional<std::string>& pageToken)
{
    // Without a token the parameter is left out altogether, not sent with an empty value.
    if (pageToken.hasValue()) {
        request.query.addEncoded("page_token", *pageToken);
    }
}

// One attempt; success is 201 or 204.
void sendTimeSync(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort,
                  http::HttpRequest& request, const Optional<std::chrono::minutes>& duration,
                  const Optional<GameTimePoint>& sessionEnd, const GameReleaseKey& key, const std::string& sentDataId)
{
    http::HttpResponse response;
    // With a single attempt, an answer lost on the way back is reported as a failure even though
    // the backend may already have stored the time.
    const auto state = http::synchronous_request::makeRequest(sender, request, response,
                                                              http::synchronous_request::RetryPolicy::OnlyOnce, abort,
                                                              fundamentals::stdChronoClock);
    // A response without a status counts as 0, which matches neither accepted code and so ends in
    // the exception below.
    const int status = response.statusCode.hasValue() ? static_cast<int>(*response.statusCode) : 0;
    if (state == http::synchronous_request::RequestState::Ready && (status == 201 || status == 204)) {
        // Both optional parts bring their own leading separator, so a missing one leaves no gap:
        // 90 minutes without a session end reads "Uploading total play time for user 7 complete
        // for game 'x'; duration 90 minutes."
        Logger::Info("Uploading {} for user {} complete for game '{}'{}{}.", sentDataId, sender.userId(), key.str(),
                     sessionEnd.hasValue() ? "; session end: " + fundamentals::string_algorithms::toString(*sessionEnd)
                                           : std::string(),
                     duration.hasValue() ? fmt::format("; duration {} minutes", duration->count()) : std::string());
        return;
    }
    // Reached when the request never became Ready as well as when the status was another one. The
    // exception is the sole sign of failure, since the function returns nothing.
    throw error_handling::TracedError(fmt::format("Uploading {} for user {} for product {} was unsuccessful, backend "
                                                  "returned status '{}'. Response content is:\n{}",
                                                  sentDataId, sender.userId(), key.str(),
                                                  http_request::statusText(response), response.content.toStdString()));
}

}  // namespace

// The user id and the key serve only the log line. The entry doesn't hold its release, so the
// caller has to keep the two together.
GameTimeTrackingEntry GameTimeTrackingEntry::fromJson(const Poco::JSON::Object& object, std::uint64_t userId,
                                                      const GameReleaseKey& key)
{
    const auto minutes = json::Object::fromPoco(object).get<std::uint32_t>("time_sum", "extracting game time");
    Logger::Debug("Successfully retrieved total play time ({}min) for user '{}' for game '{}'.", minutes, userId,
                  key.str());
    // A "time_sum" of 0 still gives a filled Optional, which differs from a default-made entry
    // whose Optional is empty.
    return {std::chrono::minutes(minutes)};
}

GameTimeTrackingSumEntry GameTimeTrackingSumEntry::fromJson(const Poco::JSON::Object& pocoObject)
{
    const json::Object object = json::Object::fromPoco(pocoObject);
    // The values follow the field order timeSum, platform, bucket. The first and last are both
    // 32-bit numbers, so swapping them would still compile.
    return {object.get<std::uint32_t>("time_sum", "extracting game time"), fundamentals::known_platform::Unknown,
            object.get<std::uint32_t>("bucket", "extracting game time sum bucket timestamp")};
}

// Spreads one bucket object over one entry per platform, repeating the bucket in each. Bucket 5
// with the elements (30, A) and (45, B) gives {30, A, 5} and {45, B, 5}. An empty "time_sums"
// gives an empty vector.
std::vector<GameTimeTrackingSumEntry>
GameTimeTrackingSumEntry::fromPerPlatformJson(const Poco::JSON::Object& pocoObject)
{
    const json::Object object = json::Object::fromPoco(pocoObject);
    // The bucket and the array are read outside the try block: an exception from either loses the
    // whole object, while one from an element costs just that element.
    const auto bucket = object.get<std::uint32_t>("bucket", "extracting game time sum bucket timestamp");
    const auto sums = object.get<json::Array<json::Object>>("time_sums", "game time sums array");
    std::vector<GameTimeTrackingSumEntry> result;
    // Upper bound only, as skipped elements leave the result shorter than the array.
    result.reserve(sums.size());
    for (std::size_t index = 0; index < sums.size(); ++index) {
        try {
            // Taking the element out of the array sits inside the try as well, so a failure there
            // also moves on to the next index.
            const json::Object element = sums[index];
            const auto time = element.get<std::uint32_t>("game_time", "extracting game time");
            // The platform is read while the entry is still being built, so a failure adds nothing
            // to the result and no half-filled entry can appear.
            result.push_back({time,
                              fundamentals::SupportedPlatform(
                                  element.get<std::string>("platform", "extracting game time's platform")),
                              bucket});
        } catch (const std::exception& error) {
            Logger::Warning("Failed to extract game times for platform. Error: {}", error.what());
        }
    }
    return result;
}

GameTouchEntry GameTouchEntry::fromJson(const Poco::JSON::Object& object)
{
    const auto seconds =
        json::Object::fromPoco(object).get<Optional<std::uint64_t>>("date_touched", "extracting game touched date");
    // No date is a valid answer and not an error; the entry then has an empty dateTouched.
    if (!seconds.hasValue()) {
        return {};
    }
    // The number is taken as whole seconds since the epoch, so 86400 is exactly one day after it.
    // touchReleaseRequest writes the same unit under the same key.
    return {GameTimePoint(std::chrono::seconds(static_cast<long long>(*seconds)))};
}

namespace http_request {

// The token affects just the query, so all pages of one user share the same path.
http::HttpRequest totalGamesTimesRequest(std::uint64_t userId, const Optional<std::string>& pageToken)
{
    http::HttpRequest request =
        gameTimeRequest(http::HttpMethod::Get, fmt::format("users/{}/external_game_time_stats", userId), false, true);
    request.query.emplace("_version", "2");
    addGameTimePageToken(request, pageToken);
    request.headers.insert(http::headers::acceptJson);
    return request;
}

// Body for the store's own games: the minutes go under "time" and the session end is required,
// unlike in storeGameTimeRequest. The product id is text and passes through pathSegment before it
// enters the path; the user id is a plain number.
http::HttpRequest storeGameTimeTrackingSessionRequest(const fundamentals::ProductId& productId, std::uint64_t userId,
                                                      std::chrono::minutes minutes, GameTimePoint sessionEnd)
{
    http::HttpRequest request =
        gameTimeRequest(http::HttpMethod::Post,
                        fmt::format("games/{}/users/{}/sessions", pathSegment(productId.str()), userId), true, false);
    Poco::JSON::Object body;
    body.set("time", static_cast<Poco::Int64>(minutes.count()));
    // GameTimePoint counts in seconds, so count() is already the number of seconds since the
    // epoch. A finer clock type would change the unit sent without any compile error.
    body.set("session_date", static_cast<Poco::Int64>(sessionEnd.time_since_epoch().count()));
    request.content = QByteArray::fromStdString(gameTimeBody(body));
    request.headers.insert(http::headers::contentJson);
    return request;
}

http::HttpRequest storeGameTimeRequest(const GameReleaseKey& key, std::uint64_t userId, std::chrono::minutes minutes,
                                       const Optional<GameTimePoint>& sessionEnd)
{
    http::HttpRequest request = gameTimeRequest(
        http::HttpMethod::Post, fmt::format("external_releases/{}/users/{}/sessions", pathSegment(key.str()), userId),
        true, false);
    Poco::JSON::Object body;
    body.set("minutes_played", static_cast<Poco::Int64>(minutes.count()));
    // An unknown session end leaves the key out: 90 minutes alone gives {"minutes_played":90}, and
    // with an end at 86400 it is {"minutes_played":90,"session_date":86400}.
    if (sessionEnd.hasValue()) {
        body.set("session_date", static_cast<Poco::Int64>(sessionEnd->time_since_epoch().count()));
    }
    request.content = QByteArray::fromStdString(gameTimeBody(body));
    request.headers.insert(http::headers::contentJson);
    return request;
}

// Takes no page token, since the answer is read as one object with a single sum.
http::HttpRequest totalGameTimeRequest(const GameReleaseKey& key, std::uint64_t userId)
{
    return gameTimeRequest(http::HttpMethod::Get,
                           fmt::format("external_releases/{}/users/{}/sessions_sum", pathSegment(key.str()), userId),
                           false, true);
}

http::HttpRequest externalGameTimesRequest(std::uint64_t userId, const Optional<std::string>& pageToken,
                                           GameTimeBucketSize bucketSize)
{
    http::HttpRequest request =
        gameTimeRequest(http::HttpMethod::Get, fmt::format("users/{}/external_game_time_sums", userId), false, true);
    request.query.emplace("_version", "2");
    // The bucket size travels by its name from the EnumTraits table, so Day is sent as "day" and
    // not as its number 0. A new enumerator needs a row in that table too.
    request.query.emplace("bucket_size",
                          fundamentals::enum_traits::EnumTraits<GameTimeBucketSize>::toValueName(bucketSize));
    addGameTimePageToken(request, pageToken);
    return request;
}

// Takes over the finished request for the sums and replaces only its path. Version, bucket size
// and page token stay, so a change to the query in externalGameTimesRequest takes effect here as
// well.
http::HttpRequest externalGameTimesPerPlatformRequest(std::uint64_t userId, const Optional<std::string>& pageToken,
                                                      GameTimeBucketSize bucketSize)
{
    http::HttpRequest request = externalGameTimesRequest(userId, pageToken, bucketSize);
    request.path = QString::fromStdString(fmt::format("users/{}/external_game_time_sums_per_platform", userId));
    return request;
}

http::HttpRequest touchReleaseRequest(std::uint64_t userId, const GameReleaseKey& key, GameTimePoint touchedAt)
{
    http::HttpRequest request =
        gameTimeRequest(http::HttpMethod::Post,
                        fmt::format("releases/{}/users/{}/touches", pathSegment(key.str()), userId), true, false);
    Poco::JSON::Object body;
    // An absolute time in seconds, not an offset, so sending the same request again carries the
    // same value.
    body.set("date_touched", static_cast<Poco::Int64>(touchedAt.time_since_epoch().count()));
    request.content = QByteArray::fromStdString(gameTimeBody(body));
    return request;
}

http::HttpRequest allTouchesRequest(std::uint64_t userId, const Optional<std::string>& pageToken)
{
    http::HttpRequest request =
        gameTimeRequest(http::HttpMethod::Get, fmt::format("users/{}/touches", userId), false, true);
    addGameTimePageToken(request, pageToken);
    return request;
}

}  // namespace http_request

// The destructor is the interface's only virtual function that isn't pure; with its body here,
// common ABIs emit the vtable in this one translation unit.
GameTimeTrackingApiInterface::~GameTimeTrackingApiInterface() = default;

// The base class takes the two arguments in the opposite order; the methods below reach them as
// m_sender and m_abort.
GameTimeTrackingApi::GameTimeTrackingApi(const fundamentals::AbortSignal& abort,
                                         http::AuthenticatedRequestSender& sender)
    : ResponseFetcher(sender, abort)
{
}

GameTimeTrackingApi::~GameTimeTrackingApi() = default;

std::unordered_map<GameReleaseKey, GameTimeTrackingEntry>
GameTimeTrackingApi::totalPlayTimes(CachedItemsPolicy policy) const
{
    // The provider is requested by identifier and by concrete type together, so both have to agree
    // with its registration.
    auto& provider =
        CachedItemsProviders::Instance().provider<PaginatedCachedItemsProvider<GameReleaseKey, GameTimeTrackingEntry>>(
            CachedItemsProviders::RequestIdentifier::GameTimes);
    // The invalidation has to come before allKnownItems; the other way round, the caller would be
    // handed the items held before the refresh.
    if (policy == CachedItemsPolicy::ForceRefresh) {
        provider.invalidate(m_abort);
    }
    return provider.allKnownItems(m_abort);
}

GameTimeTrackingEntry GameTimeTrackingApi::totalPlayTime(const GameReleaseKey& key) const
{
    // Read once, so that the path, the log line and the error text all name the same user.
    const std::uint64_t user = m_sender.userId();
    http::HttpRequest request = http_request::totalGameTimeRequest(key, user);
    http::HttpResponse response;
    const auto state = http::synchronous_request::makeRequest(m_sender, request, response,
                                                              http::synchronous_request::RetryPolicy::OnlyOnce, m_abort,
                                                              fundamentals::stdChronoClock);
    // The check for a missing status stands before the dereference, and short-circuiting keeps an
    // empty Optional from being read. Unlike the uploads, this accepts 200 alone.
    if (state != http::synchronous_request::RequestState::Ready || !response.statusCode.hasValue() ||
        static_cast<int>(*response.statusCode) != 200) {
        throw error_handling::TracedError(
            fmt::format("totalPlayTime: Getting total play time for user id '{}' with the "
                        "game release key '{}' was unsuccessful, backend returned status "
                        "'{}'",
                        user, key.str(), http_request::statusText(response)));
    }
    Poco::JSON::Object::Ptr root;
    // The null check covers a parse that reports success without giving an object, since root is
    // dereferenced right after.
    if (!json::Serializer::DeserializeFromBuffer(root, response.content.toStdString()) || root.isNull()) {
        throw error_handling::TracedError(
            "Failed to deserialize response data from GamePlay (total play time for any game).");
    }
    // Parsing comes before the cached copy is dropped, so an unreadable answer throws here and
    // leaves that copy as it was.
    GameTimeTrackingEntry entry = GameTimeTrackingEntry::fromJson(*root, user, key);
    // One release's answer is younger than the whole library's copy, which may hold another value
    // for it (changed elsewhere, by a push the refresh followed): the copy goes, so that the next
    // query of several releases does not hand out the older value after this one.
    forgetCachedItems<GameReleaseKey, GameTimeTrackingEntry>(CachedItemsProviders::RequestIdentifier::GameTimes);
    return entry;
}

void GameTimeTrackingApi::increaseTotalPlayTime(const GameReleaseKey& key, const std::chrono::minutes& minutes,
                                                const GameTimePoint& sessionEnd) const
{
    // Checked before anything is built or sent. setTotalPlayTime tests the opposite condition, so
    // a given key is accepted by exactly one of the two methods.
    if (key.platform() != fundamentals::known_platform::Qov) {
        throw error_handling::TracedError(fmt::format(
            "Attempted to increase for platform {}.Total play time increase is only allowed for QOV and Generic games.",
            key.platform().str()));
    }
    http::HttpRequest request = http_request::storeGameTimeTrackingSessionRequest(
        fundamentals::ProductId(key.platformProductId()), m_sender.userId(), minutes, sessionEnd);
    // The callable returns nothing, so an exception from sendTimeSync is its one way to report a
    // failed upload. It captures by reference, so it must not run after this method has returned.
    uploadThenForgetCachedItems<GameReleaseKey, GameTimeTrackingEntry>(
        CachedItemsProviders::RequestIdentifier::GameTimes,
        [&] { sendTimeSync(m_sender, m_abort, request, minutes, sessionEnd, key, "session play time"); });
}

void GameTimeTrackingApi::setTotalPlayTime(const GameReleaseKey& key, const std::chrono::minutes& minutes,
                                           const Optional<GameTimePoint>& sessionEnd) const
{
    if (key.platform() == fundamentals::known_platform::Qov) {
        throw error_handling::TracedError("Attempted to store total play time for QOV game which is not allowed.");
    }
    http::HttpRequest request = http_request::storeGameTimeRequest(key, m_sender.userId(), minutes, sessionEnd);
    uploadThenForgetCachedItems<GameReleaseKey, GameTimeTrackingEntry>(
        CachedItemsProviders::RequestIdentifier::GameTimes,
        [&] { sendTimeSync(m_sender, m_abort, request, minutes, sessionEnd, key, "total play time"); });
}

// Gathers the entries of all pages into one vector, one entry per item, in the order in which the
// items are handed over.
std::vector<GameTimeTrackingSumEntry> GameTimeTrackingApi::allExternalGameTimeSums(const GameTimeBucketSize& bucketSize)
{
    const std::uint64_t user = m_sender.userId();
    std::vector<GameTimeTrackingSumEntry> result;
    // The user id is captured by value, so every page asks for the same user even if the sender's
    // user changes in between.
    fetchAndParsePaginatedResponse(
        [user, bucketSize](const Optional<std::string>& token) {
            return http_request::externalGameTimesRequest(user, token, bucketSize);
        },
        [&result](const Poco::JSON::Object& item) {
            // There is no try block here: an item that can't be read throws out of the callback
            // and isn't skipped.
            result.push_back(GameTimeTrackingSumEntry::fromJson(item));
            return true;
        });
    return result;
}

// Differs from allExternalGameTimeSums in that one item can add several entries, or none if no
// element of it was readable.
std::vector<GameTimeTrackingSumEntry>
GameTimeTrackingApi::allExternalGameTimeSumsPerPlatform(const GameTimeBucketSize& bucketSize)
{
    const std::uint64_t user = m_sender.userId();
    std::vector<GameTimeTrackingSumEntry> result;
    fetchAndParsePaginatedResponse(
        [user, bucketSize](const Optional<std::string>& token) {
            return http_request::externalGameTimesPerPlatformRequest(user, token, bucketSize);
        },
        [&result](const Poco::JSON::Object& item) {
            // The loop keeps the returned temporary vector alive until it ends, so moving the
            // entries out of it is valid.
            for (GameTimeTrackingSumEntry& entry : GameTimeTrackingSumEntry::fromPerPlatformJson(item)) {
                result.push_back(std::move(entry));
            }
            return true;
        });
    return result;
}

void GameTimeTrackingApi::touchRelease(const GameReleaseKey& key, const GameTimePoint& touchedAt)
{
    if (key.platform() == fundamentals::known_platform::Qov) {
        throw error_handling::TracedError("Attempted to touch GamePlay for QOV game which is not allowed.");
    }
    http::HttpRequest request = http_request::touchReleaseRequest(m_sender.userId(), key, touchedAt);
    // Names the touches and GameTouchEntry, so a touch concerns the cached touches and not the
    // cached play times.
    uploadThenForgetCachedItems<GameReleaseKey, GameTouchEntry>(
        CachedItemsProviders::RequestIdentifier::GameTouches, [&] {
            // Allows several attempts where the play-time uploads make one; each attempt sends the
            // same touch time.
            const http::HttpResponse response =
                fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
            if (!response.statusCode.hasValue() || static_cast<int>(*response.statusCode) != 201) {
                throw error_handling::TracedError(fmt::format(
                    "Touching {} release was unsuccessful, backend returned status '{}'. Response content is:\n{}",
                    key.str(), http_request::statusText(response), response.content.toStdString()));
            }
        });
    Logger::Info("Touching external game {} is complete.", key.str());
}

// Works as totalPlayTimes does, with the touches provider in place of the play-time one.
std::unordered_map<GameReleaseKey, GameTouchEntry> GameTimeTrackingApi::allTouchEntries(const CachedItemsPolicy& policy)
{
    auto& provider =
        CachedItemsProviders::Instance().provider<PaginatedCachedItemsProvider<GameReleaseKey, GameTouchEntry>>(
            CachedItemsProviders::RequestIdentifier::GameTouches);
    if (policy == CachedItemsPolicy::ForceRefresh) {
        provider.invalidate(m_abort);
    }
    return provider.allKnownItems(m_abort);
}

std::uint64_t GameTimeTrackingApi::userId() const
{
    return m_sender.userId();
}

}  // namespace tolvan::backend_apis
