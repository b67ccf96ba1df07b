/*
 * Takes requests from their queueing to the report their listener gets. An immediate request goes
 * straight into the queue the selector picks, while a timed one waits until processRequests finds
 * it due. onPerformRequest then passes it by the throttler, tells the listener of the start, looks
 * up the ETag and creates the Qt reply, which is handed on through the replyReady signal. Requests
 * that fail or are aborted in send end in onFinishedReply, which informs the throttler and posts
 * the listener call to the notification pool. One atomic flag turns new requests away after
 * shutdown, and separate mutexes guard the throttler, the delayed requests and the tracked states.
 */
#include "http/internals/HttpClient.h"

#include "etags_caching/ETagsDb.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/StdChronoClock.h"
#include "http/LogChannels.h"
#include "http/internals/NotificationPool.h"
#include "http/internals/RequestThrottler.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseSession.h"

#include <Poco/Exception.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace tolvan::http::authorization {
const std::string headerAuthorization = "Authorization";
const std::string resourceToken = "token";
const std::string paramAuthorization = "token";

std::string constructAuthorizationHeader(const std::string& token)
{
    return "Bearer " + token;
}
}  // namespace tolvan::http::authorization

namespace tolvan::http::internals {
namespace {

using service_library::Logger;
using namespace std::chrono_literals;

constexpr unsigned reportingThreads = 4;
constexpr int maximumRedirects = 10;

// Logs what the call throws and swallows it, so that a failing listener does not stop the request
// it was told about. The Poco handler has to come first: Poco::Exception derives from
// std::exception, and its what() gives the kind of error without the message text.
template <typename Call>
void guardedListenerCall(const char* name, Call call)
{
    try {
        call();
    } catch (const Poco::Exception& error) {
        Logger::Fatal("Error in wrapper '{}': {} ({})", name, error.message(), error.name());
    } catch (const std::exception& error) {
        Logger::Fatal("Error in wrapper '{}': {}", name, error.what());
    } catch (...) {
        Logger::Fatal("Unknown error thrown in wrapper '{}'!", name);
    }
}

bool hasHeader(const HttpRequest& request, const std::string& name)
{
    return request.headers.firstValue(name).has_value();
}

}  // namespace

SenderQueueSelector::~SenderQueueSelector() = default;

bool shouldCacheRequest(const HttpRequest& request)
{
    return request.useETagCache && request.method == HttpMethod::Get;
}

// Gives the current time in UTC in the date form of HTTP. When the clock or the conversion fails,
// the start of 1970 is returned, so callers still get a well-formed date and need no error path.
std::string currentTimeQovFormat()
{
    // Fixed English names: the date form of HTTP does not follow the user's locale.
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) {
        Logger::Error("Failed to get the current time, error number {}.", errno);
        return "Thu, 01 Jan 1970 00:00:00 GMT";
    }
    std::tm parts{};
    if (gmtime_r(&now, &parts) == nullptr) {
        Logger::Error("Failed to convert the current time: error number {}.", errno);
        return "Thu, 01 Jan 1970 00:00:00 GMT";
    }
    // tm_year counts from 1900 and tm_mon from 0: one day after the epoch has weekday 5, month 0
    // and year 70, which gives "Fri, 02 Jan 1970 00:00:00 GMT". The remainders keep the indexes
    // inside the tables.
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", days[parts.tm_wday % 7], parts.tm_mday,
                       months[parts.tm_mon % 12], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// A token may travel in the header or in the query, and either one counts.
bool carriesUserToken(const HttpRequest& request)
{
    return hasHeader(request, authorization::headerAuthorization) ||
           request.query.find(authorization::paramAuthorization) != request.query.end();
}

// Drops both forms that carriesUserToken looks for; a new way to carry the token has to be added
// to both functions.
void removeUserToken(HttpRequest& request)
{
    request.headers.erase(authorization::headerAuthorization);
    request.query.erase(authorization::paramAuthorization);
}

// Turns the context's request into a running Qt reply that the caller owns. An unsupported
// priority or method throws std::logic_error, which send catches and turns into an error report.
// The request in the context is changed on the way: it gets its sending time.
fundamentals::UniqueQtPtr<QNetworkReply> createReply(RequestContext& context, QNetworkAccessManager& manager)
{
    HttpRequest& request = context.request;
    QNetworkRequest networkRequest(QUrl(QString::fromStdString(context.fullUrl)));
    // Every redirect is judged by the reply reader: not to http from https, at most ten, and a
    // request with the user's token keeps it only on its own origin. A request that must see the
    // redirect answer itself is not redirected at all.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                request.followRedirects ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                        : QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(maximumRedirects);
    // HTTP/2 is switched off explicitly, because newer Qt versions allow it by default.
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    const int priority = static_cast<int>(request.priority);
    if (priority > 2 || priority < 0) {
        throw std::logic_error(fmt::format("Unsupported priority {}.", priority));
    }
    // Qt's scale runs the other way, with 1 as high, 3 as normal and 5 as low. So 0 becomes 5, 1
    // becomes 3 and 2 becomes 1. The range check above matters here: 3 would give -1, which is no
    // Qt priority.
    networkRequest.setPriority(static_cast<QNetworkRequest::Priority>(5 - 2 * priority));
    switch (request.method) {
    case HttpMethod::Post:
    case HttpMethod::Put:
    case HttpMethod::Delete:
        // Set before the request's own headers are copied below: setRawHeader overwrites, so a
        // request that names its own content type keeps it.
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.content.size());
        break;
    case HttpMethod::Get:
    case HttpMethod::Head:
        break;
    default:
        throw std::logic_error(fmt::format("Unsupported http method {}", request.method));
    }
    // Replaced and not added, since the request may already hold the time of an earlier sending.
    // It is written before the headers are copied, or the network request would go without it.
    request.headers.replace("X-Send-Time", currentTimeQovFormat());
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    if (Logger::IsChannelEnabled(httpTrafficChannel)) {
        Logger::ChannelInfo(httpTrafficChannel, "{}", request);
    }
    QNetworkReply* reply = nullptr;
    switch (request.method) {
    case HttpMethod::Get:
        reply = manager.get(networkRequest);
        break;
    case HttpMethod::Head:
        reply = manager.head(networkRequest);
        break;
    case HttpMethod::Post:
        reply = manager.post(networkRequest, request.content);
        break;
    case HttpMethod::Put:
        reply = manager.put(networkRequest, request.content);
        break;
    case HttpMethod::Delete:
        // The network layer's delete operation sends no body: a Delete with content (the library
        // service names the releases to remove in one) goes as a custom request carrying it.
        reply = request.content.isEmpty() ? manager.deleteResource(networkRequest)
                                          : manager.sendCustomRequest(networkRequest, "DELETE", request.content);
        break;
    default:
        throw std::logic_error(fmt::format("Unsupported http method {}.", request.method));
    }
    // The access manager makes itself the parent of its replies and would delete them with itself.
    // Without a parent, the returned pointer is the one owner.
    reply->setParent(nullptr);
    return fundamentals::UniqueQtPtr<QNetworkReply>(reply);
}

