#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/Optional.h"
#include "http/HttpRequest.h"
#include "http/SynchronousRequest.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace Poco::JSON {
class Object;
}

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::json {
class Object;
}

namespace tolvan::http {

class AuthenticatedRequestSender;

// "Failed performing request '{path}'. Error: {status number, or the message}."
class ResponseFetcherError : public error_handling::TracedError {
public:
    ResponseFetcherError(const QString& path, const fundamentals::Optional<HttpStatusCode>& status);
    ResponseFetcherError(const QString& path, const std::string& message);
    ResponseFetcherError(const QString& path, const std::string& message, const std::exception& cause);
};

// The base of the backend API clients: blocking requests through the authenticated sender and the
// backend's two ways of paging (by page token and by page number).
class ResponseFetcher {
public:
    using PageRequestMaker = std::function<HttpRequest(const fundamentals::Optional<std::string>&)>;

    ResponseFetcher(AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort);
    virtual ~ResponseFetcher();

    HttpResponse fetchResponse(HttpRequest& request, synchronous_request::RetryPolicy policy);
    // The same, taking the answer of the request sent ahead (see makeRequest) as the first attempt.
    HttpResponse fetchResponse(synchronous_request::RequestSentAhead& ahead, HttpRequest& request,
                               synchronous_request::RetryPolicy policy);
    void fetchAndParsePaginatedResponse(const PageRequestMaker& makePageRequest,
                                        const std::function<bool(const Poco::JSON::Object&)>& parseItem);
    void fetchAndParseNumberedPaginatedResponse(const PageRequestMaker& makePageRequest,
                                                const std::function<bool(const json::Object&)>& parseItem,
                                                std::string_view itemsKey, std::string_view pageCountKey);

private:
    // Empty when aborted; ResponseFetcherError when no response came.
    HttpResponse checkedResponse(const HttpRequest& request, synchronous_request::RequestState state,
                                 HttpResponse response) const;

protected:
    AuthenticatedRequestSender& m_sender;
    const fundamentals::AbortSignal& m_abort;
};

}  // namespace tolvan::http
