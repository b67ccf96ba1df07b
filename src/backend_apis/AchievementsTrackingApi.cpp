#include "backend_apis/AchievementsTrackingApi.h"

#include "backend_apis/BackendEndpoint.h"
#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/PaginatedCachedItemsProvider.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/Join.h"
#include "fundamentals/Language.h"
#include "http/RequestSender.h"
#include "preferences/ConfigurationProvider.h"
#include "json/Object.h"
#include "json/Serializer.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <set>
#include <sstream>
#include <stdexcept>

namespace tolvan::backend_apis {

using client_base::Achievement;
using fundamentals::GameReleaseKey;
using fundamentals::Optional;

namespace {

// The context the JSON layer names in its errors about achievement items.
const std::string deserializationLogToken = "Achievements response object";

http::HttpRequest gameplayRequest(http::HttpMethod method, const std::string& path, std::chrono::seconds timeout,
                                  bool useETagCache)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = method;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint =
        http_request::backendEndpoint(preferences::ConfigurationProvider::instance().gameplayHost(false));
    request.path = QString::fromStdString(http_request::relativePath(path));
    request.timeout = timeout;
    request.useETagCache = useETagCache;
    return request;
}

void addAchievementsPageToken(http::HttpRequest& request, const Optional<std::string>& pageToken)
{
    if (pageToken.hasValue()) {
        request.query.addEncoded("page_token", *pageToken);
    }
}

}  // namespace

namespace http_request {

http::HttpRequest allAchievementsRequest(const GameReleaseKey& key, const Optional<std::string>& pageToken,
                                         const fundamentals::language::Language& language)
{
    http::HttpRequest request =
        gameplayRequest(http::HttpMethod::Get, fmt::format("external_releases/{}/achievements", pathSegment(key.str())),
                        std::chrono::seconds(20), true);
    addAchievementsPageToken(request, pageToken);
    request.headers.emplace("X-Qov-Lc", language.code());
    return request;
}

http::HttpRequest allUserAchievementsRequest(const GameReleaseKey& key, std::uint64_t userId,
                                             const Optional<std::string>& pageToken,
                                             const fundamentals::language::Language& language)
{
    http::HttpRequest request =
        gameplayRequest(http::HttpMethod::Get,
                        fmt::format("external_releases/{}/users/{}/achievements", pathSegment(key.str()), userId),
                        std::chrono::seconds(20), true);
    addAchievementsPageToken(request, pageToken);
    request.headers.emplace("X-Qov-Lc", language.code());
    return request;
}

http::HttpRequest allUnlockedAchievementsRequest(std::uint64_t userId, const Optional<std::string>& pageToken,
                                                 const fundamentals::SupportedPlatform& platform,
                                                 const Optional<AchievementTimePoint>& since,
                                                 const fundamentals::language::Language& language)
{
    http::HttpRequest request = gameplayRequest(
        http::HttpMethod::Get, fmt::format("users/{}/external_achievements", userId), std::chrono::seconds(20), true);
    request.query.addEncoded("platform", platform.str());
    if (since.hasValue()) {
        request.query.emplace("since", std::to_string(since->time_since_epoch().count()));
    }
    addAchievementsPageToken(request, pageToken);
    request.headers.emplace("X-Qov-Lc", language.code());
    return request;
}

http::HttpRequest storeAchievementsRequest(const GameReleaseKey& key, std::uint64_t userId, const std::string& body)
{
    http::HttpRequest request =
        gameplayRequest(http::HttpMethod::Post,
                        fmt::format("external_releases/{}/users/{}/achievements", pathSegment(key.str()), userId),
                        std::chrono::seconds(20), false);
    request.priority = http::HttpRequest::Priority::High;
    request.query.emplace("_version", "2");
    request.headers.insert(http::headers::contentJson);
    request.content = QByteArray::fromStdString(body);
    return request;
}

http::HttpRequest achievementsCountsRequest(std::uint64_t userId, const Optional<std::string>& pageToken)
{
    http::HttpRequest request =
        gameplayRequest(http::HttpMethod::Get, fmt::format("/users/{}/external_achievements_stats", userId),
                        std::chrono::seconds(10), true);
    addAchievementsPageToken(request, pageToken);
    return request;
}

http::HttpRequest totalAchievementsCountRequest(const GameReleaseKey& key)
{
    return gameplayRequest(http::HttpMethod::Get,
                           fmt::format("external_releases/{}/achievements_stats", pathSegment(key.str())),
                           std::chrono::seconds(10), true);
}

http::HttpRequest scoreboardsRequest(std::uint64_t userId, const std::string& period,
                                     const std::unordered_set<fundamentals::ScoreboardType>& types)
{
    http::HttpRequest request =
        gameplayRequest(http::HttpMethod::Get, fmt::format("users/{}/period/{}/scoreboards", userId, period),
                        std::chrono::seconds(10), true);
    const std::set<fundamentals::ScoreboardType> ordered(types.begin(), types.end());
    std::vector<std::string> names;
    for (const fundamentals::ScoreboardType type : ordered) {
        names.push_back(toBackendType(type));
    }
    request.query.emplace("scoreboards", fundamentals::string_algorithms::join(names, ","));
    request.headers.insert(http::headers::acceptJson);
    return request;
}

}  // namespace http_request