// The ETag sessions are built from the member and not from the parameter, which has been moved
// from by then; the suffix must therefore stay declared before the sessions in the class. Without
// a suffix there are no sessions and lookUpETag reads nothing.
HttpClient::HttpClient(SenderQueueSelector& selector, const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                       fundamentals::Optional<std::string> userAgent, fundamentals::Optional<std::string> eTagsDbSuffix)
    : m_selector(selector), m_clock(clock), m_userAgent(std::move(userAgent)),
      m_eTagsDbSuffix(std::move(eTagsDbSuffix)),
      m_eTagSessions(m_eTagsDbSuffix.hasValue() ? std::make_shared<etags_caching::ETagsSessions>(*m_eTagsDbSuffix)
                                                : nullptr),
      m_throttler(std::make_unique<AggregateRequestThrottler>()),
      m_notifications(std::make_unique<NotificationPool>(reportingThreads))
{
    m_throttler->addRequestThrottler(std::make_unique<ServiceOverloadRequestThrottler>(
        m_clock, fundamentals::systemChronoClock, createSettingsRetryAfterGenerator()));
    m_throttler->addRequestThrottler(std::make_unique<EndpointRequestThrottler>(
        m_clock, fundamentals::systemChronoClock, createSettingsRetryAfterGenerator()));
}

