#pragma once

#include "fundamentals/ConcurrentQueue.h"
#include "fundamentals/Optional.h"
#include "fundamentals/QtPointers.h"
#include "fundamentals/SimpleClock.h"
#include "http/RequestSender.h"
#include "http/ResponseListener.h"
#include "http/internals/RequestContext.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace tolvan::etags_caching {
class ETagsSessions;
}

namespace tolvan::http::authorization {
extern const std::string headerAuthorization;
extern const std::string resourceToken;
extern const std::string paramAuthorization;
// "Bearer " followed by the token.
std::string constructAuthorizationHeader(const std::string& token);
}  // namespace tolvan::http::authorization

namespace tolvan::http::internals {

class AggregateRequestThrottler;
class NotificationPool;

// How a client finds the queue and the sender of a request type.
class SenderQueueSelector {
public:
    virtual ~SenderQueueSelector();
    virtual bool isActive(HttpRequest::Type type) const = 0;
    virtual fundamentals::ConcurrentQueue<RequestContext>& selectQueue(HttpRequest::Type type) = 0;
    virtual RequestSender& selectSender(HttpRequest::Type type) = 0;
};

// Whether the request takes part in the ETag cache: flagged for it, and a Get.
bool shouldCacheRequest(const HttpRequest& request);

// The current time as an HTTP date in English, "Tue, 15 Dec 2026 00:01:17 GMT", whatever the locale.
std::string currentTimeQovFormat();

// Whether the request carries the user's token (an "Authorization" header or a "token" parameter).
bool carriesUserToken(const HttpRequest& request);
// Removes the user's token from the request.
void removeUserToken(HttpRequest& request);

// The network request of a context and the reply the manager starts for it.
fundamentals::UniqueQtPtr<QNetworkReply> createReply(RequestContext& context, QNetworkAccessManager& manager);

// Carries requests to the network: queues their contexts for the workers of a processor group,
// performs them on the workers' threads and reports their outcome to the listeners through a
// small pool of reporting threads.
class HttpClient : public QObject, public RequestSender {
    Q_OBJECT

public:
    HttpClient(SenderQueueSelector& selector, const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
               fundamentals::Optional<std::string> userAgent, fundamentals::Optional<std::string> eTagsDbSuffix);
    ~HttpClient() override;

    void sendRequest(HttpRequest& request, std::shared_ptr<ResponseListener> listener) override;
    void sendRequestAfter(const std::chrono::milliseconds& delay, HttpRequest& request,
                          std::shared_ptr<ResponseListener> listener) override;
    void sendRequestAt(const std::chrono::steady_clock::time_point& when, HttpRequest& request,
                       std::shared_ptr<ResponseListener> listener) override;
    // Takes no new request, drops the delayed ones unreported, and aborts the queued ones and those
    // under way, whose transfer the workers give up: each of their listeners hears of it as broken
    // by an abort, whatever the caller's own abort signal says, so that a stop waits for no answer.
    void abortAllRequests() override;
    bool hasAbortedAllRequests() const override { return m_shuttingDown.load(); }
    void addExtraHeadersProvider(ExtraHeadersProvider provider) override;

    // One housekeeping step: throttled and delayed requests, finished reports.
    void processRequests();
    void shutdown();

    void onPerformRequest(const RequestContext& context, fundamentals::SharedQtPtr<QNetworkAccessManager> manager);
    void onFinishedReply(const RequestContext& context);

signals:
    void replyReady(fundamentals::UniqueQtPtr<QNetworkReply>& reply,
                    const tolvan::http::internals::RequestContext& context,
                    const fundamentals::Optional<std::string>& eTagsDbSuffix);
    void receivedNotAcceptableResponse();

private:
    void setInitialHeaders(HttpRequest& request);
    void queueRequest(RequestContext context);
    void send(RequestContext& context, QNetworkAccessManager& manager);
    void lookUpETag(RequestContext& context);
    // The requests queued or under way, by their processing state, so that an abort of them all
    // reaches each; a request leaves when its outcome is reported.
    void track(const RequestContext& context);
    void untrack(const RequestContext& context);

    SenderQueueSelector& m_selector;
    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
    fundamentals::Optional<std::string> m_userAgent;
    fundamentals::Optional<std::string> m_eTagsDbSuffix;
    // Kept open for every worker's look-ups and stores; none without a suffix.
    std::shared_ptr<etags_caching::ETagsSessions> m_eTagSessions;
    std::atomic<bool> m_shuttingDown{false};
    std::vector<ExtraHeadersProvider> m_extraHeadersProviders;
    std::mutex m_delayedMutex;
    std::multimap<std::chrono::steady_clock::time_point, std::pair<HttpRequest, std::shared_ptr<ResponseListener>>>
        m_delayedRequests;
    std::mutex m_trackedMutex;
    std::unordered_map<const HttpRequest::ProcessingState*, std::weak_ptr<HttpRequest::ProcessingState>> m_tracked;
    std::size_t m_trackedPruneSize = 64;
    std::mutex m_throttlerMutex;
    std::unique_ptr<AggregateRequestThrottler> m_throttler;
    std::unique_ptr<NotificationPool> m_notifications;
};

// A listener that shows every response to a function first and passes it on only when the
// function answers true; errors pass unchanged.
class OnResponseSniffer : public ResponseListener {
public:
    using Sniffer = std::function<bool(const HttpRequest&, const HttpResponse&, std::shared_ptr<ResponseListener>)>;

    OnResponseSniffer(Sniffer sniffer, std::shared_ptr<ResponseListener> listener);

    void onStarted(const HttpRequest& request) override;
    void onResponse(const HttpRequest& request, const HttpResponse& response) override;
    void onError(const HttpRequest& request, const ErrorType& error,
                 const fundamentals::Optional<HttpResponse>& response) override;

private:
    Sniffer m_sniffer;
    std::shared_ptr<ResponseListener> m_listener;
};

}  // namespace tolvan::http::internals
