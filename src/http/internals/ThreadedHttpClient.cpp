/*
 * Builds up to two groups of request workers and routes each request to the queue and sender of
 * its group by type. Within a group, the processor's workers and the client call each other
 * through direct signal connections, while a housekeeping thread drives the client's
 * processRequests. The download group is optional and exists only if its processor count was above
 * 0 at construction; the normal group is made in every case and takes over downloads when the
 * other is absent. Both the making and the ending of a group follow a fixed order, because workers
 * and housekeeping call into objects the group owns.
 */
#include "http/internals/ThreadedHttpClient.h"

#include "http/LogChannels.h"
#include "http/internals/HousekeepingThread.h"
#include "http/internals/RequestQueueProcessor.h"
#include "http/internals/SpeedCalculators.h"
#include "service_library/Logger.h"
#include "threads/UsableCores.h"

#include <chrono>

namespace tolvan::http::internals {
namespace {

using service_library::Logger;
using namespace std::chrono_literals;

constexpr auto processorPopTimeOut = 1000ms;
constexpr auto processorPauseCheckInterval = 2000ms;
constexpr auto housekeepingInterval = 300ms;
constexpr auto gameDownloadWatch = 200us;

// Resizes a group while it runs. A count of 0 is ignored, so this cannot be used to stop a group;
// an unchanged count is only logged. With 4 processors, a count of 6 passes 6, the new total and
// not the difference, to the processor.
void changeGroupCount(RequestQueueProcessor& processor, const char* kind, unsigned long count)
{
    if (count == 0) {
        return;
    }
    const unsigned long current = processor.processorCount();
    if (count == current) {
        Logger::Info("The number of {} request queue processors is already at {}.", kind, count);
        return;
    }
    Logger::Info("Changing number of {} request queue processors from {} to {}", kind, current, count);
    processor.enableProcessingRequests(count);
}

}  // namespace

ProcessorClient::ProcessorClient(std::string name, SenderQueueSelector& selector,
                                 const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                                 fundamentals::Optional<std::string> userAgent, unsigned long processorCount,
                                 fundamentals::Optional<BytesPerSecond> bandwidthLimit,
                                 const fundamentals::PauseSignal& pause,
                                 fundamentals::Optional<std::string> eTagsDbSuffix)
    : m_processor(std::make_unique<RequestQueueProcessor>(std::move(name), 0, pause, std::move(bandwidthLimit), clock,
                                                          processorPopTimeOut, processorPauseCheckInterval)),
      m_client(std::make_unique<HttpClient>(selector, clock, std::move(userAgent), std::move(eTagsDbSuffix)))
{
    // Direct connections run each slot at once on the thread that emits, so a request and its
    // reply are handled on the worker without an event loop in between. The slots must therefore
    // cope with calls from several workers at a time.
    QObject::connect(m_processor.get(), &RequestQueueProcessor::performRequest, m_client.get(),
                     &HttpClient::onPerformRequest, Qt::DirectConnection);
    QObject::connect(m_client.get(), &HttpClient::replyReady, m_processor.get(), &RequestQueueProcessor::onReplyReady,
                     Qt::DirectConnection);
    QObject::connect(m_processor.get(), &RequestQueueProcessor::finishedReply, m_client.get(),
                     &HttpClient::onFinishedReply, Qt::DirectConnection);
    // Workers start once their connections are made.
    m_processor->enableProcessingRequests(processorCount);
    // Made last, because its function uses m_client from the housekeeping thread.
    m_housekeeping =
        std::make_unique<HousekeepingThread>(housekeepingInterval, [this] { m_client->processRequests(); });
}

ProcessorClient::~ProcessorClient()
{
    // Housekeeping calls into the client, so it ends first. Member destruction alone would follow
    // the same order of housekeeping, client and processor, but would not end the workers before
    // the client goes.
    m_housekeeping.reset();
    // Workers end before the client whose slots they call goes.
    m_processor->disableProcessingRequests();
    m_client.reset();
    m_processor.reset();
}

ThreadedHttpClient::ThreadedHttpClient(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                                       const fundamentals::Optional<std::string>& userAgent,
                                       unsigned long gameDownloadProcessorCount,
                                       fundamentals::Optional<BytesPerSecond> bandwidthLimit,
                                       const fundamentals::PauseSignal& pause,
                                       const fundamentals::Optional<std::string>& eTagsDbSuffix,
                                       unsigned long normalProcessorCount)
{
    // With a count of 0 the pointer stays null for the life of this object, which the other
    // methods check for or get round through downloadGroup.
    if (gameDownloadProcessorCount > 0) {
        m_gameDownload =
            std::make_unique<ProcessorClient>("Game Download", *this, clock, userAgent, gameDownloadProcessorCount,
                                              std::move(bandwidthLimit), pause, fundamentals::nullOpt);
    }
    // Normal requests get no bandwidth limit here and a signal that cannot pause them, so a paused
    // download does not hold them up. The ETag database suffix goes to this group alone.
    m_normal = std::make_unique<ProcessorClient>("Normal", *this, clock, userAgent, normalProcessorCount,
                                                 fundamentals::nullOpt, fundamentals::PauseSignal::nonPauseable_,
                                                 eTagsDbSuffix);
    Logger::Info("The request queue processors created: download={}, normal={}.", gameDownloadProcessorCount,
                 normalProcessorCount);
    if (m_gameDownload) {
        // A game of many small files sends a request for each chunk as an answer comes: a worker
        // back from its last request watches for it, instead of the sender waking a sleeping one
        // for every request, where cores are to spare for it: a third watcher, beside the
        // download's verifiers and movers.
        if (threads::coresToSpareForWatches(3)) {
            m_gameDownload->processor().requestQueue().watchBeforeWaiting(gameDownloadWatch);
        }
        connect(&m_gameDownload->processor(), &RequestQueueProcessor::speedUpdated, this,
                &ThreadedHttpClient::speedUpdated);
        connect(&m_gameDownload->client(), &HttpClient::receivedNotAcceptableResponse, this,
                &ThreadedHttpClient::receivedNotAcceptableResponse);
    }
    // The channel is looked at once, here: enabling it later starts no average. Speeds are
    // measured for the normal group at this point just to feed the log line, which comes at most
    // once a minute while running.
    if (Logger::IsChannelEnabled(httpTrafficChannel)) {
        m_normalAverage = std::make_unique<ConfigurableSpeedCalculator>(60000ms);
        connect(&m_normal->processor(), &RequestQueueProcessor::speedUpdated, m_normalAverage.get(),
                &ConfigurableSpeedCalculator::onSpeedUpdated);
        connect(m_normalAverage.get(), &ConfigurableSpeedCalculator::speedUpdated, this,
                [](const BytesPerSecond& speed) {
                    Logger::ChannelInfo(httpTrafficChannel, "Normal processor average speed {}.", speed);
                });
        m_normal->processor().enableSpeedCalculations();
        m_normalAverage->start();
    }
    connect(&m_normal->client(), &HttpClient::receivedNotAcceptableResponse, this,
            &ThreadedHttpClient::receivedNotAcceptableResponse);
}

ThreadedHttpClient::~ThreadedHttpClient()
{
    // Ended in the body, while this object is still a complete selector for the clients that were
    // given it. The average goes last, as the normal processor's speed signal feeds it.
    m_normal.reset();
    m_gameDownload.reset();
    m_normalAverage.reset();
}

ProcessorClient& ThreadedHttpClient::downloadGroup()
{
    // Without a download group, downloads go with the other requests.
    return m_gameDownload ? *m_gameDownload : *m_normal;
}

// Answers for the group itself, not for where a request would go: without a download group
// GameDownload is inactive, although selectQueue and selectSender still route it to the normal
// group.
bool ThreadedHttpClient::isActive(HttpRequest::Type type) const
{
    switch (type) {
    case HttpRequest::Type::GameDownload:
        return m_gameDownload ? m_gameDownload->processor().isProcessingRequestsEnabled() : false;
    case HttpRequest::Type::Normal:
        return m_normal->processor().isProcessingRequestsEnabled();
    }
    return false;
}

// Has to choose the same group as selectSender, so that a request's queue and its client belong
// together. With no download group both choose the normal one.
fundamentals::ConcurrentQueue<RequestContext>& ThreadedHttpClient::selectQueue(HttpRequest::Type type)
{
    return type == HttpRequest::Type::GameDownload ? downloadGroup().processor().requestQueue()
                                                   : m_normal->processor().requestQueue();
}

RequestSender& ThreadedHttpClient::selectSender(HttpRequest::Type type)
{
    return type == HttpRequest::Type::GameDownload ? downloadGroup().client() : m_normal->client();
}

unsigned long ThreadedHttpClient::normalProcessorCount() const
{
    return m_normal->processor().processorCount();
}

// 0 when there is no download group.
unsigned long ThreadedHttpClient::gameDownloadProcessorCount() const
{
    return m_gameDownload ? m_gameDownload->processor().processorCount() : 0;
}

// Does nothing without a download group: a count given later cannot create one.
void ThreadedHttpClient::changeGameDownloadProcessorCount(unsigned long count)
{
    if (m_gameDownload) {
        changeGroupCount(m_gameDownload->processor(), "download", count);
    }
}

void ThreadedHttpClient::changeNormalProcessorCount(unsigned long count)
{
    changeGroupCount(m_normal->processor(), "normal", count);
}

// Goes to the normal group when there is no download group, and then bears on all requests and not
// just on downloads.
void ThreadedHttpClient::changeBandwidthLimit(const fundamentals::Optional<BytesPerSecond>& limit)
{
    downloadGroup().processor().changeBandwidthLimit(limit);
}

bool ThreadedHttpClient::isBandwidthLimitActive() const
{
    return m_gameDownload ? m_gameDownload->processor().isBandwidthLimitActive() : false;
}

void ThreadedHttpClient::enableDownloadSpeedCalculations()
{
    downloadGroup().processor().enableSpeedCalculations();
}

void ThreadedHttpClient::disableDownloadSpeedCalculations()
{
    // Switched off first and reset second, on the same group that enableDownloadSpeedCalculations
    // switches on.
    downloadGroup().processor().disableSpeedCalculations();
    downloadGroup().processor().resetSpeedCalculations();
}

}  // namespace tolvan::http::internals