// Shutdown comes first, so that queueRequest refuses whatever still arrives. The throttler goes
// next, under its mutex, because other methods test the pointer for null under that lock. The
// notification pool goes last, as finished replies are posted to it.
HttpClient::~HttpClient()
{
    shutdown();
    {
        const std::lock_guard guard(m_throttlerMutex);
        m_throttler.reset();
    }
    m_notifications.reset();
}

// Adds the headers that are known when the request is handed over, directly to the caller's
// object. For a delayed request, X-Schedule-Time is thus the time of the call and not the time it
// falls due; createReply adds the sending time separately.
void HttpClient::setInitialHeaders(HttpRequest& request)
{
    if (m_userAgent.hasValue() && !hasHeader(request, userAgentHeader)) {
        request.headers.emplace(userAgentHeader, *m_userAgent);
    }
    request.headers.emplace("X-Schedule-Time", currentTimeQovFormat());
    // With no encoding accepted, the server is asked for the plain body. Leaving the header out
    // would not do that: Qt would then offer compression by itself.
    if (request.acceptEncodings == 0) {
        request.headers.emplace(acceptEncodingHeader, "identity");
    }
    // The providers are called anew for each request, on the thread that sends it, so their values
    // are as fresh as the call.
    for (const ExtraHeadersProvider& provider : m_extraHeadersProviders) {
        for (const auto& [name, value] : provider()) {
            request.headers.emplace(name, value);
        }
    }
}

void HttpClient::sendRequest(HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    setInitialHeaders(request);
    queueRequest(RequestContext::create(request, std::move(listener)));
}

// The delay is counted from this call on the client's own clock, the same one processRequests
// compares with. A zero or negative delay makes the request due at the next pass.
void HttpClient::sendRequestAfter(const std::chrono::milliseconds& delay, HttpRequest& request,
                                  std::shared_ptr<ResponseListener> listener)
{
    sendRequestAt(m_clock.now() + delay, request, std::move(listener));
}

// Stores the request without starting a timer: it leaves at the first processRequests call at or
// after the given time, so how often that is called sets the precision.
void HttpClient::sendRequestAt(const std::chrono::steady_clock::time_point& when, HttpRequest& request,
                               std::shared_ptr<ResponseListener> listener)
{
    setInitialHeaders(request);
    const std::lock_guard guard(m_delayedMutex);
    m_delayedRequests.emplace(when, std::make_pair(request, std::move(listener)));
}

// Shutdown runs first, so no request slips in behind the abort; the client takes no new ones
// afterwards. The states are gathered as strong pointers under the lock and aborted after its
// release, so that track and untrack are not held up, or blocked, by what an abort sets off.
void HttpClient::abortAllRequests()
{
    shutdown();
    std::vector<std::shared_ptr<HttpRequest::ProcessingState>> states;
    {
        const std::lock_guard guard(m_trackedMutex);
        for (const auto& [key, weak] : m_tracked) {
            if (auto state = weak.lock()) {
                states.push_back(std::move(state));
            }
        }
    }
    if (!states.empty()) {
        Logger::Info("Aborting the {} requests queued or under way.", states.size());
    }
    for (const auto& state : states) {
        state->abort();
    }
}

