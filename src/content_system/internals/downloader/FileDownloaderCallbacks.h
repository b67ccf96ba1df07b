#pragma once

#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/downloader/FileDownloader.h"
#include "content_system/internals/downloader/RequestFlowControl.h"
#include "error_handling/TracedError.h"
#include "http/HttpRequest.h"
#include "http/ResponseListener.h"

#include <Poco/AutoPtr.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

// The notifications through which HTTP threads and other workers hand work to the downloader's
// thread. Included only by the downloader's own source files.
namespace tolvan::content_system::internals {

// Posted by listeners on HTTP threads; run on the downloader's thread.
class FileDownloader::DownloadCallback : public Poco::Notification {
public:
    using Action = std::function<void(FileDownloader&)>;

    DownloadCallback(http::HttpRequest request, Action action)
        : m_request(std::move(request)), m_action(std::move(action))
    {
    }

    const http::HttpRequest& request() const { return m_request; }
    void run(FileDownloader& downloader) const
    {
        if (m_action) {
            m_action(downloader);
        }
    }

private:
    http::HttpRequest m_request;
    Action m_action;
};

class FileDownloader::AuxiliaryCallback : public Poco::Notification {
public:
    using Action = std::function<void(FileDownloader&)>;

    explicit AuxiliaryCallback(Action action) : m_action(std::move(action)) {}
    void run(FileDownloader& downloader) const { m_action(downloader); }

private:
    Action m_action;
};

// Posted by an executor's worker when a producer's result is ready: it only wakes the loop, whose
// next pass runs the consumer, instead of the loop polling the executors on a fixed period.
class FileDownloaderProducerFinished : public Poco::Notification {};

// Only posts: it holds nothing of the downloader but the shared queue and stop flag, so it stays
// valid after the downloader is gone.
class FileDownloader::FileDownloaderListener : public http::ResponseListener {
public:
    FileDownloaderListener(fundamentals::ProductId productId, std::string filePath, std::uint64_t downloadInProgressId,
                           downloader::PermanentDownloadFailureType failureType, std::string lastUrl,
                           RequestFlowControl::StopFlag stopFlag, RequestFlowControl::CallbackQueue callbacks,
                           CdnMetrics& metrics)
        : m_productId(std::move(productId)), m_filePath(std::move(filePath)),
          m_downloadInProgressId(downloadInProgressId), m_failureType(failureType), m_lastUrl(std::move(lastUrl)),
          m_stopFlag(std::move(stopFlag)), m_callbacks(std::move(callbacks)), m_metrics(metrics)
    {
    }

    void onResponse(const http::HttpRequest& request, const http::HttpResponse& response) override
    {
        if (m_stopFlag->load()) {
            post(request, {});
            return;
        }
        const std::uint64_t id = m_downloadInProgressId;
        CdnMetrics& metrics = m_metrics;
        post(request, [request, response, id, &metrics](FileDownloader& downloader) {
            if (request.currentState()->isAborted()) {
                return;
            }
            downloader.downloadInProgressResponse(id, request, response, metrics);
        });
    }

    void onError(const http::HttpRequest& request, const ErrorType& error,
                 const fundamentals::Optional<http::HttpResponse>& response) override
    {
        if (m_stopFlag->load()) {
            post(request, {});
            return;
        }
        CdnMetrics& metrics = m_metrics;
        post(request, [request, error, response = response ? *response : http::HttpResponse(),
                       id = m_downloadInProgressId, productId = m_productId, filePath = m_filePath,
                       failureType = m_failureType, lastUrl = m_lastUrl, &metrics](FileDownloader& downloader) {
            if (request.currentState()->isAborted()) {
                return;
            }
            downloader.handleResponseError(id, request, productId, filePath, failureType, lastUrl, error, response,
                                           metrics);
        });
    }

private:
    void post(const http::HttpRequest& request, DownloadCallback::Action action)
    {
        m_callbacks->enqueueNotification(
            Poco::AutoPtr<Poco::Notification>(new DownloadCallback(request, std::move(action))));
    }

    fundamentals::ProductId m_productId;
    std::string m_filePath;
    std::uint64_t m_downloadInProgressId;
    downloader::PermanentDownloadFailureType m_failureType;
    std::string m_lastUrl;
    RequestFlowControl::StopFlag m_stopFlag;
    RequestFlowControl::CallbackQueue m_callbacks;
    CdnMetrics& m_metrics;
};

// The next download callback, waiting at most `wait` (100 ms unless said otherwise). A finished
// producer ends the wait without a callback.
inline Poco::AutoPtr<FileDownloader::DownloadCallback>
dequeueDownloadCallback(Poco::NotificationQueue& queue, std::chrono::milliseconds wait = FileDownloader::callbackWait)
{
    Poco::AutoPtr<Poco::Notification> notification(wait.count() > 0
                                                       ? queue.waitDequeueNotification(static_cast<long>(wait.count()))
                                                       : queue.dequeueNotification());
    // Without a wait, a wake-up is passed over for the callback behind it.
    while (wait.count() <= 0 && !notification.isNull() &&
           dynamic_cast<FileDownloaderProducerFinished*>(notification.get()) != nullptr) {
        notification = queue.dequeueNotification();
    }
    if (notification.isNull() || dynamic_cast<FileDownloaderProducerFinished*>(notification.get()) != nullptr) {
        return {};
    }
    auto* callback = dynamic_cast<FileDownloader::DownloadCallback*>(notification.get());
    if (callback == nullptr) {
        throw error_handling::TracedError("Improper event on FileDownloader queue");
    }
    return Poco::AutoPtr<FileDownloader::DownloadCallback>(callback, true);
}

}  // namespace tolvan::content_system::internals
