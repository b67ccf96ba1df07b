#include "http/internals/RequestQueueProcessor.h"

#include "etags_caching/ETagsDb.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/Waiting.h"
#include "http/LogChannels.h"
#include "http/internals/HttpClient.h"
#include "http/internals/LimitedDownloader.h"
#include "http/internals/SpeedCalculators.h"
#include "logging/Obfuscation.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "threads/Thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <limits>

namespace tolvan::http::internals {
namespace {

using service_library::Logger;

bool sameOrigin(const QUrl& left, const QUrl& right)
{
    return left.scheme().compare(right.scheme(), Qt::CaseInsensitive) == 0 &&
           left.host().compare(right.host(), Qt::CaseInsensitive) == 0 && left.port(-1) == right.port(-1);
}

// Qt's network thread hands some signals of a reply to the reply's thread and waits until they are
// delivered (a certificate's errors among them). A worker turns an event loop only while it serves
// a request, and the replies it gave up (aborted, replaced by a redirect without the user's token,
// left by an exception) belong to no manager and were deleted later: one given up while its
// handshake failed kept that thread waiting on the worker until the worker's next request, and at
// the workers' stop the manager's end waited five seconds for the thread and then left it behind,
// never deleted. Deleting those replies at once ends such a wait (a deleted reply's pending calls
// go with it), so no reply outlives its request.
void releaseFinishedReplies()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

constexpr int maximumTokenRedirects = 10;
// What the headers of one answer may bring: a line (name and value) and all of them together. The
// longest real ones (a cookie, a signed link in a Location) are a few kilobytes.
constexpr qsizetype headerLineBound = 64 * 1024;
constexpr qsizetype headersBound = 256 * 1024;

// The bound the headers of the reply pass, in words; empty within them.
std::string headerBoundPassed(const QNetworkReply& reply)
{
    qsizetype total = 0;
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        const qsizetype line = name.size() + value.size();
        if (line > headerLineBound) {
            return fmt::format("a header line of {} bytes passed the bound of {} bytes a header line may have", line,
                               headerLineBound);
        }
        total += line;
        if (total > headersBound) {
            return fmt::format("its headers passed the bound of {} bytes", headersBound);
        }
    }
    return {};
}

// A success status whose body the network layer could not take whole (a gzip or deflate body that
// did not decode, or inflated past what its compressed bytes may give): no answer to keep.
bool bodyDidNotDecode(const QNetworkReply& reply, const fundamentals::Optional<HttpStatusCode>& status)
{
    const QNetworkReply::NetworkError error = reply.error();
    return status.hasValue() && toInt(*status) >= 200 && toInt(*status) < 300 &&
           (error == QNetworkReply::UnknownContentError || error == QNetworkReply::ProtocolFailure ||
            error == QNetworkReply::ProtocolUnknownError);
}
// How often a worker waiting for a reply looks whether the workers are being stopped.
constexpr std::chrono::milliseconds workerStopCheckInterval{100};

}  // namespace

RequestQueueProcessor::RequestQueueProcessor(std::string name, unsigned long processorCount,
                                             const fundamentals::PauseSignal& pause,
                                             fundamentals::Optional<BytesPerSecond> bandwidthLimit,
                                             const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                                             std::chrono::milliseconds popTimeOut,
                                             std::chrono::milliseconds pauseCheckInterval)
    : m_name(std::move(name)), m_pause(pause), m_clock(clock), m_popTimeOut(popTimeOut),
      m_pauseCheckInterval(pauseCheckInterval), m_speedCalculator(std::make_unique<ByteSpeedCalculator>()),
      m_downloader(std::make_unique<LimitedDownloader>())
{
    connect(m_speedCalculator.get(), &ByteSpeedCalculator::speedUpdated, this, &RequestQueueProcessor::speedUpdated,
            Qt::DirectConnection);
    connect(m_downloader.get(), &LimitedDownloader::bytesDownloaded, m_speedCalculator.get(),
            &ByteSpeedCalculator::addBytes, Qt::DirectConnection);
    enableProcessingRequests(processorCount);
    if (bandwidthLimit.hasValue()) {
        const std::lock_guard guard(m_limitMutex);
        m_bandwidthLimit = bandwidthLimit;
        m_downloader->activateBandwidthLimit(*bandwidthLimit);
    }
}