// Remembers the state by its address and holds it weakly, so the table does not keep a finished
// request alive. A request that comes back from the throttler is tracked again and just overwrites
// its own entry.
void HttpClient::track(const RequestContext& context)
{
    const auto state = context.request.currentState();
    if (!state) {
        return;
    }
    const std::lock_guard guard(m_trackedMutex);
    m_tracked[state.get()] = state;
    // A request whose report never came (its worker was stopped) leaves an expired entry: those
    // go whenever the table has doubled.
    if (m_tracked.size() >= m_trackedPruneSize) {
        for (auto entry = m_tracked.begin(); entry != m_tracked.end();) {
            entry = entry->second.expired() ? m_tracked.erase(entry) : std::next(entry);
        }
        // The next clean-up waits until the table has doubled, which keeps its cost small for each
        // request. With 100 live entries left it comes at 200; with 10 left it comes at 64, the
        // lower bound.
        m_trackedPruneSize = std::max<std::size_t>(64, m_tracked.size() * 2);
    }
}

void HttpClient::untrack(const RequestContext& context)
{
    const auto state = context.request.currentState();
    if (!state) {
        return;
    }
    const std::lock_guard guard(m_trackedMutex);
    m_tracked.erase(state.get());
}

void HttpClient::addExtraHeadersProvider(ExtraHeadersProvider provider)
{
    m_extraHeadersProviders.push_back(std::move(provider));
}

// The common way into the queues for new, due and formerly throttled requests. Once shutdown has
// begun, the listener is told at once, on the calling thread and not through the notification
// pool.
void HttpClient::queueRequest(RequestContext context)
{
    if (m_shuttingDown.load()) {
        Logger::Info("Won't add new request (ID: {}) to the queue, because client is shutting down.",
                     context.requestId);
        // A request returning from the throttler was tracked when it was first queued, so its
        // entry has to go here.
        untrack(context);
        if (context.listener) {
            context.listener->onError(context.request, ResponseListener::ErrorType::BrokenDueToPauseOrAbort,
                                      fundamentals::nullOpt);
        }
        return;
    }
    // Tracked before it is queued: a worker may take and finish it straight away, and its untrack
    // would otherwise run first and leave a stale entry behind.
    track(context);
    // Moved into the queue: a copy of each request's context cost the sender more than its queueing.
    const auto state = context.request.currentState();
    auto& queue = m_selector.selectQueue(context.request.type());
    queue.emplace(std::move(context));
    // An abort of them all between the check above and the tracking would miss this one.
    if (m_shuttingDown.load() && state) {
        state->abort();
    }
}

// Moves what may go now into the queues, and has to be called regularly, since throttled and
// delayed requests leave their stores here. The throttled ones are collected under the lock and
// queued after it is released; they meet the throttler again in onPerformRequest.
void HttpClient::processRequests()
{
    std::vector<RequestContext> ready;
    {
        const std::lock_guard guard(m_throttlerMutex);
        if (m_throttler) {
            ready = m_throttler->throttledRequestsReadyToSend();
        }
    }
    for (RequestContext& context : ready) {
        queueRequest(std::move(context));
    }
    const std::lock_guard guard(m_delayedMutex);
    // The loop counts on begin() being the earliest entry and stops at the first one not yet due.
    // With entries for 10 s and 20 s and a clock at 15 s, the first is queued and the second
    // stays.
    while (!m_delayedRequests.empty()) {
        const auto first = m_delayedRequests.begin();
        if (m_clock.now() < first->first) {
            break;
        }
        queueRequest(RequestContext::create(first->second.first, first->second.second));
        m_delayedRequests.erase(first);
    }
}

// May be called repeatedly, as by abortAllRequests and later the destructor. The exchange tells
// the first call from the rest: each call empties the delayed requests, but the database is
// vacuumed at most once.
void HttpClient::shutdown()
{
    const bool wasShuttingDown = m_shuttingDown.exchange(true);
    {
        const std::lock_guard guard(m_delayedMutex);
        m_delayedRequests.clear();
    }
    if (wasShuttingDown || !m_eTagsDbSuffix.hasValue()) {
        return;
    }
    Logger::Info("Vacuuming the ETags database.");
    if (m_eTagSessions) {
        m_eTagSessions->closeIdle();
    }
    try {
        etags_caching::ETagsDb db("Vacuum at shutdown", *m_eTagsDbSuffix);
        // Databases with a vacuum command refuse it inside an open transaction, so one the session
        // already has is ended first.
        if (db.session().isTransaction()) {
            db.session().commit();
        }
        sql_fundamentals::vacuum(db.session());
    } catch (const std::exception& error) {
        Logger::Error("Error while vacuuming the ETags database. {}", error.what());
    }
}

