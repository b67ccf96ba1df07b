/*
 * Answers query pieces by visiting them one after another, with this puller as the visitor. Each
 * visit first stamps the date of the attempt, then, for queries that need a user, stops with 401
 * when the user id is 0. What remains runs as a callable inside answerQueryFromBackend(), which
 * turns its outcome into the status. A request that fails with a standard exception therefore
 * costs only its own piece.
 */
#include "user_library/pullers/BackendQueryPiecesPuller.h"

#include "backend_apis/AchievementsTrackingApi.h"
#include "backend_apis/WebsiteApi.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "http/ResponseFetcher.h"
#include "service_library/Logger.h"
#include "user_library/internals/RecentlyPopularGames.h"
#include "user_library/pullers/QueryPiecesVisiting.h"
#include "json/Object.h"

#include <Poco/JSON/Array.h>

#include <exception>
#include <typeindex>
#include <typeinfo>

namespace tolvan::user_library::internals {

namespace {

// Inclusive: 32 characters pass, 33 are refused.
constexpr std::size_t backendQueryMaximumPeriodLength = 32;

// Spelled out as ranges so that the answer does not depend on the locale, as isalnum() would.
// Separators such as '/', '.', '%' and '?' fall outside all of them.
bool isBackendQueryPeriodCharacter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') || character == '_' || character == '-';
}

// Runs the request that fills the piece and gives it the status of the outcome: 200, 404 when the
// request failed, 500 for anything else (an unexpected answer among them). The value stays unset
// on failure.
template <typename Request>
void answerQueryFromBackend(QueryPiece& piece, const char* what, Request&& request)
{
    try {
        request();
        // Reached only when the request returned normally, so Ok is never given to a piece whose
        // request threw.
        piece.setResponseStatus(QueryPieceResponseStatus::Ok);
    } catch (const http::ResponseFetcherError& error) {
        // Handlers are tried in order, so this one has to stay ahead of the general one, which
        // would turn a failed request into a 500.
        service_library::Logger::Error("Request to retrieve {} query piece failed: {}", what, error.message());
        piece.setResponseStatus(QueryPieceResponseStatus::NotFound);
    } catch (const std::exception& error) {
        service_library::Logger::Error("Failed to retrieve {} query piece: {}", what,
                                       error_handling::shortErrorMessage(error));
        piece.setResponseStatus(QueryPieceResponseStatus::InternalError);
    }
}

}  // namespace

// For example "last_30-days" passes, while "a/b" fails at its second character. The empty string
// needs its own test, because the loop would find nothing wrong with it.
bool isValidScoreboardPeriod(const std::string& period)
{
    if (period.empty() || period.size() > backendQueryMaximumPeriodLength) {
        return false;
    }
    for (const char character : period) {
        if (!isBackendQueryPeriodCharacter(character)) {
            return false;
        }
    }
    return true;
}

BackendQueryPiecesPuller::BackendQueryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                   QueryPiecesPullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_environment(environment)
{
}

BackendQueryPiecesPuller::~BackendQueryPiecesPuller() = default;

void BackendQueryPiecesPuller::getDataFor(QueryPiecesCollection& collection, QueryPiecesPullerListener& listener)
{
    visitAndReportQueryPieces(collection, m_abortSignal, *this, listener, std::type_index(typeid(*this)));
}

void BackendQueryPiecesPuller::visit(NewsQueryPiece& piece)
{
    // Set before the request, so that a failed attempt is dated too.
    piece.setResponseDate(fundamentals::chrono_algorithms::epochNow());
    // The callable runs before this call returns, which is why it may hold the piece by reference.
    answerQueryFromBackend(piece, "news", [this, &piece] {
        backend_apis::WebsiteApi website(m_abortSignal, m_environment.sender());
        Poco::JSON::Array items = website.news(m_environment.clientLanguage()(), piece.itemLimit());
        piece.setValue(json::Array<json::Object>(std::move(items)));
    });
}

void BackendQueryPiecesPuller::visit(RecentlyPopularQueryPiece& piece)
{
    piece.setResponseDate(fundamentals::chrono_algorithms::epochNow());
    // The id 0 stands for no user. The check comes after the date and before the request, so the
    // piece leaves dated, with 401, and without any traffic.
    if (m_environment.userIdProvider()() == 0) {
        piece.setResponseStatus(QueryPieceResponseStatus::Unauthorized);
        return;
    }
    answerQueryFromBackend(piece, "recently popular", [this, &piece] {
        piece.setValue(gamesdb::recentlyPopular(m_environment.sender(), m_abortSignal));
    });
}

void BackendQueryPiecesPuller::visit(ScoreboardQueryPiece& piece)
{
    piece.setResponseDate(fundamentals::chrono_algorithms::epochNow());
    // Read once, so that the id tested here is the same one stored in the piece.
    const unsigned long long userId = m_environment.userIdProvider()();
    if (userId == 0) {
        piece.setResponseStatus(QueryPieceResponseStatus::Unauthorized);
        return;
    }
    // Stored ahead of the request, so a piece that ends with 404 or 500 still tells whose
    // scoreboard was asked for.
    piece.setUserId(userId);
    answerQueryFromBackend(piece, "scoreboard", [this, &piece] {
        // Checked inside the callable so that a refusal takes the common error path: it is logged
        // and becomes a 500, before the API object is even built.
        if (!isValidScoreboardPeriod(piece.period())) {
            throw error_handling::TracedError(
                "The scoreboard period is not 1 to 32 letters, digits, '_' or '-'; nothing was requested.");
        }
        backend_apis::GamePlayApi gamePlay(m_abortSignal, m_environment.sender());
        piece.setValue(gamePlay.scoreboards(piece.period(), piece.types()));
    });
}

}  // namespace tolvan::user_library::internals
