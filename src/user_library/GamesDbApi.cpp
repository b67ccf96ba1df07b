/*
 * Fetches games and releases from the games database over HTTP and turns the JSON answers into
 * game and release values. The search and the two fetches by id follow one path: build the
 * request, wait for the body, read it as a JSON object, then parse that with the caller's language
 * and signals. They differ in how they fail: the search throws unless the service refused the
 * title, whereas the fetches by id log a warning and leave the item empty. A release fetched by id
 * also goes into the shared cache that the lookup by key reads.
 */
#include "user_library/GamesDbApi.h"

#include "backend_apis/GamesDbRequests.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/PauseSignal.h"
#include "games_db/GamesDbReleaseProvider.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"
#include "json/TextBounds.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <QByteArray>
#include <fmt/format.h>

#include <exception>
#include <utility>

namespace tolvan::user_library {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using games_db::GamesDbGame;
using games_db::GamesDbRelease;
using http::synchronous_request::UnexpectedHttpStatus;
using service_library::Logger;

namespace {

// Shared by the three requests sent from here, so a change alters the search and both fetches by
// id.
constexpr auto gamesDbApiRetryPolicy = http::synchronous_request::RetryPolicy::FewAttempts;

// A games-database answer read as a JSON object: null when it is something else, and then `error`
// holds the JSON library's text when the library failed (empty when the answer was other JSON).
struct GamesDbApiAnswer {
    Poco::JSON::Object::Ptr object;
    std::string error;
};

// Parse failures do not leave as exceptions; they end up in the result for the caller to word. A
// body of '{' gives a null object and an error text, '[1]' gives a null object and an empty text,
// and '{}' gives an object.
GamesDbApiAnswer gamesDbApiReadAnswer(const QByteArray& body)
{
    GamesDbApiAnswer answer;
    try {
        const Poco::Dynamic::Var parsed =
            json::parseBoundedText(body.toStdString(), json::answerTextBounds, "The games database's answer");
        // Extracting the wrong type from a Var throws, so the type is tested first; otherwise an
        // array would be reported as a failure of the library.
        if (parsed.type() == typeid(Poco::JSON::Object::Ptr)) {
            answer.object = parsed.extract<Poco::JSON::Object::Ptr>();
        }
    } catch (const Poco::Exception& error) {
        // Poco's exceptions derive from std::exception, so this handler has to stand before the
        // general one, or the detail in displayText would be lost.
        answer.error = error.displayText();
        if (answer.error.empty()) {
            answer.error = error.what();
        }
    } catch (const std::exception& error) {
        answer.error = error.what();
    }
    return answer;
}

// The object of a by-id answer; anything else fails as the resource's unreadable answer.
Poco::JSON::Object::Ptr gamesDbApiObjectOf(const QByteArray& body, const http::HttpRequest& request)
{
    GamesDbApiAnswer answer = gamesDbApiReadAnswer(body);
    if (answer.object.isNull()) {
        throw error_handling::TracedError(
            fmt::format("Failed game data from games db resource '{}' as a JSON.", request.path.toStdString()));
    }
    return answer.object;
}

// One item that does not parse fails the whole search, since nothing is caught in the loop. An
// empty 'items' array is a valid answer and gives an empty list.
std::vector<GamesDbGame> gamesDbApiSearchAnswer(const QByteArray& body, const std::string& title,
                                                const fundamentals::language::Language& language,
                                                const fundamentals::AbortSignal& abortSignal,
                                                const fundamentals::PauseSignal& pauseSignal)
{
    const GamesDbApiAnswer answer = gamesDbApiReadAnswer(body);
    if (answer.object.isNull()) {
        if (!answer.error.empty()) {
            throw error_handling::TracedError(
                fmt::format("Failed to deserialize game data for query '{}'. Error: {}", title, answer.error));
        }
        throw error_handling::TracedError(fmt::format("Failed to deserialize game data for query '{}'.", title));
    }
    // getArray gives nothing for a missing member and for one of another type alike.
    const Poco::JSON::Array::Ptr items = answer.object->getArray("items");
    if (items.isNull()) {
        throw error_handling::TracedError("JSON property 'items' is not an array!");
    }
    const std::string context = "extracting games of the title search for '" + title + "'";
    std::vector<GamesDbGame> games;
    games.reserve(items->size());
    for (unsigned index = 0; index < items->size(); ++index) {
        const Poco::JSON::Object::Ptr item = json::extractObject<error_handling::TracedError>(context, *items, index);
        games.push_back(GamesDbGame::fromJson(GameReleaseKey(), *item, language, abortSignal, pauseSignal));
    }
    return games;
}

}  // namespace

GamesDbApi::GamesDbApi(http::AuthenticatedRequestSender& sender) : m_sender(sender) {}

std::vector<GamesDbGame> GamesDbApi::fetchGamesDataByQuery(const fundamentals::AbortSignal& abortSignal,
                                                           const fundamentals::PauseSignal& pauseSignal,
                                                           const std::string& title,
                                                           const fundamentals::language::Language& language) const
{
    // The caller gets the same empty list as for a title without matches, so it must look at its
    // own signal to tell the two apart.
    if (abortSignal) {
        return {};
    }
    try {
        http::HttpRequest request = backend_apis::createGetGameIdsRequest(title);
        const QByteArray body = http::synchronous_request::makeRequestExpectHttpOk(
            m_sender, request, gamesDbApiRetryPolicy, abortSignal, pauseSignal,
            fmt::format("get {} list of matching ids", request.path.toStdString()));
        return gamesDbApiSearchAnswer(body, title, language, abortSignal, pauseSignal);
    } catch (const UnexpectedHttpStatus& error) {
        // The status is optional, and an empty one differs from BadRequest, so an error without a
        // status is thrown on too. A 400 gives an empty list, a 404 or 500 reaches the caller.
        if (error.status() != Optional<http::HttpStatusCode>(http::HttpStatusCode::BadRequest)) {
            throw;
        }
        Logger::Warning("400 Bad request response from ZidavAV title search. Queried title: '{}'", title);
        return {};
    }
}

GamesDbApi::GamesById GamesDbApi::fetchGamesDataByIds(const fundamentals::AbortSignal& abortSignal,
                                                      const fundamentals::PauseSignal& pauseSignal,
                                                      const std::vector<games_db_data::GameId>& ids,
                                                      const fundamentals::language::Language& language) const
{
    GamesById games;
    for (const games_db_data::GameId& id : ids) {
        // The try block stands inside the loop so that a failed id costs only its own entry and
        // the next one is still requested.
        try {
            http::HttpRequest request = backend_apis::createGetGamesDbForGameRequest(id);
            const QByteArray body = http::synchronous_request::makeRequestExpectHttpOk(
                m_sender, request, gamesDbApiRetryPolicy, abortSignal, pauseSignal,
                fmt::format("get data for game '{}'", id));
            const Poco::JSON::Object::Ptr object = gamesDbApiObjectOf(body, request);
            // try_emplace leaves an existing entry alone. The ids 7, 9, 7 send three requests but
            // make two entries, and the third answer is dropped, even when the first attempt left
            // an empty entry.
            games.try_emplace(id, GamesDbGame::fromJson(GameReleaseKey(), *object, language, abortSignal, pauseSignal));
        } catch (const UnexpectedHttpStatus& error) {
            Logger::Warning("{} response retrieved when getting data for the game '{}'.", error.status(), id);
            games.try_emplace(id, fundamentals::nullOpt);
        } catch (const std::exception& error) {
            Logger::Warning("There was a problem while parsing game response from ZidavAV for the game '{}'. "
                            "Message: {}.",
                            id, error_handling::shortErrorMessage(error));
            games.try_emplace(id, fundamentals::nullOpt);
        }
    }
    return games;
}

// Goes through the provider alone, not through m_sender. Nothing is caught here, so a failure is
// an exception and not an empty result as in the overload below.
GamesDbRelease GamesDbApi::fetchReleaseData(const GameReleaseKey& key, const fundamentals::AbortSignal& abortSignal,
                                            const fundamentals::PauseSignal& pauseSignal,
                                            backend_apis::CachedItemsPolicy policy) const
{
    return games_db::gamesDbReleaseCachedItemProvider().item(key, abortSignal, pauseSignal, policy);
}

// Sends its request without looking in the cache first: the cache is indexed by release key, and
// only the answer tells which key belongs to the id.
Optional<GamesDbRelease> GamesDbApi::fetchReleaseData(const games_db_data::ReleaseId& releaseId,
                                                      const fundamentals::language::Language& language,
                                                      const fundamentals::AbortSignal& abortSignal,
                                                      const fundamentals::PauseSignal& pauseSignal) const
{
    try {
        http::HttpRequest request = backend_apis::createGetGamesDbForReleaseRequest(releaseId, fundamentals::nullOpt);
        const QByteArray body = http::synchronous_request::makeRequestExpectHttpOk(
            m_sender, request, gamesDbApiRetryPolicy, abortSignal, pauseSignal,
            fmt::format("get data for release '{}'", releaseId));
        const Poco::JSON::Object::Ptr object = gamesDbApiObjectOf(body, request);
        GamesDbRelease release =
            GamesDbRelease::fromJson(GameReleaseKey(), *object, language, abortSignal, pauseSignal);
        if (abortSignal) {
            // An aborted parse gives an empty release, which must not be cached under the empty key.
            return fundamentals::nullOpt;
        }
        // The key comes from the parsed answer, not from the caller, so this can only happen after
        // a complete parse.
        games_db::gamesDbReleaseCachedItemProvider().cacheItem(release.gameReleaseKey(), release);
        return release;
    } catch (const UnexpectedHttpStatus& error) {
        Logger::Warning("{} response retrieved when getting data for the game '{}'.", error.status(), releaseId);
    } catch (const std::exception& error) {
        Logger::Warning("There was a problem while parsing release response from Games DB for the game '{}'. "
                        "Message: {}.",
                        releaseId, error_handling::shortErrorMessage(error));
    }
    // Both handlers end here, so the caller cannot tell a refused status from an unreadable
    // answer; only the log does.
    return fundamentals::nullOpt;
}

}  // namespace tolvan::user_library
