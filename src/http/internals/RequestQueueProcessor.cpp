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
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "threads/Thread.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace tolvan::http::internals {
namespace {

using service_library::Logger;

bool sameOrigin(const QUrl& left, const QUrl& right)
{
    return left.scheme().compare(right.scheme(), Qt::CaseInsensitive) == 0 &&
           left.host().compare(right.host(), Qt::CaseInsensitive) == 0 && left.port(-1) == right.port(-1);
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
                                             std::chrono::milliseconds pauseCheckInterval, std::size_t repliesPerWorker)
    : m_name(std::move(name)), m_pause(pause), m_clock(clock), m_popTimeOut(popTimeOut),
      m_pauseCheckInterval(pauseCheckInterval), m_speedCalculator(std::make_unique<ByteSpeedCalculator>()),
      m_downloader(std::make_unique<LimitedDownloader>()),
      m_repliesPerWorker(std::max<std::size_t>(repliesPerWorker, 1))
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

// One reply read on a worker's thread, and the replies that follow it for its request (a redirect
// to another origin goes on without the user's token by a new reply): what its wait watches (its
// transfer time-out, a stop or an abort, the bounds of its headers and body, its redirects) and
// the body taken while it arrives. It ends when its reply finished or was given up; its worker
// completes it outside the reply's own signals, so that nothing of the wait listens to the reply
// any more when it is aborted or deleted.
class RequestQueueProcessor::ReplyReader {
public:
    ReplyReader(RequestQueueProcessor& processor, fundamentals::UniqueQtPtr<QNetworkReply> reply,
                RequestContext context, fundamentals::Optional<std::string> eTagsDbSuffix,
                std::function<void()> onEnded)
        : m_processor(processor), m_current(std::move(reply)), m_context(std::move(context)),
          m_eTagsDbSuffix(std::move(eTagsDbSuffix)), m_onEnded(std::move(onEnded))
    {
        try {
            watch();
        } catch (const std::exception& error) {
            fail(error);
        }
    }
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;

    bool ended() const { return m_ended; }

    // Completes an ended reader: true when its request goes on with a new reply (it is under way
    // again), false when its outcome has been reported.
    bool complete()
    {
        try {
            if (m_attempt && goesOn()) {
                return true;
            }
        } catch (const std::exception& error) {
            fail(error);
        }
        // The listener hears of the outcome first; the reply is deleted while the report travels.
        emit m_processor.finishedReply(m_context);
        // The reply goes before the next request starts. Once it has finished, none of its signals
        // is being delivered, so it is deleted here at once instead of through one more pass of an
        // event loop; after a failure it is left to the event loop.
        if (m_readToTheEnd) {
            delete m_current.release();
        }
        return false;
    }

private:
    // What one reply's wait keeps; the connections made for it go with it.
    struct Attempt {
        QObject receiver;
        QTimer transferTimer;
        QTimer stopWatch;
        bool timesOut = false;
        bool timedOut = false;
        bool insecureRedirect = false;
        fundamentals::Optional<QUrl> redirectWithoutToken;
        QUrl currentUrl;
        QByteArray collected;
        bool tooLarge = false;
        std::string boundPassed;
    };

    void end()
    {
        if (!m_ended) {
            m_ended = true;
            m_onEnded();
        }
    }

    // An exception of the reading: the context keeps its error and the reply is left to the event
    // loop.
    void fail(const std::exception& error)
    {
        m_attempt.reset();
        handleResponseException(m_context, error, m_processor.m_enabled.load());
        m_readToTheEnd = false;
        end();
    }

    // Each sign of progress gives the transfer its whole time-out again.
    static void restartTimer(Attempt& attempt)
    {
        if (attempt.timesOut) {
            attempt.transferTimer.start();
        }
    }

