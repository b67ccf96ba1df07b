#pragma once

#include "fundamentals/Optional.h"
#include "http/RequestSender.h"
#include "http/TokenState.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tolvan::http {
class HttpRequest;
}

namespace tolvan::fuzzing {

// One answer of the backend or a CDN as the fuzz input gives it.
struct MemoryAnswer {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
};

// A signed-in sender that answers every request at once, on the caller's thread, with what the
// route gives for it; no answer is a failed connection. The readers above it see the same
// listener calls as from the client's HTTP layer, without sockets, so that one input runs in
// microseconds.
class MemorySender : public http::AuthenticatedRequestSender {
public:
    using Route = std::function<fundamentals::Optional<MemoryAnswer>(const http::HttpRequest& request)>;

    explicit MemorySender(Route route);
    ~MemorySender() override;

    void sendRequest(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override;
    void sendRequestAfter(const std::chrono::milliseconds& delay, http::HttpRequest& request,
                          std::shared_ptr<http::ResponseListener> listener) override;
    void sendRequestAt(const std::chrono::steady_clock::time_point& when, http::HttpRequest& request,
                       std::shared_ptr<http::ResponseListener> listener) override;
    void abortAllRequests() override {}
    bool hasAbortedAllRequests() const override { return false; }
    void addExtraHeadersProvider(http::ExtraHeadersProvider) override {}
    bool isSignedIn() const override { return true; }
    bool isAccessTokenValid() const override { return true; }
    std::string refreshToken() const override { return m_refreshToken; }
    std::string accessToken() const override { return m_accessToken; }
    http::TokenState accessTokenState() const override { return m_tokenState; }
    std::uint64_t userId() const override { return 48127; }
    fundamentals::Optional<std::string> sessionId() const override { return m_sessionId; }

    // The requests answered so far.
    std::size_t requests() const { return m_requests; }

private:
    Route m_route;
    std::size_t m_requests = 0;
    std::string m_refreshToken = "fuzz-refresh-token";
    std::string m_accessToken = "fuzz-access-token";
    http::TokenState m_tokenState = http::TokenState::Valid;
    fundamentals::Optional<std::string> m_sessionId;
};

// The path of the request, then "?" and its query when it has one.
std::string requestTarget(const http::HttpRequest& request);

}  // namespace tolvan::fuzzing