// Makes sure the request leaves with an ETag that fits its full URL. If caching applies, the
// stored one is read; a miss or a failed read only means going without it, never an error for the
// listener.
void HttpClient::lookUpETag(RequestContext& context)
{
    const bool cacheApplies = m_eTagsDbSuffix.hasValue() && shouldCacheRequest(context.request);
    if (!cacheApplies && context.eTag.hasValue() && context.eTag->eTag().empty()) {
        // Nothing is looked up: the empty ETag the context was made with (for its full URL) is the
        // one the request goes with, and hashing the URL a second time on the worker, on the way
        // of every request, would only give the same value.
        context.request.setETag(context.eTag->eTag());
        return;
    }
    etags_caching::ETag eTag(etags_caching::shouldHashUrl, context.fullUrl, {}, {}, std::chrono::system_clock::now());
    if (cacheApplies) {
        context.eTagSessions = m_eTagSessions;
        try {
            if (m_eTagSessions->read(eTag)) {
                Logger::ChannelInfo(httpTrafficChannel, "Found ETag '{}' for request '{}' (hash={}).", eTag.eTag(),
                                    context.logUrl, eTag.requestUrlHash());
            } else {
                Logger::ChannelInfo(httpTrafficChannel,
                                    "Request '{}' (hash={}) has no ETag stored. Proceeding without it.", context.logUrl,
                                    eTag.requestUrlHash());
            }
        } catch (const std::exception& error) {
            Logger::Error("Failed to retrieve ETag for request '{}' (hash={}): {}. Proceeding without ETag.",
                          context.logUrl, eTag.requestUrlHash(), error.what());
            // The failed read may have filled the object in part, so it is made anew before it
            // goes into the context.
            eTag = etags_caching::ETag(etags_caching::shouldHashUrl, context.fullUrl, {}, {},
                                       std::chrono::system_clock::now());
        }
    }
    context.setETag(eTag);
}

// Works on a copy, because looking up the ETag and sending both change the context. A throttled
// request returns without any report: the throttler hands it out later through processRequests, so
// the listener hears of the start only when the request is really let through.
void HttpClient::onPerformRequest(const RequestContext& original,
                                  fundamentals::SharedQtPtr<QNetworkAccessManager> manager)
{
    RequestContext context = original;
    {
        const std::lock_guard guard(m_throttlerMutex);
        if (m_throttler && m_throttler->throttleRequest(context)) {
            return;
        }
    }
    if (context.listener) {
        guardedListenerCall("HttpClient::performRequest -> ResponseListener::onStarted",
                            [&context] { context.listener->onStarted(context.request); });
    }
    lookUpETag(context);
    send(context, *manager);
}