RequestQueueProcessor::~RequestQueueProcessor()
{
    disableProcessingRequests();
    m_downloader.reset();
    m_speedCalculator.reset();
}

unsigned long RequestQueueProcessor::processorCount() const
{
    const std::lock_guard guard(m_workersMutex);
    return static_cast<unsigned long>(m_workers.size());
}

void RequestQueueProcessor::stopWorkers()
{
    m_enabled = false;
    // Workers waiting for a request see the change at once.
    m_queue.interruptWaits();
    std::vector<std::thread> workers;
    {
        const std::lock_guard guard(m_workersMutex);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (m_downloader) {
        m_downloader->stopBandwidthCalculation();
    }
}

void RequestQueueProcessor::enableProcessingRequests(unsigned long count)
{
    const unsigned long original = processorCount();
    if (m_enabled.load() && original == count) {
        return;
    }
    if (count < original) {
        stopWorkers();
    }
    m_enabled = true;
    m_queue.resumeWaits();
    m_downloader->startBandwidthCalculation();
    try {
        const std::lock_guard guard(m_workersMutex);
        while (m_workers.size() < count) {
            const std::size_t index = m_workers.size();
            m_workers.emplace_back([this] { workerLoop(); });
            threads::setThreadName(m_workers.back(), fmt::format("{} Request Queue Processor [{}]", m_name, index));
        }
    } catch (const std::exception& error) {
        Logger::Error("Failed to change the number of HTTP processors in the '{}' processor. Wanted to go from ({} -> "
                      "{}, now it is {}) processors. {}",
                      m_name, original, count, m_workers.size(), error.what());
    }
}

void RequestQueueProcessor::disableProcessingRequests()
{
    stopWorkers();
}

void RequestQueueProcessor::changeBandwidthLimit(const fundamentals::Optional<BytesPerSecond>& limit)
{
    Logger::Info("Changed the bandwidth limit in the '{}' processor to {}.", m_name, limit);
    const std::lock_guard guard(m_limitMutex);
    m_bandwidthLimit = limit;
    if (limit.hasValue()) {
        m_downloader->activateBandwidthLimit(*limit);
    } else {
        m_downloader->deactivateBandwidthLimit();
    }
}

bool RequestQueueProcessor::isBandwidthLimitActive() const
{
    return m_downloader->isBandwidthLimitActive();
}

void RequestQueueProcessor::enableSpeedCalculations()
{
    m_speedCalculator->start();
}

void RequestQueueProcessor::disableSpeedCalculations()
{
    m_speedCalculator->stop();
}

void RequestQueueProcessor::resetSpeedCalculations()
{
    m_speedCalculator->reset();
}

void RequestQueueProcessor::workerLoop()
{
    // Made and destroyed on this thread, whose event loop ends with the loop below.
    const fundamentals::SharedQtPtr<QNetworkAccessManager> manager = std::make_shared<QNetworkAccessManager>();
    // The worker's place among the waiting ones: the worker that took a request last gets the
    // next, over the connections its manager keeps open, and a pop that timed out does not move
    // it ahead of a worker that served since.
    fundamentals::ConcurrentQueue<RequestContext>::Consumer consumer;
    while (m_enabled.load()) {
        fundamentals::waitWhenPaused(m_pause, m_clock, m_pauseCheckInterval, [this] { return m_enabled.load(); });
        if (!m_enabled.load()) {
            break;
        }
        fundamentals::Optional<RequestContext> context = m_queue.tryPop(m_popTimeOut, consumer);
        if (!context.hasValue()) {
            continue;
        }
        if (m_pause) {
            m_queue.emplace(std::move(*context));
            continue;
        }
        try {
            emit performRequest(*context, manager);
        } catch (const std::exception& error) {
            Logger::Critical("There was an unhanded exception while performing the request '{}' in the '{}' "
                             "processor. {}",
                             context->logUrl, m_name, error.what());
        }
        releaseFinishedReplies();
    }
    releaseFinishedReplies();
}

void RequestQueueProcessor::onReplyReady(fundamentals::UniqueQtPtr<QNetworkReply>& reply, RequestContext context,
                                         const fundamentals::Optional<std::string>& eTagsDbSuffix)
{
    fundamentals::UniqueQtPtr<QNetworkReply> current = std::move(reply);
    bool readToTheEnd = false;
    try {
        int tokenRedirects = 0;
        while (true) {
            QEventLoop loop;
            QNetworkReply* networkReply = current.get();
            bool timedOut = false;
            bool insecureRedirect = false;
            fundamentals::Optional<QUrl> redirectWithoutToken;
            QTimer transferTimer;
            transferTimer.setSingleShot(true);
            transferTimer.setInterval(std::chrono::milliseconds(context.request.timeout));
            const bool timesOut = context.request.timeout.count() > 0;
            connect(&transferTimer, &QTimer::timeout, networkReply, [&timedOut, networkReply] {
                timedOut = true;
                networkReply->abort();
            });
            const auto restartTimer = [&transferTimer, timesOut] {
                if (timesOut) {
                    transferTimer.start();
                }
            };
            connect(networkReply, &QNetworkReply::downloadProgress, &transferTimer, restartTimer);
            connect(networkReply, &QNetworkReply::uploadProgress, &transferTimer, restartTimer);
            // A stop of the workers, or an abort of the request itself (its caller gave up, the
            // client aborts every request as it stops), aborts the reply under way, so that a
            // stalled connection holds neither until its transfer time-out.
            QTimer stopWatch;
            stopWatch.setInterval(workerStopCheckInterval);
            const auto state = context.request.currentState();
            connect(&stopWatch, &QTimer::timeout, networkReply, [this, networkReply, state] {
                if (!m_enabled.load() || state->isAborted()) {
                    networkReply->abort();
                }
            });
            stopWatch.start();
            connect(networkReply, &QNetworkReply::errorOccurred, &loop,
                    [this, &context, networkReply](QNetworkReply::NetworkError code) {
                        // A 404 is an answer its caller acts on, and a placeholder host never
                        // resolves: both are expected, every other failure is an error.
                        const bool expected = code == QNetworkReply::ContentNotFoundError ||
                                              networkReply->url().host().endsWith(".invalid", Qt::CaseInsensitive);
                        // The reply's own words name the reason, its address masked as the URL is.
                        const std::string reason =
                            maskedReplyErrorText(networkReply->errorString(), networkReply->url(), context.logUrl);
                        if (expected) {
                            Logger::Warning("Request URL '{}', reply ID {} had an error, Qt error code {} in the "
                                            "'{}' processor: {}",
                                            context.logUrl, context.requestId, static_cast<int>(code), m_name, reason);
                        } else {
                            Logger::Error("Request URL '{}', reply ID {} had an error, Qt error code {} in the '{}' "
                                          "processor: {}",
                                          context.logUrl, context.requestId, static_cast<int>(code), m_name, reason);
                        }
                        Logger::ChannelInfo(
                            httpTrafficChannel, "Additional details about error code from reply with ID {}: {}",
                            context.requestId,
                            maskedReplyErrorText(networkReply->errorString(), networkReply->url(), context.logUrl));
                    });
            connect(
                networkReply, &QNetworkReply::sslErrors, &loop,
                [this, &context, networkReply](const QList<QSslError>& errors) {
                    std::string codes;
                    std::string details;
                    for (const QSslError& error : errors) {
                        codes += (codes.empty() ? "" : "', '") + std::to_string(static_cast<int>(error.error()));
                        details +=
                            (details.empty() ? "" : "', '") +
                            fmt::format("{} ({})", static_cast<int>(error.error()),
                                        maskedReplyErrorText(error.errorString(), networkReply->url(), context.logUrl));
                    }
                    // The host and the certificate's problem in words, for the person who reads
                    // why nothing connects (the texts hold no part of the request's query).
                    Logger::Error("Reply ID {} had an SSL error, Qt SSL error codes '{}' in the '{}' processor: "
                                  "the certificate of {} was refused: {}.",
                                  context.requestId, codes, m_name, networkReply->url().host().toStdString(), details);
                    Logger::ChannelInfo(httpTrafficChannel,
                                        "Additional details about SSL error codes from reply with ID {}: {}",
                                        context.requestId, details);
                });
            // The reply shows the target as its address already when it reports a redirect.
            QUrl currentUrl = networkReply->url();
            connect(networkReply, &QNetworkReply::redirected, &loop,
                    [this, &context, networkReply, &insecureRedirect, &redirectWithoutToken,
                     &currentUrl](const QUrl& target) {
                        const QUrl from = currentUrl;
                        const QUrl next = from.resolved(target);
                        currentUrl = next;
                        if (from.scheme() == "https" && next.scheme() != "https") {
                            insecureRedirect = true;
                            networkReply->abort();
                            return;
                        }
                        if (carriesUserToken(context.request) && !sameOrigin(from, next)) {
                            // The user's token stays with its own origin: the request goes on
                            // to the new one without it.
                            redirectWithoutToken = next;
                            networkReply->abort();
                            return;
                        }
                        Logger::Info("Reply ID {} is redirected to new url '{:o}' in the '{}' processor.",
                                     context.requestId, explodeUrl(next), m_name);
                        context.redirected(next);
                        emit networkReply->redirectAllowed();
                    });
            // The body is taken while it arrives (without a limit), so that it leaves the network
            // buffers while they are warm instead of piling up in them until the end. A body
            // beyond the request's bound is given up as soon as its length or its bytes show it.
            QByteArray collected;
            bool tooLarge = false;
            std::string boundPassed;
            const std::uint64_t bound = context.request.maximumBodyBytes;
            // An answer past its bound ends the wait at once; the reply is aborted once the loop
            // has returned and nothing of this wait listens to it any more (an abort inside one of
            // its own signals leaves Qt signalling a closed reply).
            const auto beyondBound = [&tooLarge, &boundPassed, &loop, networkReply, bound](qint64 received,
                                                                                           qint64 announced) {
                if (bound == 0 || tooLarge) {
                    return tooLarge;
                }
                const auto exceeds = [bound](qint64 bytes) {
                    return bytes > 0 && static_cast<std::uint64_t>(bytes) > bound;
                };
                bool known = false;
                const qlonglong length = networkReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
                if (exceeds(received) || exceeds(announced) || (known && exceeds(length))) {
                    tooLarge = true;
                    boundPassed = fmt::format("its body is longer than its bound of {} bytes", bound);
                    loop.quit();
                }
                return tooLarge;
            };
            // The headers are judged as soon as they are whole, before anything of them is copied
            // into the response or the answers cache.
            connect(networkReply, &QNetworkReply::metaDataChanged, &loop,
                    [&tooLarge, &boundPassed, &loop, networkReply] {
                        if (tooLarge) {
                            return;
                        }
                        if (std::string passed = headerBoundPassed(*networkReply); !passed.empty()) {
                            tooLarge = true;
                            boundPassed = std::move(passed);
                            loop.quit();
                        }
                    });
            connect(networkReply, &QNetworkReply::downloadProgress, &loop, beyondBound);
            connect(networkReply, &QNetworkReply::readyRead, &loop, [this, networkReply, &collected, &beyondBound] {
                // What waits is counted before it is taken: the body never grows past the bound.
                if (beyondBound(static_cast<qint64>(collected.size()) + networkReply->bytesAvailable(), 0)) {
                    collected = QByteArray();
                    return;
                }
                m_downloader->collectAvailable(*networkReply, collected);
                if (beyondBound(static_cast<qint64>(collected.size()), 0)) {
                    collected = QByteArray();
                }
            });
            connect(networkReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            restartTimer();
            if (!networkReply->isFinished()) {
                loop.exec();
            }
            if (!tooLarge) {
                // A reply that finished before the loop ran had no signal heard.
                if (std::string passed = headerBoundPassed(*networkReply); !passed.empty()) {
                    tooLarge = true;
                    boundPassed = std::move(passed);
                }
            }
            if (tooLarge) {
                disconnect(networkReply, nullptr, &loop, nullptr);
                networkReply->abort();
            }
            transferTimer.stop();
            stopWatch.stop();
            if (redirectWithoutToken.hasValue() && ++tokenRedirects <= maximumTokenRedirects) {
                Logger::Info("Reply ID {} is redirected to another origin '{:o}' in the '{}' processor; the user's "
                             "token is not sent there.",
                             context.requestId, explodeUrl(*redirectWithoutToken), m_name);
                context.redirected(*redirectWithoutToken);
                removeUserToken(context.request);
                context.updateUrls();
                QNetworkAccessManager* manager = networkReply->manager();
                disconnect(networkReply, nullptr, &loop, nullptr);
                current = createReply(context, *manager);
                continue;
            }
            if (timedOut || insecureRedirect || redirectWithoutToken.hasValue() || tooLarge) {
                // A reply given up holds no body.
                collected = QByteArray();
            }
            if (tooLarge) {
                // The answer came, too long: its caller refuses it (no retry brings another), and
                // nothing of it goes into the answers cache.
                Logger::Warning("Reply ID {} of '{}' was given up while it arrived in the '{}' processor: {}.",
                                context.requestId, context.logUrl, m_name, boundPassed);
                if (const auto status = tryParseHttpStatusCodeAttribute(*networkReply); status.hasValue()) {
                    context.setResponseContent(QByteArray(), *status);
                }
                context.response.bodyTooLarge = true;
                context.response.boundPassed = boundPassed;
            } else {
                readFinishedReply(*networkReply, std::move(collected), context, eTagsDbSuffix);
            }
            if (timedOut) {
                context.error = ResponseListener::ErrorType::Timeout;
            } else if (insecureRedirect || redirectWithoutToken.hasValue()) {
                context.error = ResponseListener::ErrorType::Other;
            }
            disconnect(networkReply, nullptr, &loop, nullptr);
            break;
        }
        readToTheEnd = true;
    } catch (const std::exception& error) {
        handleResponseException(context, error, m_enabled.load());
    }
    // The listener hears of the outcome first; the reply is deleted while the report travels.
    emit finishedReply(context);
    // The reply goes before the next request starts. Once it has finished, none of its signals is
    // being delivered, so it is deleted here at once instead of through one more pass of an event
    // loop; after a failure it is left to the event loop.
    if (readToTheEnd) {
        delete current.release();
    }
}

void RequestQueueProcessor::readFinishedReply(QNetworkReply& reply, QByteArray collected, RequestContext& context,
                                              const fundamentals::Optional<std::string>& eTagsDbSuffix)
{
    try {
        QByteArray body = m_downloader->download(reply, std::move(collected));
        const auto status = tryParseHttpStatusCodeAttribute(reply);
        if (bodyDidNotDecode(reply, status)) {
            // What came is a part at most: refused as an answer past a bound, kept nowhere.
            const std::string reason = fmt::format("its body did not decode ({})", reply.errorString().toStdString());
            Logger::Warning("Reply ID {} of '{}' was given up in the '{}' processor: {}.", context.requestId,
                            context.logUrl, m_name, reason);
            context.setResponseContent(QByteArray(), *status);
            context.response.bodyTooLarge = true;
            context.response.boundPassed = reason;
            return;
        }
        if (status.hasValue()) {
            context.setResponseContent(std::move(body), *status);
        }
        const int error = static_cast<int>(reply.error());
        if (error >= 1 && error <= 199) {
            context.error = determineListenerErrorType(error, m_enabled.load());
        }
        for (const auto& [name, value] : reply.rawHeaderPairs()) {
            context.addResponseHeader(name.toStdString(), value.toStdString());
        }
        if (Logger::IsChannelEnabled(httpTrafficChannel)) {
            Logger::ChannelInfo(httpTrafficChannel, "Reply:\n{}", context.response);
            const auto contentType = context.response.headers.firstValue("Content-Type");
            if (contentType &&
                QString::fromStdString(*contentType).startsWith("application/json", Qt::CaseInsensitive)) {
                Logger::ChannelDebug(httpTrafficChannel, "[HTTP RESPONSE BODY][ID {}]\n{}", context.requestId,
                                     context.response.content.isEmpty() ? std::string("[EMPTY]")
                                                                        : logging::obfuscation::maskSensitiveText(
                                                                              context.response.content.toStdString()));
            }
        }
        if (context.eTag.hasValue() && eTagsDbSuffix.hasValue() && shouldCacheRequest(context.request)) {
            applyETagCache(context, *eTagsDbSuffix);
        }
    } catch (const std::exception& error) {
        handleResponseException(context, error, m_enabled.load());
    }
}

void RequestQueueProcessor::storeETag(const RequestContext& context, const etags_caching::ETag& eTag,
                                      const std::string& owner, const std::string& eTagsDbSuffix)
{
    // Through the client's kept sessions when the look-up went through them; a session of its own,
    // opened and closed, otherwise.
    if (context.eTagSessions && context.eTagSessions->suffix() == eTagsDbSuffix) {
        context.eTagSessions->store(eTag);
        return;
    }
    etags_caching::ETagsDb db(owner + context.logUrl, eTagsDbSuffix);
    db.session() << eTag;
}

void RequestQueueProcessor::applyETagCache(RequestContext& context, const std::string& eTagsDbSuffix)
{
    const auto& status = context.response.statusCode;
    if (!status.hasValue()) {
        return;
    }
    if (*status == HttpStatusCode::NotModified) {
        if (context.eTag->eTag().empty()) {
            Logger::Warning("Received HTTP 304 (Not Modified) without sending an ETag for request [{}] '{}'.",
                            context.requestId, context.logUrl);
            return;
        }
        etags_caching::ETag refreshed = *context.eTag;
        refreshed.updateRequestedAt();
        try {
            storeETag(context, refreshed, "Update ETag Timestamp for ", eTagsDbSuffix);
        } catch (const std::exception& error) {
            // The cache is no part of the answer: one it cannot keep (a cache another program
            // holds, a session that cannot open) fails nothing of the request.
            Logger::Warning("Can't store eTag to database during performRequest. The answer goes on without it. {}",
                            error.what());
        }
        context.setResponseContent(context.eTag->response(), HttpStatusCode::Ok);
        return;
    }
    if (*status != HttpStatusCode::Ok && *status != HttpStatusCode::Accepted) {
        return;
    }
    const std::string received = context.response.eTag();
    if (received.empty()) {
        Logger::ChannelInfo(httpTrafficChannel, "Received no ETag for request [{}] '{}'.", context.requestId,
                            context.logUrl);
        return;
    }
    const etags_caching::ETag stored(etags_caching::alreadyHashedUrl, context.eTag->requestUrlHash(), received,
                                     context.response.content, std::chrono::system_clock::now());
    Logger::ChannelInfo(httpTrafficChannel, "Storing ETag '{}' for request [{}] '{}' ({}).", received,
                        context.requestId, context.logUrl, stored.requestUrlHash());
    try {
        storeETag(context, stored, "HttpClient::performRequest Store ETag for ", eTagsDbSuffix);
    } catch (const std::exception& error) {
        Logger::Warning("Can't store eTag to database during performRequest. The answer goes on without it. {}",
                        error.what());
    }
}

}  // namespace tolvan::http::internals
