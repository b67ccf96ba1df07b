/*
 * Builds a provider for each backend collection and registers it under its identifier. Paged
 * providers get a function that builds the request for a page token and one that parses a single
 * item; single-item providers get a function that builds the request for a key and one that
 * handles the whole response. The two library providers also store the certificates they come
 * across, and the games-database provider reads them back when it builds its requests, so what the
 * library answered earlier shapes those later requests.
 */
#include "user_library/AllCachedItemsProviders.h"

#include "backend_apis/AchievementsTrackingApi.h"
#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "backend_apis/GamesDbRequests.h"
#include "backend_apis/LibraryCertificateStorage.h"
#include "backend_apis/PaginatedCachedItemsProvider.h"
#include "backend_apis/SingleItemCachedItemsProvider.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "games_db/GamesDbRelease.h"
#include "http/SynchronousRequest.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"
#include "user_library/internals/GamesDbApi.h"
#include "user_library/internals/library/LibraryObject.h"
#include "user_library/internals/library/LibraryRequests.h"
#include "json/FieldHelpers.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <memory>
#include <utility>

namespace tolvan::user_library {

using backend_apis::CachedItemsProviders;
using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using internals::library::LibraryObject;
using service_library::Logger;
using CachedItemsUserId = std::function<std::uint64_t()>;

namespace {

// Both aliases fix the key type, so that entries of each collection are found by release key and
// only the item type varies.
template <typename Item>
using PagedProvider = backend_apis::PaginatedCachedItemsProvider<GameReleaseKey, Item>;
template <typename Item>
using SingleProvider = backend_apis::SingleItemCachedItemsProvider<GameReleaseKey, Item>;

void registerCachedItemsProvider(CachedItemsProviders::RequestIdentifier identifier,
                                 std::unique_ptr<backend_apis::BackendCachedItemsProviderBase> provider)
{
    // The provider is moved on: the caller keeps no pointer to it and reaches it through the
    // registry afterwards.
    CachedItemsProviders::Instance().initialize(identifier, std::move(provider));
}

// The whole body as a JSON object; a body that does not parse fails, a JSON null gives a null
// pointer for the caller to trip over.
Poco::JSON::Object::Ptr cachedItemsResponseObject(const http::HttpResponse& response)
{
    Poco::JSON::Object::Ptr object;
    if (!json::Serializer::DeserializeFromBuffer(object, response.content)) {
        throw error_handling::TracedError(
            fmt::format("Deserializing response of request ID '{}' failed", response.requestId));
    }
    // Parsing can succeed and still leave no object, as with a body of `null`. Throwing here lets
    // callers dereference the returned pointer without a check of their own.
    if (object.isNull()) {
        throw Poco::NullPointerException(
            fmt::format("The response of request ID '{}' holds no object.", response.requestId));
    }
    return object;
}

bool cachedItemsStatusIs(const http::HttpResponse& response, http::HttpStatusCode status)
{
    // A response without a status code matches no status, so in the owned-release handler it falls
    // through to the final throw.
    return response.statusCode.hasValue() && *response.statusCode == status;
}

// Shared by the parsers of achievement counts, touches and play times, which therefore depend on
// the same field name; `context` tells the extraction which kind of item is being read.
GameReleaseKey cachedItemReleaseKey(const Poco::JSON::Object& item, std::string_view context)
{
    return GameReleaseKey(
        json::extractField<std::string, error_handling::TracedError>(context, item, "release_per_platform_id"));
}

void storeLibraryCertificate(const CachedItemsUserId& userId, const LibraryObject& object)
{
    // An object without a certificate changes nothing: one stored earlier for the same user and
    // release stays in place.
    if (object.certificate().hasValue()) {
        // The user is asked for at this moment, not when the request was built, and the
        // games-database request later looks the certificate up by the same pair of user and
        // release.
        backend_apis::LibraryCertificateStorage::Instance().setCertificate(userId(), object.gameReleaseKey(),
                                                                           *object.certificate());
    }
}

void registerLibraryOwnedProducts(http::AuthenticatedRequestSender& sender, const CachedItemsUserId& userId,
                                  const Optional<GameReleaseKey>& singleGameRelease)
{
    const auto identifier = CachedItemsProviders::RequestIdentifier::LibraryOwnedProducts;
    registerCachedItemsProvider(identifier,
                                std::make_unique<PagedProvider<LibraryObject>>(
                                    backend_apis::toString(identifier), sender,
                                    [userId](const Optional<std::string>& pageToken) {
                                        // Asked once per request, so the log line and the request
                                        // name the same user.
                                        const std::uint64_t user = userId();
                                        Logger::Info("Creating owned release request for user '{}'.", user);
                                        return internals::library::createFetchAllOwnedReleasesRequest(user, pageToken);
                                    },
                                    [userId](const Poco::JSON::Object& item) {
                                        LibraryObject object = LibraryObject::fromJson(item);
                                        // Parsing an item has this side effect: the certificate
                                        // goes into the storage before the object is handed to the
                                        // provider, and a later games-database request for the
                                        // release can use it.
                                        storeLibraryCertificate(userId, object);
                                        GameReleaseKey key = object.gameReleaseKey();
                                        return std::make_pair(std::move(key), std::move(object));
                                    },
                                    singleGameRelease));
}

// The handler tells its outcomes apart by what it returns: 200 gives the parsed object, 404 an
// empty one, an abort no value at all, and anything else an exception. A change here must keep the
// empty object and the missing value distinct.
void registerLibraryOwnedProduct(http::AuthenticatedRequestSender& sender, const CachedItemsUserId& userId)
{
    const auto identifier = CachedItemsProviders::RequestIdentifier::LibraryOwnedProduct;
    registerCachedItemsProvider(
        identifier,
        std::make_unique<SingleProvider<LibraryObject>>(
            backend_apis::toString(identifier), sender,
            [userId](const GameReleaseKey& key) {
                return internals::library::createGetLibraryForGameRequest(key, userId());
            },
            [userId](const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal&,
                     const http::HttpResponse& response) -> Optional<LibraryObject> {
                // Tested before the body is parsed, so an aborted provider stores no certificate
                // either.
                if (abort) {
                    Logger::Debug("Skipping processing library object request '{}' as the provider is aborted.",
                                  response.requestId);
                    return fundamentals::nullOpt;
                }
                if (cachedItemsStatusIs(response, http::HttpStatusCode::Ok)) {
                    LibraryObject object = LibraryObject::fromJson(*cachedItemsResponseObject(response));
                    if (object.certificate().hasValue()) {
                        storeLibraryCertificate(userId, object);
                    } else {
                        // The object is still returned and counts as owned; only the certificate
                        // storage is left as it was.
                        Logger::Warning("Library object for '{}' is missing 'certificate' field.",
                                        object.gameReleaseKey().str());
                    }
                    return object;
                }
                if (cachedItemsStatusIs(response, http::HttpStatusCode::NotFound)) {
                    // A release outside the user's library: an entry without data.
                    return LibraryObject();
                }
                // Reached by statuses such as 500 and by a response that carries no status code;
                // the code is passed along in the exception as it is, empty or not.
                throw http::synchronous_request::UnexpectedHttpStatus(
                    fmt::format("Failed to fetch data for request ID '{}'", response.requestId), response.statusCode);
            }));
}

void registerGamesDbReleases(http::AuthenticatedRequestSender& sender, const CachedItemsUserId& userId)
{
    const auto identifier = CachedItemsProviders::RequestIdentifier::GamesDbReleases;
    registerCachedItemsProvider(
        identifier, std::make_unique<SingleProvider<games_db::GamesDbRelease>>(
                        backend_apis::toString(identifier), sender,
                        [userId](const GameReleaseKey& key) {
                            // The certificate is looked up when the request is built, so one that
                            // a library provider stored after registration is still picked up.
                            return backend_apis::createGetGamesDbForReleaseRequest(
                                key, backend_apis::LibraryCertificateStorage::Instance().certificate(userId(), key));
                        },
                        [](const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause,
                           const http::HttpResponse& response) -> Optional<games_db::GamesDbRelease> {
                            // Unlike the owned release above, a 404 has no branch of its own here:
                            // it throws, and no empty entry is made.
                            if (!response.isSuccess()) {
                                throw http::synchronous_request::UnexpectedHttpStatus(
                                    fmt::format("Failed to fetch data for request ID '{}'", response.requestId),
                                    response.statusCode);
                            }
                            // The language is read when the answer is handled, not at
                            // registration, so a changed preference applies to the answers that
                            // follow. Both signals are passed on for the processing of the body.
                            return internals::gamesDbReleaseOfAnswer(
                                response, preferences::Preferences::Instance().language(), abort, pause);
                        }));
}

// A collection of the user's paged through a builder of (user id, page token).
template <typename Item>
void registerUserPages(CachedItemsProviders::RequestIdentifier identifier, http::AuthenticatedRequestSender& sender,
                       const CachedItemsUserId& userId,
                       http::HttpRequest (*pageRequest)(std::uint64_t, const Optional<std::string>&),
                       typename PagedProvider<Item>::ItemParser itemParser,
                       const Optional<GameReleaseKey>& singleGameRelease)
{
    // The builder is a plain function pointer captured by value, so the callback depends on
    // nothing of this call's frame; the parser is moved into the provider.
    registerCachedItemsProvider(identifier, std::make_unique<PagedProvider<Item>>(
                                                backend_apis::toString(identifier), sender,
                                                [userId, pageRequest](const Optional<std::string>& pageToken) {
                                                    return pageRequest(userId(), pageToken);
                                                },
                                                std::move(itemParser), singleGameRelease));
}

std::pair<GameReleaseKey, backend_apis::AchievementCountEntry> achievementCountItem(const Poco::JSON::Object& item)
{
    // Braced initialisation evaluates from left to right: the key is read first, so an item whose
    // key cannot be read fails before its entry is parsed.
    return {cachedItemReleaseKey(item, "extracting entry GRK"), backend_apis::AchievementCountEntry::fromJson(item)};
}

std::pair<GameReleaseKey, backend_apis::GameTouchEntry> gameTouchItem(const Poco::JSON::Object& item)
{
    // The key comes first here too, and a failure in either half throws, so no half-filled pair is
    // returned.
    return {cachedItemReleaseKey(item, "game touch entry"), backend_apis::GameTouchEntry::fromJson(item)};
}

// An item without a "game_time" value has no time yet.
std::pair<GameReleaseKey, backend_apis::GameTimeTrackingEntry> gameTimeItem(const Poco::JSON::Object& item,
                                                                            std::uint64_t userId)
{
    GameReleaseKey key = cachedItemReleaseKey(item, "Game time tracking entry");
    // An absent field and an explicit null are treated alike: `"game_time": null` gives the
    // release's key with a default entry, so the release still appears in the collection.
    if (!item.has("game_time") || item.isNull("game_time")) {
        return {std::move(key), backend_apis::GameTimeTrackingEntry{}};
    }
    const Poco::JSON::Object::Ptr gameTime = item.getObject("game_time");
    // `getObject` gives a null pointer for a value of another type, for example `"game_time": 5`;
    // without this check the dereference below would fail on it.
    if (gameTime.isNull()) {
        throw Poco::NullPointerException("The item's \"game_time\" is not an object.");
    }
    // The entry needs the key as well, so it is built before the key is moved into the pair.
    backend_apis::GameTimeTrackingEntry entry = backend_apis::GameTimeTrackingEntry::fromJson(*gameTime, userId, key);
    return {std::move(key), std::move(entry)};
}

}  // namespace

// `userId` is copied into the callbacks, and these live in the registered providers: whatever the
// function refers to must stay valid for as long as they do. The same goes for `sender`, which is
// handed on by reference.
void initializeAllCachedItemsProviders(http::AuthenticatedRequestSender& sender, std::function<std::uint64_t()> userId,
                                       const Optional<GameReleaseKey>& singleGameRelease)
{
    registerLibraryOwnedProducts(sender, userId, singleGameRelease);
    // The single-item providers take no `singleGameRelease`, as their requests already name one
    // key.
    registerLibraryOwnedProduct(sender, userId);
    registerGamesDbReleases(sender, userId);
    using Identifier = CachedItemsProviders::RequestIdentifier;
    // The item type has to be spelled out: the parser's type is nested in a template over it and
    // cannot be deduced from the argument. This is also what lets a plain function or a lambda
    // convert to the parser type.
    registerUserPages<backend_apis::AchievementCountEntry>(Identifier::AchievementsCounts, sender, userId,
                                                           &backend_apis::http_request::achievementsCountsRequest,
                                                           achievementCountItem, singleGameRelease);
    registerUserPages<backend_apis::GameTimeTrackingEntry>(
        Identifier::GameTimes, sender, userId, &backend_apis::http_request::totalGamesTimesRequest,
        [userId](const Poco::JSON::Object& item) { return gameTimeItem(item, userId()); }, singleGameRelease);
    registerUserPages<backend_apis::GameTouchEntry>(Identifier::GameTouches, sender, userId,
                                                    &backend_apis::http_request::allTouchesRequest, gameTouchItem,
                                                    singleGameRelease);
}

}  // namespace tolvan::user_library
