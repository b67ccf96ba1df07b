/*
 * Resolves a release key to its games-database game and asks the backend for that game's feed in
 * one synchronous request. Steps that give no usable answer return at once with their own reason
 * and the key, so the caller can pass the response on without knowing which step ended it.
 */
#include "user_library/ActivityFeedApi.h"

#include "backend_apis/ExternalUsersApi.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "user_library/internals/GamesDb.h"

#include <QByteArray>

namespace tolvan::user_library {

using Reason = ActivityFeedResponse::Reason;

ActivityFeedApi::ActivityFeedApi(const fundamentals::AbortSignal& abortSignal, http::AuthenticatedRequestSender& sender,
                                 sql_fundamentals::DatabaseSession& session)
    : m_abortSignal(abortSignal), m_sender(sender), m_session(session)
{
}

ActivityFeedResponse ActivityFeedApi::retrieveActivityFeed(const fundamentals::GameReleaseKey& key,
                                                           const fundamentals::Optional<std::string>& lastPostId)
{
    const fundamentals::Optional<games_db_data::GameId> gameId =
        internals::gamesdb::gameId(m_abortSignal, key, m_session, m_sender);
    if (!gameId.hasValue()) {
        return {Reason::UnknownGameReleaseKey, key};
    }
    // The lookup can take a while; an abort raised meanwhile ends here, before a request is built.
    if (m_abortSignal) {
        return {Reason::Aborted, key};
    }
    http::HttpRequest request =
        backend_apis::http_request::createRetrieveActivityFeedRequest(*gameId, m_sender.userId(), lastPostId);
    http::HttpResponse response;
    const http::synchronous_request::RequestState state = http::synchronous_request::makeRequest(
        m_sender, request, response, http::synchronous_request::RetryPolicy::OnlyOnce, m_abortSignal,
        fundamentals::stdChronoClock);
    // Whatever kept the answer from coming is reported as Timeout, with no status code.
    if (state != http::synchronous_request::RequestState::Ready) {
        return {Reason::Timeout, key};
    }
    if (response.statusCode.hasValue() && *response.statusCode == http::HttpStatusCode::Ok) {
        return {Reason::Success, key, response.statusCode, response.content.toStdString()};
    }
    // An answer with another status, say 404, keeps that code, but its body is dropped.
    return {Reason::Unknown, key, response.statusCode};
}

}  // namespace tolvan::user_library
