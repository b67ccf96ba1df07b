/*
 * Fetches one release from the games database and turns the answer into a GamesDbRelease. Both
 * fetchReleaseData overloads build their request and pass it to gamesDbApiFetch, which blocks
 * until the request ends and sorts the outcome into a release, nothing or an exception. A
 * successful answer goes on to gamesDbReleaseOfAnswer, which can also be called on its own with a
 * response obtained elsewhere. The abort and pause signals are handed through every step, down to
 * the parsing.
 */
#include "user_library/internals/GamesDbApi.h"

#include "backend_apis/GamesDbRequests.h"
#include "backend_apis/LibraryCertificateStorage.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "json/FieldHelpers.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <string>

namespace tolvan::user_library::internals {

using fundamentals::Optional;
using games_db::GamesDbRelease;

namespace {

// The name serves only the error message; what is fetched depends on the request alone.
Optional<GamesDbRelease> gamesDbApiFetch(http::AuthenticatedRequestSender& sender, http::HttpRequest request,
                                         const std::string& name, const fundamentals::language::Language& language,
                                         const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause)
{
    http::HttpResponse response;
    const auto state = http::synchronous_request::makeRequest(sender, request, response,
                                                              http::synchronous_request::RetryPolicy::ManyAttempts,
                                                              abort, pause, fundamentals::stdChronoClock);
    // Tested before the state, so that a request cut short by the signal counts as no release and
    // not as a failure. An answer that arrived just before the signal was raised is dropped as
    // well.
    if (abort) {
        return fundamentals::nullOpt;
    }
    // The status code is optional and must be checked before it is read.
    if (state == http::synchronous_request::RequestState::Ready && response.statusCode.hasValue()) {
        if (*response.statusCode == http::HttpStatusCode::Ok) {
            return gamesDbReleaseOfAnswer(response, language, abort, pause);
        }
        if (*response.statusCode == http::HttpStatusCode::NotFound) {
            return fundamentals::nullOpt;
        }
    }
    // Reached by any status other than Ok and NotFound, and by a request that ended without one.
    // The status is passed along as it is, possibly empty, so a caller can tell the two apart.
    throw http::synchronous_request::UnexpectedHttpStatus(
        fmt::format("Fetching games database release '{}' failed.", name), response.statusCode);
}

}  // namespace

GamesDbApi::GamesDbApi(http::AuthenticatedRequestSender& sender) : m_sender(sender) {}

// Sends no certificate, because certificates are looked up by user and release key and a ReleaseId
// alone gives no key.
Optional<GamesDbRelease> GamesDbApi::fetchReleaseData(const games_db_data::ReleaseId& releaseId,
                                                      const fundamentals::language::Language& language,
                                                      const fundamentals::AbortSignal& abort,
                                                      const fundamentals::PauseSignal& pause)
{
    return gamesDbApiFetch(m_sender, backend_apis::createGetGamesDbForReleaseRequest(releaseId, fundamentals::nullOpt),
                           releaseId.str(), language, abort, pause);
}

Optional<GamesDbRelease> GamesDbApi::fetchReleaseData(const fundamentals::GameReleaseKey& key,
                                                      const fundamentals::language::Language& language,
                                                      const fundamentals::AbortSignal& abort,
                                                      const fundamentals::PauseSignal& pause)
{
    // Looked up on each call for the user the sender has at that moment, so a certificate stored
    // later is picked up by the next fetch. An absent one is passed on as absent.
    const Optional<std::string> certificate =
        backend_apis::LibraryCertificateStorage::Instance().certificate(m_sender.userId(), key);
    return gamesDbApiFetch(m_sender, backend_apis::createGetGamesDbForReleaseRequest(key, certificate), key.str(),
                           language, abort, pause);
}

GamesDbRelease gamesDbReleaseOfAnswer(const http::HttpResponse& response,
                                      const fundamentals::language::Language& language,
                                      const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause)
{
    Poco::JSON::Object::Ptr object;
    try {
        // A false result and a null object both count as failure, as the code below dereferences
        // the object. Poco's exceptions derive from std::exception, so the handler catches its
        // parse errors too and passes them on as the cause.
        if (!json::Serializer::DeserializeFromBuffer(object, response.content) || object.isNull()) {
            throw error_handling::TracedError(
                fmt::format("Deserializing response of request ID '{}' failed", response.requestId));
        }
    } catch (const std::exception& error) {
        // The games database's answers are outside input: they fail with the project's errors.
        throw error_handling::TracedError(
            fmt::format("The games database answer of request ID '{}' is no object.", response.requestId), error);
    }
    constexpr std::string_view context = "games database release";
    // The key is built from the answer and not from the request, which lets one function serve
    // both overloads, including the one that has no key to pass. Both fields are read as strings,
    // and the error type given to extractField keeps its failures in line with those above.
    const fundamentals::GameReleaseKey key(
        fundamentals::SupportedPlatform(
            json::extractField<std::string, error_handling::TracedError>(context, *object, "platform_id")),
        json::extractField<std::string, error_handling::TracedError>(context, *object, "external_id"));
    return GamesDbRelease::fromJson(key, *object, language, abort, pause);
}

}  // namespace tolvan::user_library::internals
