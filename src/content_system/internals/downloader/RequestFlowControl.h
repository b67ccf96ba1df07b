#pragma once

#include "content_system/internals/PhysicalDownloadId.h"
#include "content_system/internals/downloader/PermanentDownloadFailureType.h"
#include "fundamentals/ProductId.h"
#include "http/HttpRequest.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Poco {
class NotificationQueue;
}
namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals
namespace tolvan::http {
class RequestSender;
class ResponseListener;
}  // namespace tolvan::http

namespace tolvan::content_system::internals {

// Bounds how many sub-chunk requests of one download are in flight. Requests wait in a queue and
// are promoted one per pass of the response loop while the outstanding list is below the limit;
// every answer comes back through one notification queue. The limit falls by one on each retry
// (to no less than 1) and rises by one on each sub-chunk received whole (to no more than 60).
//
// A waiting request is only what names it (a few hundred bytes); its HTTP request, with its
// headers, its filler and its state, is made when it is sent, so that a build of many small files,
// which queues a request of every file at the start, holds one whole request only for each of the
// few in flight.
//
// The queue, the outstanding list and the limit are used on the downloader's thread only; the
// callback queue and the stop flag are shared with the listeners, which may outlive this object.
class RequestFlowControl {
public:
    static constexpr std::uint32_t maximumLimit = 60;

    struct RequestData {
        std::uint64_t downloadInProgressId = 0;
        fundamentals::ProductId productId;
        PhysicalDownloadId physicalDownloadId;
        downloader::PermanentDownloadFailureType failureType = downloader::PermanentDownloadFailureType::None;
        std::string lastUrl;
    };

    // Makes the HTTP request of a waiting one as it is sent; none when what it names is no longer
    // in progress, which promote refuses with a TracedError (the download fails, never ends short).
    using RequestFactory = std::function<std::optional<http::HttpRequest>(const RequestData& data)>;
    using StopFlag = std::shared_ptr<std::atomic<bool>>;
    using CallbackQueue = std::shared_ptr<Poco::NotificationQueue>;
    // Makes the listener of a promoted request; it posts its outcome to the callback queue and
    // posts nothing to act on once the stop flag is set.
    using ListenerFactory = std::function<std::shared_ptr<http::ResponseListener>(
        const RequestData& data, const StopFlag& stopFlag, const CallbackQueue& callbacks)>;

    RequestFlowControl(http::RequestSender& sender, std::uint32_t limit);
    // Sets the stop flag before anything else is let go.
    ~RequestFlowControl();
    RequestFlowControl(const RequestFlowControl&) = delete;
    RequestFlowControl& operator=(const RequestFlowControl&) = delete;

    void enqueue(RequestData data);
    // Reorders the waiting requests so that those of `lanes` files at a time take turns, each
    // file's in their order, and a file whose requests are all placed gives its lane to the next
    // file in the queue. Writes into one file wait for each other in the file system; files
    // fetched side by side let the verifiers write at the same time.
    void interleaveFiles(std::size_t lanes);
    // Sends the request at the front of the queue when there is one, the window has room and the
    // download is neither aborted nor paused; true when one was sent.
    bool promote(const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause,
                 const RequestFactory& makeRequest, const ListenerFactory& makeListener);
    // True when promote would send a request now.
    bool canPromote(const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause) const;
    // Removes the first outstanding request equal to the answered one. A request that is not
    // outstanding leaves the list as it is and logs a warning.
    void removeAnswered(const http::HttpRequest& request);

    void onRetry();
    void onWholeSubChunk();

    std::uint32_t limit() const { return m_limit; }
    const std::vector<http::HttpRequest>& outstandingRequests() const { return m_outstandingRequests; }
    std::size_t queuedCount() const { return m_requestQueue.size(); }
    const CallbackQueue& callbackQueue() const { return m_callbackQueue; }
    const StopFlag& stopFlag() const { return m_stopFlag; }
    http::RequestSender& sender() const { return m_sender; }
    // Sets the stop flag: listeners from now on post callbacks without an action.
    void stop();

private:
    std::deque<RequestData> m_requestQueue;
    CallbackQueue m_callbackQueue;
    http::RequestSender& m_sender;
    StopFlag m_stopFlag;
    std::vector<http::HttpRequest> m_outstandingRequests;
    std::uint32_t m_limit;
};

}  // namespace tolvan::content_system::internals