std::string toBackendType(fundamentals::ScoreboardType type)
{
    using Type = fundamentals::ScoreboardType;
    switch (type) {
    case Type::Unknown:
        return "unknown";
    case Type::GamesAcquired:
        return "games_acquired";
    case Type::AchievementsTotal:
        return "achievements_total";
    case Type::Achievements100:
        return "achievements_100";
    case Type::AchievementsLegendary:
        return "achievements_legendary";
    case Type::GameTimeTotal:
        return "game_time_total";
    case Type::GameTime100H:
        return "game_time_100h";
    }
    fundamentals::enum_traits::throwUnrecognisedEnumerator(type);
}

AchievementCountEntry AchievementCountEntry::fromJson(const Poco::JSON::Object& object)
{
    const Poco::JSON::Object::Ptr stats = object.getObject("achievements_stats");
    if (stats.isNull()) {
        throw Poco::NullPointerException("The item has no \"achievements_stats\" object.");
    }
    const json::Object counts = json::Object::fromPoco(*stats);
    return {counts.get<std::uint16_t>("unlocked", "extracting entry's unlocked achievements count"),
            counts.get<std::uint16_t>("all", "extracting entry's all achievements count")};
}

Achievement toLockedAchievement(const Poco::JSON::Object& pocoObject)
{
    const json::Object object = json::Object::fromPoco(pocoObject);
    const std::string& context = deserializationLogToken;
    auto backendId = object.get<Optional<std::string>>("id", context);
    auto apiKey = object.get<std::string>("api_key", context);
    auto name = object.get<std::string>("name", context);
    auto description = object.get<Optional<std::string>>("description", context);
    const fundamentals::language::Language language(object.get<std::string>("locale", context));
    const bool isLocalized = object.get<bool>("is_localized", context);
    auto imageUnlockedUrl = object.get<Optional<std::string>>("image_unlocked_url", context);
    auto imageLockedUrl = object.get<Optional<std::string>>("image_locked_url", context);
    const bool visible = object.get<bool>("visible", context);
    const auto rarity = object.get<Optional<double>>("rarity", context);
    auto rarityLevelSlug = object.get<Optional<std::string>>("rarity_level_slug", context);
    return Achievement(std::move(apiKey), std::move(name), std::move(description), language, isLocalized,
                       fundamentals::nullOpt, std::move(imageUnlockedUrl), std::move(imageLockedUrl), false, visible,
                       rarity, std::move(rarityLevelSlug), std::move(backendId));
}

