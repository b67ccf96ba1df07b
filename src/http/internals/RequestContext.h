#pragma once

#include "etags_caching/ETag.h"
#include "fundamentals/Optional.h"
#include "http/HttpRequest.h"
#include "http/ResponseListener.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class QString;
class QUrl;

namespace tolvan::etags_caching {
class ETagsSessions;
}

namespace tolvan::http::internals {

// A request in flight: the request as it is sent, the response being built, the listener, the
// failure once one was determined, its URLs (clear and masked) and its cached ETag. A value;
// copies share the request's processing state and the listener.
class RequestContext {
public:
    RequestContext();
    RequestContext(HttpRequest request, std::shared_ptr<ResponseListener> listener, std::string fullUrl);

    static RequestContext create(const HttpRequest& request, std::shared_ptr<ResponseListener> listener);

    void markStarted();
    HttpRequest::FillResult fillRequest();
    void updateUrls();
    void replaceRequestHeader(const std::string& name, const std::string& value);
    void redirected(const QUrl& url);
    void setResponseContent(QByteArray body, const HttpStatusCode& status);
    void addResponseHeader(std::string name, std::string value);
    void setETag(const etags_caching::ETag& eTag);

    // Milliseconds since markStarted(), or since the steady clock's zero without a start.
    std::int64_t elapsedMilliseconds() const;

    HttpRequest request;
    HttpResponse response;
    std::uint64_t requestId = 0;
    std::shared_ptr<ResponseListener> listener;
    fundamentals::Optional<ResponseListener::ErrorType> error;
    std::string fullUrl;
    std::string logUrl;
    fundamentals::Optional<etags_caching::ETag> eTag;
    // The kept sessions the ETag was looked up in, where the answer's entry is stored; none for a
    // request outside the cache.
    std::shared_ptr<etags_caching::ETagsSessions> eTagSessions;
    fundamentals::Optional<std::chrono::steady_clock::time_point> startTime;
};

bool operator==(const RequestContext& left, const RequestContext& right);

// Classifies the exception being handled and stores it as the context's error, keeping an error
// already stored. Call from inside a catch handler.
void handleResponseException(RequestContext& context, const std::exception& exception, bool processingActive);

// A failed reply's error text as a log may show it. Qt's texts name the whole address with its query
// ("Error transferring https://…?refresh_token=… - server replied: Bad Request"): every rendering of
// the reply's address is replaced by the request's masked one, and any other address in the text is
// cut to its scheme and host.
std::string maskedReplyErrorText(const QString& text, const QUrl& replyUrl, const std::string& maskedUrl);

// The listener error of a Qt network error in 1 to 199.
ResponseListener::ErrorType determineListenerErrorType(int networkError, bool processingActive);

}  // namespace tolvan::http::internals
