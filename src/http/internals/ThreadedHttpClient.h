/*
 * Declares the pairing of a request processor with its HTTP client, and the selector that owns up
 * to two such pairs. Senders ask the selector for a queue or a sender by request type, and the
 * owner tunes processor counts, bandwidth and speed measurement through it. Speeds and rejected
 * responses come back as signals.
 */
#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/SimpleClock.h"
#include "http/BytesPerSecond.h"
#include "http/internals/HttpClient.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace tolvan::http::internals {

// Forward declarations suffice for the unique_ptr members because both destructors are defined in
// the source file, where these types are complete; a defaulted destructor in the header would not
// compile.
class ConfigurableSpeedCalculator;
class HousekeepingThread;
class RequestQueueProcessor;

// A processor group and the client that feeds it, with the housekeeping thread of the client.
class ProcessorClient {
public:
    ProcessorClient(std::string name, SenderQueueSelector& selector,
                    const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                    fundamentals::Optional<std::string> userAgent, unsigned long processorCount,
                    fundamentals::Optional<BytesPerSecond> bandwidthLimit, const fundamentals::PauseSignal& pause,
                    fundamentals::Optional<std::string> eTagsDbSuffix);
    ~ProcessorClient();

    // The references are valid only as long as this group lives.
    RequestQueueProcessor& processor() { return *m_processor; }
    const RequestQueueProcessor& processor() const { return *m_processor; }
    HttpClient& client() { return *m_client; }

private:
    // The declaration order matters: members are destroyed in reverse, so the housekeeping thread
    // goes before the client it calls.
    std::unique_ptr<RequestQueueProcessor> m_processor;
    std::unique_ptr<HttpClient> m_client;
    std::unique_ptr<HousekeepingThread> m_housekeeping;
};

// Two processor groups: one for game downloads, one for every other request.
class ThreadedHttpClient : public QObject, public SenderQueueSelector {
    Q_OBJECT

public:
    ThreadedHttpClient(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                       const fundamentals::Optional<std::string>& userAgent, unsigned long gameDownloadProcessorCount,
                       fundamentals::Optional<BytesPerSecond> bandwidthLimit, const fundamentals::PauseSignal& pause,
                       const fundamentals::Optional<std::string>& eTagsDbSuffix, unsigned long normalProcessorCount);
    ~ThreadedHttpClient() override;

    bool isActive(HttpRequest::Type type) const override;
    fundamentals::ConcurrentQueue<RequestContext>& selectQueue(HttpRequest::Type type) override;
    RequestSender& selectSender(HttpRequest::Type type) override;

    unsigned long normalProcessorCount() const;
    unsigned long gameDownloadProcessorCount() const;
    void changeGameDownloadProcessorCount(unsigned long count);
    void changeNormalProcessorCount(unsigned long count);
    void changeBandwidthLimit(const fundamentals::Optional<BytesPerSecond>& limit);
    bool isBandwidthLimitActive() const;
    void enableDownloadSpeedCalculations();
    void disableDownloadSpeedCalculations();

signals:
    // Passed on from the download group only; the normal group's speeds go no further than the
    // log.
    void speedUpdated(const tolvan::http::BytesPerSecond& speed) const;
    // Passed on from either group.
    void receivedNotAcceptableResponse();

private:
    ProcessorClient& downloadGroup();

    // Null when the download processor count was 0 at construction, and never created later.
    std::unique_ptr<ProcessorClient> m_gameDownload;
    // Set by every construction and used without a null check.
    std::unique_ptr<ProcessorClient> m_normal;
    // Null unless the HTTP traffic log channel was enabled at construction.
    std::unique_ptr<ConfigurableSpeedCalculator> m_normalAverage;
};

}  // namespace tolvan::http::internals
