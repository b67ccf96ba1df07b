/*
 * Fetches the recently popular games from Games DB with the ManyAttempts retry policy and returns
 * the body as text.
 */
#include "user_library/internals/RecentlyPopularGames.h"

#include "backend_apis/GamesDbRequests.h"
#include "http/ResponseFetcher.h"
#include "http/SynchronousRequest.h"

namespace tolvan::user_library::internals::gamesdb {

std::string recentlyPopular(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal)
{
    http::HttpRequest request = backend_apis::recentlyPopularRequest();
    http::ResponseFetcher fetcher(sender, abortSignal);
    const http::HttpResponse response =
        fetcher.fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    // Checked before the body is used, so the content of an error answer is not handed on as if it
    // were the list.
    if (!response.isSuccess()) {
        throw http::synchronous_request::UnexpectedHttpStatus(
            "Failed to retrieve recently popular games from Games DB.", response.statusCode);
    }
    return response.content.toStdString();
}

}  // namespace tolvan::user_library::internals::gamesdb
