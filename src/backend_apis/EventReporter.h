#pragma once

#include "fundamentals/Singleton.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace tolvan::fundamentals {
class ProductId;
}

namespace tolvan::http {
class RequestSender;
}

namespace tolvan::backend_apis {

// Tells the backend's event collector about the installation steps of a product, one
// unauthenticated fire-and-forget request per event. Without a sender (before initialize, after
// shutdown) reports are dropped with a Warning. Thread-safe.
class EventReporter : public fundamentals::Singleton<EventReporter, std::mutex> {
public:
    void initialize(http::RequestSender& sender);
    void shutdown();

    void productInstallStarted(const fundamentals::ProductId& productId, std::uint64_t userId);
    void productInstallDownloadFinished(const fundamentals::ProductId& productId, std::uint64_t userId);
    void productInstallFinished(const fundamentals::ProductId& productId, std::uint64_t userId);
    void productInstallAborted(const fundamentals::ProductId& productId, std::uint64_t userId);
    void productInstallFailed(const fundamentals::ProductId& productId, std::uint64_t userId);
    void productInstallPaused(const fundamentals::ProductId& productId, std::uint64_t userId);
    void productInstallResumed(const fundamentals::ProductId& productId, std::uint64_t userId);

    // Hands over "event/?{milliseconds},{user},{event},{product}"; never waits for the answer and
    // never throws.
    void sendEvent(const fundamentals::ProductId& productId, std::uint64_t userId, const std::string& eventName);

private:
    std::mutex m_mutex;
    http::RequestSender* m_sender = nullptr;
};

// Whether the product's install events are reported: only the one configured product.
bool shouldReportEventsForProduct(const fundamentals::ProductId& productId);

}  // namespace tolvan::backend_apis

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::backend_apis::EventReporter, std::mutex>;