    // Sets up the wait for the current reply.
    void watch()
    {
        m_ended = false;
        m_attempt = std::make_unique<Attempt>();
        Attempt& attempt = *m_attempt;
        QNetworkReply* networkReply = m_current.get();
        RequestContext& context = m_context;
        const std::string& name = m_processor.m_name;
        attempt.transferTimer.setSingleShot(true);
        attempt.transferTimer.setInterval(std::chrono::milliseconds(context.request.timeout));
        attempt.timesOut = context.request.timeout.count() > 0;
        connect(&attempt.transferTimer, &QTimer::timeout, networkReply, [&attempt, networkReply] {
            attempt.timedOut = true;
            networkReply->abort();
        });
        connect(networkReply, &QNetworkReply::downloadProgress, &attempt.transferTimer,
                [&attempt] { restartTimer(attempt); });
        connect(networkReply, &QNetworkReply::uploadProgress, &attempt.transferTimer,
                [&attempt] { restartTimer(attempt); });
        // A stop of the workers, or an abort of the request itself (its caller gave up, the
        // client aborts every request as it stops), aborts the reply under way, so that a
        // stalled connection holds neither until its transfer time-out.
        attempt.stopWatch.setInterval(workerStopCheckInterval);
        const auto state = context.request.currentState();
        connect(&attempt.stopWatch, &QTimer::timeout, networkReply, [this, networkReply, state] {
            if (!m_processor.m_enabled.load() || state->isAborted()) {
                networkReply->abort();
            }
        });
        attempt.stopWatch.start();
        connect(networkReply, &QNetworkReply::errorOccurred, &attempt.receiver,
                [&context, &name, networkReply](QNetworkReply::NetworkError code) {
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
                                        context.logUrl, context.requestId, static_cast<int>(code), name, reason);
                    } else {
                        Logger::Error("Request URL '{}', reply ID {} had an error, Qt error code {} in the '{}' "
                                      "processor: {}",
                                      context.logUrl, context.requestId, static_cast<int>(code), name, reason);
                    }
                    Logger::ChannelInfo(
                        httpTrafficChannel, "Additional details about error code from reply with ID {}: {}",
                        context.requestId,
                        maskedReplyErrorText(networkReply->errorString(), networkReply->url(), context.logUrl));
                });
        connect(networkReply, &QNetworkReply::sslErrors, &attempt.receiver,
                [&context, &name, networkReply](const QList<QSslError>& errors) {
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
                                  context.requestId, codes, name, networkReply->url().host().toStdString(), details);
                    Logger::ChannelInfo(httpTrafficChannel,
                                        "Additional details about SSL error codes from reply with ID {}: {}",
                                        context.requestId, details);
                });
        // The reply shows the target as its address already when it reports a redirect.
        attempt.currentUrl = networkReply->url();
        connect(networkReply, &QNetworkReply::redirected, &attempt.receiver,
                [&context, &name, &attempt, networkReply](const QUrl& target) {
                    const QUrl from = attempt.currentUrl;
                    const QUrl next = from.resolved(target);
                    attempt.currentUrl = next;
                    if (from.scheme() == "https" && next.scheme() != "https") {
                        attempt.insecureRedirect = true;
                        networkReply->abort();
                        return;
                    }
                    if (carriesUserToken(context.request) && !sameOrigin(from, next)) {
                        // The user's token stays with its own origin: the request goes on
                        // to the new one without it.
                        attempt.redirectWithoutToken = next;
                        networkReply->abort();
                        return;
                    }
                    Logger::Info("Reply ID {} is redirected to new url '{:o}' in the '{}' processor.",
                                 context.requestId, explodeUrl(next), name);
                    context.redirected(next);
                    emit networkReply->redirectAllowed();
                });
        // The body is taken while it arrives (without a limit), so that it leaves the network
        // buffers while they are warm instead of piling up in them until the end. A body beyond
        // the request's bound is given up as soon as its length or its bytes show it: the wait
        // ends at once, and the reply is aborted once nothing of the wait listens to it any more
        // (an abort inside one of its own signals leaves Qt signalling a closed reply).
        const std::uint64_t bound = context.request.maximumBodyBytes;
        const auto beyondBound = [this, &attempt, networkReply, bound](qint64 received, qint64 announced) {
            if (bound == 0 || attempt.tooLarge) {
                return attempt.tooLarge;
            }
            const auto exceeds = [bound](qint64 bytes) {
                return bytes > 0 && static_cast<std::uint64_t>(bytes) > bound;
            };
            bool known = false;
            const qlonglong length = networkReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (exceeds(received) || exceeds(announced) || (known && exceeds(length))) {
                attempt.tooLarge = true;
                attempt.boundPassed = fmt::format("its body is longer than its bound of {} bytes", bound);
                end();
            }
            return attempt.tooLarge;
        };
        // The headers are judged as soon as they are whole, before anything of them is copied
        // into the response or the answers cache.
        connect(networkReply, &QNetworkReply::metaDataChanged, &attempt.receiver, [this, &attempt, networkReply] {
            if (attempt.tooLarge) {
                return;
            }
            if (std::string passed = headerBoundPassed(*networkReply); !passed.empty()) {
                attempt.tooLarge = true;
                attempt.boundPassed = std::move(passed);
                end();
            }
        });
        connect(networkReply, &QNetworkReply::downloadProgress, &attempt.receiver, beyondBound);
        connect(
            networkReply, &QNetworkReply::readyRead, &attempt.receiver, [this, &attempt, networkReply, beyondBound] {
                // What waits is counted before it is taken: the body never grows past the bound.
                if (beyondBound(static_cast<qint64>(attempt.collected.size()) + networkReply->bytesAvailable(), 0)) {
                    attempt.collected = QByteArray();
                    return;
                }
                m_processor.m_downloader->collectAvailable(*networkReply, attempt.collected);
                if (beyondBound(static_cast<qint64>(attempt.collected.size()), 0)) {
                    attempt.collected = QByteArray();
                }
            });
        connect(networkReply, &QNetworkReply::finished, &attempt.receiver, [this] { end(); });
        restartTimer(attempt);
        if (networkReply->isFinished()) {
            end();
        }
    }

    // After the wait of the current reply: true when the request goes on with a new reply.
    bool goesOn()
    {
        const std::unique_ptr<Attempt> attempt = std::move(m_attempt);
        QNetworkReply* networkReply = m_current.get();
        RequestContext& context = m_context;
        const std::string& name = m_processor.m_name;
        if (!attempt->tooLarge) {
            // A reply that finished before its wait ran had no signal heard.
            if (std::string passed = headerBoundPassed(*networkReply); !passed.empty()) {
                attempt->tooLarge = true;
                attempt->boundPassed = std::move(passed);
            }
        }
        if (attempt->tooLarge) {
            disconnect(networkReply, nullptr, &attempt->receiver, nullptr);
            networkReply->abort();
        }
        attempt->transferTimer.stop();
        attempt->stopWatch.stop();
        if (attempt->redirectWithoutToken.hasValue() && ++m_tokenRedirects <= maximumTokenRedirects) {
            Logger::Info("Reply ID {} is redirected to another origin '{:o}' in the '{}' processor; the user's "
                         "token is not sent there.",
                         context.requestId, explodeUrl(*attempt->redirectWithoutToken), name);
            context.redirected(*attempt->redirectWithoutToken);
            removeUserToken(context.request);
            context.updateUrls();
            QNetworkAccessManager* manager = networkReply->manager();
            disconnect(networkReply, nullptr, &attempt->receiver, nullptr);
            m_current = createReply(context, *manager);
            watch();
            return true;
        }
        if (attempt->timedOut || attempt->insecureRedirect || attempt->redirectWithoutToken.hasValue() ||
            attempt->tooLarge) {
            // A reply given up holds no body.
            attempt->collected = QByteArray();
        }
        if (attempt->tooLarge) {
            // The answer came, too long: its caller refuses it (no retry brings another), and
            // nothing of it goes into the answers cache.
            Logger::Warning("Reply ID {} of '{}' was given up while it arrived in the '{}' processor: {}.",
                            context.requestId, context.logUrl, name, attempt->boundPassed);
            if (const auto status = tryParseHttpStatusCodeAttribute(*networkReply); status.hasValue()) {
                context.setResponseContent(QByteArray(), *status);
            }
            context.response.bodyTooLarge = true;
            context.response.boundPassed = attempt->boundPassed;
        } else {
            m_processor.readFinishedReply(*networkReply, std::move(attempt->collected), context, m_eTagsDbSuffix);
        }
        if (attempt->timedOut) {
            context.error = ResponseListener::ErrorType::Timeout;
        } else if (attempt->insecureRedirect || attempt->redirectWithoutToken.hasValue()) {
            context.error = ResponseListener::ErrorType::Other;
        }
        disconnect(networkReply, nullptr, &attempt->receiver, nullptr);
        m_readToTheEnd = true;
        return false;
    }

    RequestQueueProcessor& m_processor;
    fundamentals::UniqueQtPtr<QNetworkReply> m_current;
    RequestContext m_context;
    fundamentals::Optional<std::string> m_eTagsDbSuffix;
    std::function<void()> m_onEnded;
    std::unique_ptr<Attempt> m_attempt;
    int m_tokenRedirects = 0;
    bool m_ended = false;
    bool m_readToTheEnd = false;
};