Achievement toAchievement(const Poco::JSON::Object& pocoObject)
{
    const json::Object object = json::Object::fromPoco(pocoObject);
    const bool isUnlocked = object.get<bool>("is_unlocked", deserializationLogToken);
    const auto unlocked = object.get<Optional<std::uint32_t>>("date_unlocked", deserializationLogToken);
    Achievement achievement = toLockedAchievement(pocoObject);
    achievement.isUnlocked = isUnlocked;
    if (unlocked.hasValue()) {
        achievement.unlockTime = AchievementTimePoint(std::chrono::seconds(*unlocked));
    }
    return achievement;
}

bool shouldSendAchievement(const GameReleaseKey& key, const Achievement& before, const Achievement& now)
{
    return fundamentals::isValidExternalPlatform(key.platform()) && !before.unlockTime.hasValue() &&
           now.unlockTime.hasValue() && now.backendId.hasValue();
}

AchievementsTrackingApi::AchievementsTrackingApi(const fundamentals::AbortSignal& abort,
                                                 http::AuthenticatedRequestSender& sender)
    : ResponseFetcher(sender, abort)
{
}

AchievementsTrackingApi::~AchievementsTrackingApi() = default;

std::vector<Achievement> AchievementsTrackingApi::allAchievements(const GameReleaseKey& key,
                                                                  const fundamentals::language::Language& language)
{
    std::vector<Achievement> result;
    fetchAndParsePaginatedResponse(
        [&key, &language](const Optional<std::string>& token) {
            return http_request::allAchievementsRequest(key, token, language);
        },
        [&result](const Poco::JSON::Object& item) {
            result.push_back(toLockedAchievement(item));
            return true;
        });
    return result;
}

std::vector<Achievement> AchievementsTrackingApi::allUserAchievements(const GameReleaseKey& key,
                                                                      const fundamentals::language::Language& language)
{
    const std::uint64_t userId = m_sender.userId();
    std::vector<Achievement> result;
    fetchAndParsePaginatedResponse(
        [&key, userId, &language](const Optional<std::string>& token) {
            return http_request::allUserAchievementsRequest(key, userId, token, language);
        },
        [&result](const Poco::JSON::Object& item) {
            result.push_back(toAchievement(item));
            return true;
        });
    return result;
}

std::unordered_map<GameReleaseKey, std::vector<Achievement>>
AchievementsTrackingApi::allUnlockedAchievements(const fundamentals::SupportedPlatform& platform,
                                                 const Optional<AchievementTimePoint>& since,
                                                 const fundamentals::language::Language& language)
{
    const std::uint64_t userId = m_sender.userId();
    std::unordered_map<GameReleaseKey, std::vector<Achievement>> result;
    fetchAndParsePaginatedResponse(
        [userId, &platform, &since, &language](const Optional<std::string>& token) {
            return http_request::allUnlockedAchievementsRequest(userId, token, platform, since, language);
        },
        [&result](const Poco::JSON::Object& item) {
            const GameReleaseKey key(
                json::Object::fromPoco(item).get<std::string>("release_per_platform_id", deserializationLogToken));
            result[key].push_back(toAchievement(item));
            return true;
        });
    return result;
}

std::unordered_map<GameReleaseKey, AchievementCountEntry> AchievementsTrackingApi::allAchievementCounts()
{
    auto& provider =
        CachedItemsProviders::Instance().provider<PaginatedCachedItemsProvider<GameReleaseKey, AchievementCountEntry>>(
            CachedItemsProviders::RequestIdentifier::AchievementsCounts);
    provider.invalidate(m_abort);
    return provider.allKnownItems(m_abort);
}

