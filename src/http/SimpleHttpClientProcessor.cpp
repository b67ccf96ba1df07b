#include "http/SimpleHttpClientProcessor.h"

#include "fundamentals/StdChronoClock.h"
#include "http/QtMetaTypes.h"
#include "http/internals/HousekeepingThread.h"
#include "http/internals/RequestQueueProcessor.h"
#include "service_library/Logger.h"

#include <chrono>

namespace tolvan::http {
namespace {

using namespace std::chrono_literals;

}  // namespace

SimpleHttpClientProcessor::SimpleHttpClient::SimpleHttpClient(fundamentals::Optional<std::string> userAgent,
                                                              const fundamentals::PauseSignal& pause,
                                                              fundamentals::Optional<std::string> eTagsDbSuffix)
    : HttpClient(*this, fundamentals::stdChronoClock, std::move(userAgent), std::move(eTagsDbSuffix)),
      m_processor(std::make_unique<internals::RequestQueueProcessor>("Simple", 0, pause, fundamentals::nullOpt,
                                                                     fundamentals::stdChronoClock, 1000ms, 2000ms))
{
    connect(m_processor.get(), &internals::RequestQueueProcessor::performRequest, this, &HttpClient::onPerformRequest,
            Qt::DirectConnection);
    connect(this, &HttpClient::replyReady, m_processor.get(), &internals::RequestQueueProcessor::onReplyReady,
            Qt::DirectConnection);
    connect(m_processor.get(), &internals::RequestQueueProcessor::finishedReply, this, &HttpClient::onFinishedReply,
            Qt::QueuedConnection);
    m_processor->enableProcessingRequests(1);
}

SimpleHttpClientProcessor::SimpleHttpClient::~SimpleHttpClient()
{
    stopProcessor();
}

void SimpleHttpClientProcessor::SimpleHttpClient::stopProcessor()
{
    m_processor.reset();
}

bool SimpleHttpClientProcessor::SimpleHttpClient::isActive(HttpRequest::Type) const
{
    return m_processor && m_processor->isProcessingRequestsEnabled();
}

fundamentals::ConcurrentQueue<internals::RequestContext>&
SimpleHttpClientProcessor::SimpleHttpClient::selectQueue(HttpRequest::Type)
{
    return m_processor->requestQueue();
}

RequestSender& SimpleHttpClientProcessor::SimpleHttpClient::selectSender(HttpRequest::Type)
{
    return *this;
}

SimpleHttpClientProcessor::SimpleHttpClientProcessor(fundamentals::Optional<std::string> userAgent,
                                                     const fundamentals::PauseSignal& pause,
                                                     fundamentals::Optional<std::string> eTagsDbSuffix)
    : m_client(std::make_unique<SimpleHttpClient>(std::move(userAgent), pause, std::move(eTagsDbSuffix)))
{
    m_housekeeping = std::make_unique<internals::HousekeepingThread>(300ms, [this] { m_client->processRequests(); });
}

SimpleHttpClientProcessor::~SimpleHttpClientProcessor()
{
    m_housekeeping.reset();
    m_client->stopProcessor();
    m_client.reset();
}

RequestSender& SimpleHttpClientProcessor::sender()
{
    return *m_client;
}

}  // namespace tolvan::http