// The replies one worker reads at a time on its thread, with the event loop they are read in.
// Registered with the processor by the worker's network access manager while it lives, so that a
// reply the client starts on that manager joins them.
class RequestQueueProcessor::WorkerReplies {
public:
    WorkerReplies(RequestQueueProcessor& processor, const QNetworkAccessManager* manager)
        : m_processor(processor), m_manager(manager)
    {
        if (m_manager != nullptr) {
            const std::lock_guard guard(m_processor.m_repliesMutex);
            m_processor.m_workerReplies[m_manager] = this;
        }
    }
    ~WorkerReplies()
    {
        if (m_manager != nullptr) {
            const std::lock_guard guard(m_processor.m_repliesMutex);
            m_processor.m_workerReplies.erase(m_manager);
        }
    }
    WorkerReplies(const WorkerReplies&) = delete;
    WorkerReplies& operator=(const WorkerReplies&) = delete;

    std::size_t count() const { return m_readers.size(); }

    void add(fundamentals::UniqueQtPtr<QNetworkReply> reply, RequestContext context,
             fundamentals::Optional<std::string> eTagsDbSuffix)
    {
        m_readers.push_back(std::make_unique<ReplyReader>(m_processor, std::move(reply), std::move(context),
                                                          std::move(eTagsDbSuffix), [this] { noteEnded(); }));
        if (m_readers.back()->ended()) {
            m_anyEnded = true;
        }
    }

