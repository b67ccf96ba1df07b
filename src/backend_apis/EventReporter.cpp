#include "backend_apis/EventReporter.h"

#include "backend_apis/BackendEndpoint.h"
#include "fundamentals/Constants.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SingletonInstance.h"
#include "http/FailureAtStop.h"
#include "http/HttpRequest.h"
#include "http/LogChannels.h"
#include "http/RequestSender.h"
#include "http/ResponseListener.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <memory>

namespace tolvan::backend_apis {

using fundamentals::ProductId;
using service_library::Logger;

namespace {

// Writes how one report ended.
class EventReportListener : public http::ResponseListener {
public:
    EventReportListener(http::RequestSender& sender, ProductId productId, std::uint64_t userId, std::string eventName)
        : m_sender(sender), m_productId(std::move(productId)), m_userId(userId), m_eventName(std::move(eventName))
    {
    }

    void onResponse(const http::HttpRequest&, const http::HttpResponse& response) override
    {
        if (response.isSuccess()) {
            Logger::ChannelInfo(http::httpTrafficChannel,
                                "Successfully reported event '{}' for product '{}' for user '{}'.", m_eventName,
                                m_productId, m_userId);
            return;
        }
        Logger::Error("Failed reporting event '{}' for product '{}' for user '{}' with HTTP code '{}'", m_eventName,
                      m_productId, m_userId, http_request::statusText(response));
    }

    void onError(const http::HttpRequest&, const ErrorType& error,
                 const fundamentals::Optional<http::HttpResponse>&) override
    {
        // A report the client's stop refused or cut (an install's pause or abort at the stop sends
        // one) is no failure of the service's.
        http::logFailureUnlessTheStop(m_sender, fmt::format("error {}", static_cast<std::int32_t>(error)),
                                      fmt::format("Failed reporting event '{}' for product '{}' for user '{}'",
                                                  m_eventName, m_productId, m_userId),
                                      fmt::format("The event '{}' for product '{}' for user '{}' is not reported",
                                                  m_eventName, m_productId, m_userId));
    }

private:
    // The sender the report went through; it outlives the outcomes it reports.
    http::RequestSender& m_sender;
    const ProductId m_productId;
    const std::uint64_t m_userId;
    const std::string m_eventName;
};

}  // namespace

void EventReporter::initialize(http::RequestSender& sender)
{
    const std::lock_guard lock(m_mutex);
    m_sender = &sender;
}

void EventReporter::shutdown()
{
    const std::lock_guard lock(m_mutex);
    m_sender = nullptr;
}

void EventReporter::productInstallStarted(const ProductId& productId, std::uint64_t userId)
{
    sendEvent(productId, userId, "install_started");
}

void EventReporter::productInstallDownloadFinished(const ProductId& productId, std::uint64_t userId)
{
    sendEvent(productId, userId, "install_download_ended");
}

void EventReporter::productInstallFinished(const ProductId& productId, std::uint64_t userId)
{
    sendEvent(productId, userId, "install_ended");
}

void EventReporter::productInstallAborted(const ProductId& productId, std::uint64_t userId)
{
    sendEvent(productId, userId, "install_aborted");
}

void EventReporter::productInstallFailed(const ProductId& productId, std::uint64_t userId)
{
    sendEvent(productId, userId, "install_failed");
}

void EventReporter::productInstallPaused(const ProductId& productId, std::uint64_t userId)
{
    sendEvent(productId, userId, "install_paused");
}

void EventReporter::productInstallResumed(const ProductId& productId, std::uint64_t userId)
{
    sendEvent(productId, userId, "install_resumed");
}

void EventReporter::sendEvent(const ProductId& productId, std::uint64_t userId, const std::string& eventName)
{
    const std::lock_guard lock(m_mutex);
    if (m_sender == nullptr) {
        Logger::Warning("Cannot report event '{}' for product '{}' for user '{}': event reporter is not initialized.",
                        eventName, productId, userId);
        return;
    }
    try {
        http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication,
                                  http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
        request.method = http::HttpMethod::Post;
        request.version = http::HttpVersion::Http1_1;
        request.endpoint =
            http_request::backendEndpoint(preferences::ConfigurationProvider::instance().problemReportsHost(false));
        request.path = "event/";
        request.timeout = std::chrono::seconds(10);
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // The whole report is the name of the only query parameter, which has no value.
        request.query.emplace(fmt::format("{},{},{},{}", milliseconds, userId, eventName, productId.str()), "");
        m_sender->sendRequest(request, std::make_shared<EventReportListener>(*m_sender, productId, userId, eventName));
    } catch (const std::exception& error) {
        Logger::Error("Failed reporting event '{}' for product '{}' for user '{}': {}", eventName, productId, userId,
                      error.what());
    }
}

bool shouldReportEventsForProduct(const ProductId& productId)
{
    return productId.str() == fundamentals::constants::dravoId.str();
}

}  // namespace tolvan::backend_apis

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::backend_apis::EventReporter, std::mutex>;
