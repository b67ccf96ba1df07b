#pragma once

#include "http/PlatformSetup.h"
#include "http/RequestSender.h"
#include "http/ResponseListener.h"

#include "file_system/Path.h"
#include "test_support/HttpsStandIn.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::http::testing_support {

// The clients of these tests trust only the stand-in's authority.
inline void trustStandIn()
{
    loadSslCertificates(file_system::Path(test_support::HttpsStandIn::caCertificateFile()));
}

// One outcome a listener was told.
struct ListenerOutcome {
    HttpRequest request;
    std::optional<ResponseListener::ErrorType> error;
    fundamentals::Optional<HttpResponse> response;
    std::thread::id thread;
};

// Records what it is told and lets a test wait for it.
class RecordingListener : public ResponseListener {
public:
    void onStarted(const HttpRequest&) override
    {
        const std::lock_guard guard(m_mutex);
        ++m_started;
    }
    void onResponse(const HttpRequest& request, const HttpResponse& response) override
    {
        record({request, std::nullopt, response, std::this_thread::get_id()});
    }
    void onError(const HttpRequest& request, const ErrorType& error,
                 const fundamentals::Optional<HttpResponse>& response) override
    {
        record({request, error, response, std::this_thread::get_id()});
    }

    // The first outcome; a test failure and an empty result after the time-out.
    std::optional<ListenerOutcome> waitForOutcome(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [this] { return !m_outcomes.empty(); })) {
            return std::nullopt;
        }
        return m_outcomes.front();
    }
    std::size_t outcomeCount() const
    {
        const std::lock_guard guard(m_mutex);
        return m_outcomes.size();
    }
    int started() const
    {
        const std::lock_guard guard(m_mutex);
        return m_started;
    }

private:
    // Notifies under the lock: a waiter that sees the outcome may destroy this listener at once.
    void record(ListenerOutcome outcome)
    {
        const std::lock_guard guard(m_mutex);
        m_outcomes.push_back(std::move(outcome));
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ListenerOutcome> m_outcomes;
    int m_started = 0;
};

// A request for the stand-in: Get on its https endpoint.
inline HttpRequest standInRequest(const test_support::HttpsStandIn& standIn, const std::string& path,
                                  HttpRequest::Type type = HttpRequest::Type::Normal)
{
    HttpRequest request(HttpRequest::AuthenticationMethod::NoAuthentication, type, HttpRequest::Priority::Medium);
    request.method = HttpMethod::Get;
    const std::string host = standIn.host();
    request.endpoint = ServiceEndpoint{Scheme::Https, host.substr(0, host.rfind(':')), standIn.port()};
    request.path = QString::fromStdString(path);
    return request;
}

}  // namespace tolvan::http::testing_support