AchievementCountEntry AchievementsTrackingApi::totalAchievementsCount(const GameReleaseKey& key)
{
    if (m_abort) {
        return {0, 0};
    }
    http::HttpRequest request = http_request::totalAchievementsCountRequest(key);
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    const std::string body = response.content.toStdString();
    if (!response.statusCode.hasValue() || static_cast<int>(*response.statusCode) != 200) {
        throw error_handling::TracedError(
            fmt::format("Fetching total achievements count for game '{}' failed with code "
                        "'{}': {}",
                        key.str(), http_request::statusText(response), body));
    }
    Poco::JSON::Object::Ptr root;
    if (!json::Serializer::DeserializeFromBuffer(root, body)) {
        throw error_handling::TracedError(
            fmt::format("Failed to deserialize total achievements count response: '{}'.", body));
    }
    if (root.isNull()) {
        throw error_handling::TracedError(
            fmt::format("Deserialized total achievements count response but root object is null: '{}'.", body));
    }
    return {0, json::Object::fromPoco(*root).get<std::uint16_t>("total_count", "Total achievements count")};
}

void AchievementsTrackingApi::storeAchievements(const GameReleaseKey& key, const std::vector<Achievement>& achievements)
{
    Poco::JSON::Array unlocked;
    for (const Achievement& achievement : achievements) {
        if (!fundamentals::isValidExternalPlatform(key.platform())) {
            throw std::logic_error(fmt::format(
                "External achievements should not be sent to backend this way. platform: {}, achievement: {}",
                key.platform().str(), achievement.identifier().value()));
        }
        if (!achievement.apiKey.hasValue() && !achievement.name.hasValue()) {
            throw std::logic_error(
                fmt::format("External achievements must have either apiKey or name field. Achievment platform: {}",
                            key.platform().str()));
        }
        if (!achievement.backendId.hasValue()) {
            throw std::logic_error(
                fmt::format("Unknown backend ID when preparing to send achievement '{}' object to backend.",
                            *achievement.identifier()));
        }
        if (!achievement.unlockTime.hasValue()) {
            throw std::logic_error(
                fmt::format("Unknown unlock timestamp when preparing to send achievement '{}' object to backend.",
                            *achievement.identifier()));
        }
        Poco::JSON::Object::Ptr entry(new Poco::JSON::Object());
        entry->set("id", *achievement.backendId);
        entry->set("date_unlocked", static_cast<Poco::Int64>(achievement.unlockTime->time_since_epoch().count()));
        unlocked.add(entry);
    }
    std::ostringstream body;
    Poco::JSON::Stringifier::condense(unlocked, body);
    http::HttpRequest request = http_request::storeAchievementsRequest(key, m_sender.userId(), body.str());
    // The unlocks change the counts of the whole library's answer.
    uploadThenForgetCachedItems<GameReleaseKey, AchievementCountEntry>(
        CachedItemsProviders::RequestIdentifier::AchievementsCounts, [&] {
            const http::HttpResponse response =
                fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
            if (!response.isSuccess()) {
                throw error_handling::TracedError(
                    fmt::format("Failed to store achievements for game '{}' with code '{}': {}", key.str(),
                                http_request::statusText(response), response.content.toStdString()));
            }
        });
}

GamePlayApi::GamePlayApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender)
    : ResponseFetcher(sender, abort), m_achievements(abort, sender), m_gameTime(abort, sender)
{
}

GamePlayApi::~GamePlayApi() = default;

std::string GamePlayApi::scoreboards(const std::string& period,
                                     const std::unordered_set<fundamentals::ScoreboardType>& types)
{
    if (types.contains(fundamentals::ScoreboardType::Unknown)) {
        throw error_handling::TracedError("Cannot send a request for unknown scoreboard.");
    }
    if (types.empty()) {
        throw error_handling::TracedError("Must specify at least one scoreboard to fetch the data for.");
    }
    http::HttpRequest request = http_request::scoreboardsRequest(m_sender.userId(), period, types);
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    if (!response.isSuccess()) {
        throw http::ResponseFetcherError(request.path, response.statusCode);
    }
    return response.content.toStdString();
}

}  // namespace tolvan::backend_apis
