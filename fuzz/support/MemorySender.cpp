/*
 * Stands in for the HTTP layer: a request is filled, routed and answered through its listener
 * before sendRequest returns. A listener that sends again from its callback therefore nests on the
 * same stack.
 */
#include "MemorySender.h"

#include "http/HttpRequest.h"
#include "http/HttpStatusCode.h"
#include "http/ResponseListener.h"

#include <utility>

namespace tolvan::fuzzing {

MemorySender::MemorySender(Route route) : m_route(std::move(route)) {}

MemorySender::~MemorySender() = default;

void MemorySender::sendRequest(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener)
{
    // Counted before anything can fail, so requests that end in onError are included.
    ++m_requests;
    if (request.hasRequestFiller()) {
        const auto filled = request.fillRequest();
        if (http::isError(filled)) {
            // A failed filler ends the request before onStarted, and the route is never asked.
            listener->onError(request, http::toResponseListenerError(filled), fundamentals::nullOpt);
            return;
        }
    }
    listener->onStarted(request);
    const fundamentals::Optional<MemoryAnswer> answer = m_route(request);
    if (!answer) {
        listener->onError(request, http::ResponseListener::ErrorType::ConnectionProblemError, fundamentals::nullOpt);
        return;
    }
    http::HttpResponse response;
    // The input's number is cast unchecked, so listeners may meet values that the enum does not
    // name.
    response.statusCode = static_cast<http::HttpStatusCode>(answer->status);
    response.content = QByteArray(answer->body.data(), static_cast<qsizetype>(answer->body.size()));
    for (const auto& [name, value] : answer->headers) {
        response.headers.replace(name, value);
    }
    response.requestId = request.requestId();
    listener->onResponse(request, response);
}

void MemorySender::sendRequestAfter(const std::chrono::milliseconds&, http::HttpRequest& request,
                                    std::shared_ptr<http::ResponseListener> listener)
{
    // The delay is ignored, so retries run at once and no input waits.
    sendRequest(request, std::move(listener));
}

void MemorySender::sendRequestAt(const std::chrono::steady_clock::time_point&, http::HttpRequest& request,
                                 std::shared_ptr<http::ResponseListener> listener)
{
    sendRequest(request, std::move(listener));
}

// Path "/a" with x=1 and y=2 gives "/a?x=1&y=2"; names and values are appended without escaping.
std::string requestTarget(const http::HttpRequest& request)
{
    std::string target = request.path.toStdString();
    char separator = '?';
    for (const auto& [name, value] : request.query) {
        target += separator;
        target += name;
        target += '=';
        target += value;
        separator = '&';
    }
    return target;
}

}  // namespace tolvan::fuzzing
