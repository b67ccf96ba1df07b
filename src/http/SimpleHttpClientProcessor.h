#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/PauseSignal.h"
#include "http/internals/HttpClient.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace tolvan::http {

namespace internals {
class HousekeepingThread;
class RequestQueueProcessor;
}  // namespace internals

// A stand-alone client with one worker and no authentication, for start-up and shut-down code.
// Finished requests are reported through the event loop of the thread that made it.
class SimpleHttpClientProcessor {
public:
    class SimpleHttpClient : public internals::HttpClient, public internals::SenderQueueSelector {
    public:
        SimpleHttpClient(fundamentals::Optional<std::string> userAgent, const fundamentals::PauseSignal& pause,
                         fundamentals::Optional<std::string> eTagsDbSuffix);
        ~SimpleHttpClient() override;

        bool isActive(HttpRequest::Type type) const override;
        fundamentals::ConcurrentQueue<internals::RequestContext>& selectQueue(HttpRequest::Type type) override;
        RequestSender& selectSender(HttpRequest::Type type) override;

        void stopProcessor();

    private:
        std::unique_ptr<internals::RequestQueueProcessor> m_processor;
    };

    SimpleHttpClientProcessor(fundamentals::Optional<std::string> userAgent, const fundamentals::PauseSignal& pause,
                              fundamentals::Optional<std::string> eTagsDbSuffix);
    ~SimpleHttpClientProcessor();

    RequestSender& sender();

private:
    std::unique_ptr<SimpleHttpClient> m_client;
    std::unique_ptr<internals::HousekeepingThread> m_housekeeping;
};

}  // namespace tolvan::http