// Ends in one of two ways: the reply is handed on through replyReady, or an error is stored in the
// context and onFinishedReply reports it. The error must be set before that call, since a context
// without one is reported as a response.
void HttpClient::send(RequestContext& context, QNetworkAccessManager& manager)
{
    context.markStarted();
    try {
        // An empty path marks a request that is still to be completed, which is done this late,
        // just before sending. If that fails, the result becomes the listener's error and nothing
        // is sent.
        if (context.request.path.isEmpty()) {
            const HttpRequest::FillResult result = context.fillRequest();
            if (isError(result)) {
                context.error = toResponseListenerError(result);
                onFinishedReply(context);
                return;
            }
        }
        const auto state = context.request.currentState();
        if (state->isAbortedOrPaused()) {
            Logger::Debug("Request ID {} was aborted or paused since the request was scheduled.", context.requestId);
            context.error = ResponseListener::ErrorType::BrokenDueToPauseOrAbort;
            onFinishedReply(context);
            return;
        }
        // The queue's length is read under its lock: only when the line is written.
        if (Logger::IsChannelEnabled(httpTrafficChannel)) {
            Logger::ChannelInfo(httpTrafficChannel, "Sending {} priority request, ID {} -- {}, with {} pending.",
                                context.request.type(), context.requestId, context.logUrl,
                                m_selector.selectQueue(context.request.type()).size());
        }
        if (context.eTag.hasValue()) {
            context.request.setETag(context.eTag->eTag());
        }
        fundamentals::UniqueQtPtr<QNetworkReply> reply = createReply(context, manager);
        // Checked a second time, because an abort or pause may arrive while the reply is being
        // created. The network operation has begun by now, so it has to be stopped as well.
        if (state->isAbortedOrPaused()) {
            Logger::Info("Request was aborted after send request.");
            context.error = ResponseListener::ErrorType::BrokenDueToPauseOrAbort;
            reply->abort();
            onFinishedReply(context);
            return;
        }
        // The reply still belongs to the local pointer, which is destroyed at the end of this
        // block. A receiver that wants to keep it must take it over during the emit.
        emit replyReady(reply, context, m_eTagsDbSuffix);
    } catch (const std::exception& error) {
        handleResponseException(context, error, m_selector.isActive(context.request.type()));
        onFinishedReply(context);
    }
}

// Untracks the request and emits the signal for a 406 answer before looking at the listener, so
// both also happen for requests without one. The throttler learns of the result before the
// listener does.
void HttpClient::onFinishedReply(const RequestContext& context)
{
    untrack(context);
    if (context.response.statusCode.hasValue() && *context.response.statusCode == HttpStatusCode::NotAcceptable) {
        emit receivedNotAcceptableResponse();
    }
    if (!context.listener) {
        return;
    }
    {
        const std::lock_guard guard(m_throttlerMutex);
        if (m_throttler) {
            // The reply reaches its listener whatever the throttler makes of it.
            try {
                m_throttler->onFinishedRequest(context);
            } catch (const std::exception& error) {
                Logger::Error("The throttler could not take in the reply of request [{}]: {}", context.requestId,
                              error.what());
            }
        }
    }
    // The context is captured by value: the pool may run the call after this method has returned
    // and the caller's context is gone.
    m_notifications->post([context] {
        // The state is read when the report runs, not when it is posted. If a request was answered
        // with 200 and is aborted while its report waits, the listener gets onError with that
        // response attached. An abort also takes the place of an earlier error.
        if (context.request.currentState()->isAborted()) {
            context.listener->onError(context.request, ResponseListener::ErrorType::BrokenDueToPauseOrAbort,
                                      fundamentals::Optional<HttpResponse>(context.response));
        } else if (!context.error.hasValue()) {
            // The common case reads the response in place, without the copy an error report needs.
            context.listener->onResponse(context.request, context.response);
        } else {
            context.listener->onError(context.request, *context.error,
                                      fundamentals::Optional<HttpResponse>(context.response));
        }
    });
}

// Wraps a listener so that the sniffer sees each response first and decides whether it goes
// further.
OnResponseSniffer::OnResponseSniffer(Sniffer sniffer, std::shared_ptr<ResponseListener> listener)
    : m_sniffer(std::move(sniffer)), m_listener(std::move(listener))
{
}

// The start is not passed on; the wrapped listener hears of responses and errors.
void OnResponseSniffer::onStarted(const HttpRequest&) {}

void OnResponseSniffer::onResponse(const HttpRequest& request, const HttpResponse& response)
{
    // True lets the response through. On false the sniffer has taken it over, and the listener it
    // was given allows it to answer later, for instance after sending the request again.
    if (m_sniffer(request, response, m_listener)) {
        m_listener->onResponse(request, response);
    }
}

// Errors bypass the sniffer and reach the listener unchanged.
void OnResponseSniffer::onError(const HttpRequest& request, const ErrorType& error,
                                const fundamentals::Optional<HttpResponse>& response)
{
    m_listener->onError(request, error, response);
}

}  // namespace tolvan::http::internals
