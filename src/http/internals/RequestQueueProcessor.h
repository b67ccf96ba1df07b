/*
 * Connects code that queues request contexts with code that sends them, using Qt signals in
 * between. Producers push into the queue exposed by requestQueue(), performRequest hands out a
 * context together with a network access manager, onReplyReady takes the reply, and finishedReply
 * announces the context afterwards. The enabled flag, the bandwidth limit and the speed
 * measurement can be changed during the object's life.
 */
#pragma once

#include "fundamentals/ConcurrentQueue.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/QtPointers.h"
#include "fundamentals/SimpleClock.h"
#include "http/BytesPerSecond.h"
#include "http/internals/RequestContext.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace tolvan::http::internals {

class ByteSpeedCalculator;
class LimitedDownloader;

// One queue of request contexts and the worker threads that perform them, one request per worker
// at a time, each worker with its own network access manager; replies are read on the worker in a
// nested event loop through the bandwidth limiter.
class RequestQueueProcessor : public QObject {
    Q_OBJECT

public:
    RequestQueueProcessor(std::string name, unsigned long processorCount, const fundamentals::PauseSignal& pause,
                          fundamentals::Optional<BytesPerSecond> bandwidthLimit,
                          const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                          std::chrono::milliseconds popTimeOut, std::chrono::milliseconds pauseCheckInterval);
    // Must be defined where ByteSpeedCalculator and LimitedDownloader are complete types, because
    // the unique_ptr members delete them.
    ~RequestQueueProcessor() override;

    void enableProcessingRequests(unsigned long count);
    void disableProcessingRequests();
    bool isProcessingRequestsEnabled() const { return m_enabled.load(); }
    fundamentals::ConcurrentQueue<RequestContext>& requestQueue() { return m_queue; }
    unsigned long processorCount() const;

    void changeBandwidthLimit(const fundamentals::Optional<BytesPerSecond>& limit);
    bool isBandwidthLimitActive() const;
    void enableSpeedCalculations();
    void disableSpeedCalculations();
    void resetSpeedCalculations();

    const std::string& name() const { return m_name; }

    // The reply arrives as a reference to its owning pointer, so ownership can be taken over here,
    // while the context is this call's own object.
    void onReplyReady(fundamentals::UniqueQtPtr<QNetworkReply>& reply, RequestContext context,
                      const fundamentals::Optional<std::string>& eTagsDbSuffix);

signals:
    // Qt compares signal argument types by their text in string-based connections, hence the full
    // namespaces.
    void performRequest(const tolvan::http::internals::RequestContext& context,
                        tolvan::fundamentals::SharedQtPtr<QNetworkAccessManager> manager);
    void finishedReply(const tolvan::http::internals::RequestContext& context);
    void speedUpdated(const tolvan::http::BytesPerSecond& speed) const;

private:
    void stopWorkers();
    void workerLoop();
    // `collected` is the start of the body, taken while it arrived.
    void readFinishedReply(QNetworkReply& reply, QByteArray collected, RequestContext& context,
                           const fundamentals::Optional<std::string>& eTagsDbSuffix);
    void applyETagCache(RequestContext& context, const std::string& eTagsDbSuffix);
    static void storeETag(const RequestContext& context, const etags_caching::ETag& eTag, const std::string& owner,
                          const std::string& eTagsDbSuffix);

    std::string m_name;
    // Held by reference, like the clock below, so both must outlive this object.
    const fundamentals::PauseSignal& m_pause;
    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
    fundamentals::ConcurrentQueue<RequestContext> m_queue;
    // Atomic, so isProcessingRequestsEnabled() can read it from another thread without a lock.
    std::atomic<bool> m_enabled{true};
    mutable std::mutex m_workersMutex;
    // Destroying a std::thread that is still joinable terminates the program, so workers must be
    // joined before they leave this vector.
    std::vector<std::thread> m_workers;
    std::chrono::milliseconds m_popTimeOut;
    std::chrono::milliseconds m_pauseCheckInterval;
    std::mutex m_limitMutex;
    fundamentals::Optional<BytesPerSecond> m_bandwidthLimit;
    // Declared after m_workers and therefore destroyed before it, as is the downloader; a worker
    // using either must have ended by then.
    std::unique_ptr<ByteSpeedCalculator> m_speedCalculator;
    std::unique_ptr<LimitedDownloader> m_downloader;
};

}  // namespace tolvan::http::internals