    // Reads until one of the replies ended, and completes every one that did.
    void readUntilOneEnds()
    {
        if (m_readers.empty()) {
            return;
        }
        if (!m_anyEnded) {
            m_loop.exec();
        }
        m_anyEnded = false;
        // Completed in their order; a completion reports to the listener, which may queue a new
        // request, never one of these readers.
        for (std::size_t index = 0; index < m_readers.size();) {
            if (!m_readers[index]->ended() || m_readers[index]->complete()) {
                m_anyEnded = m_anyEnded || m_readers[index]->ended();
                ++index;
                continue;
            }
            m_readers.erase(m_readers.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }

private:
    void noteEnded()
    {
        m_anyEnded = true;
        m_loop.quit();
    }

    RequestQueueProcessor& m_processor;
    const QNetworkAccessManager* m_manager;
    std::vector<std::unique_ptr<ReplyReader>> m_readers;
    QEventLoop m_loop;
    bool m_anyEnded = false;
};

void RequestQueueProcessor::perform(RequestContext context,
                                    const fundamentals::SharedQtPtr<QNetworkAccessManager>& manager)
{
    if (m_pause) {
        m_queue.emplace(std::move(context));
        return;
    }
    try {
        emit performRequest(context, manager);
    } catch (const std::exception& error) {
        Logger::Critical("There was an unhanded exception while performing the request '{}' in the '{}' "
                         "processor. {}",
                         context.logUrl, m_name, error.what());
    }
}

void RequestQueueProcessor::workerLoop()
{
    // Made and destroyed on this thread, whose event loop ends with the loop below.
    const fundamentals::SharedQtPtr<QNetworkAccessManager> manager = std::make_shared<QNetworkAccessManager>();
    // The worker's place among the waiting ones: the worker that took a request last gets the
    // next, over the connections its manager keeps open, and a pop that timed out does not move
    // it ahead of a worker that served since.
    fundamentals::ConcurrentQueue<RequestContext>::Consumer consumer;
    // Declared after the manager: the replies go first.
    WorkerReplies replies(*this, manager.get());
    // A worker with no reply waits for a request; one reading replies takes the requests that wait
    // already, up to its share, and reads them side by side. Replies under way are read to their
    // end after a stop (which aborts them), so that each is reported.
    while (m_enabled.load() || replies.count() > 0) {
        if (replies.count() == 0) {
            fundamentals::waitWhenPaused(m_pause, m_clock, m_pauseCheckInterval, [this] { return m_enabled.load(); });
            if (!m_enabled.load()) {
                break;
            }
            fundamentals::Optional<RequestContext> context = m_queue.tryPop(m_popTimeOut, consumer);
            if (!context.hasValue()) {
                continue;
            }
            perform(std::move(*context), manager);
        }
        while (replies.count() > 0 && replies.count() < m_repliesPerWorker && m_enabled.load() && !m_pause) {
            fundamentals::Optional<RequestContext> context = m_queue.tryPop();
            if (!context.hasValue()) {
                break;
            }
            perform(std::move(*context), manager);
        }
        replies.readUntilOneEnds();
    }
}

void RequestQueueProcessor::onReplyReady(fundamentals::UniqueQtPtr<QNetworkReply>& reply, RequestContext context,
                                         const fundamentals::Optional<std::string>& eTagsDbSuffix)
{
    WorkerReplies* worker = nullptr;
    if (reply && reply->manager() != nullptr) {
        const std::lock_guard guard(m_repliesMutex);
        if (const auto found = m_workerReplies.find(reply->manager()); found != m_workerReplies.end()) {
            worker = found->second;
        }
    }
    if (worker != nullptr) {
        // Read by the worker's loop with the others it reads.
        worker->add(std::move(reply), std::move(context), eTagsDbSuffix);
        return;
    }
    // A reply started on a manager of no worker is read here to its end.
    WorkerReplies alone(*this, nullptr);
    alone.add(std::move(reply), std::move(context), eTagsDbSuffix);
    while (alone.count() > 0) {
        alone.readUntilOneEnds();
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
        } catch (const sql_fundamentals::GeneralDatabaseError& error) {
            Logger::Warning("Can't store eTag to database during performRequest. Database access failed. {}",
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
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        Logger::Warning("Can't store eTag to database during performRequest. Database access failed. {}", error.what());
    }
}

}  // namespace tolvan::http::internals
