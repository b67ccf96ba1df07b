#pragma once

// Header only: the test and benchmark executables that include it link the HTTP layer.

#include "http/RequestSender.h"
#include "http/TokenState.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace tolvan::test_support {

// An authenticated sender for code paths that must not reach the backend: it counts what it is
// asked to send and sends nothing.
class UnusedRequestSender : public http::AuthenticatedRequestSender {
public:
    void sendRequest(http::HttpRequest&, std::shared_ptr<http::ResponseListener>) override { ++m_requests; }
    void sendRequestAfter(const std::chrono::milliseconds&, http::HttpRequest&,
                          std::shared_ptr<http::ResponseListener>) override
    {
        ++m_requests;
    }
    void sendRequestAt(const std::chrono::steady_clock::time_point&, http::HttpRequest&,
                       std::shared_ptr<http::ResponseListener>) override
    {
        ++m_requests;
    }
    void abortAllRequests() override {}
    bool hasAbortedAllRequests() const override { return false; }
    void addExtraHeadersProvider(http::ExtraHeadersProvider) override {}
    bool isSignedIn() const override { return false; }
    bool isAccessTokenValid() const override { return false; }
    std::string refreshToken() const override { return m_empty; }
    std::string accessToken() const override { return m_empty; }
    http::TokenState accessTokenState() const override { return m_tokenState; }
    std::uint64_t userId() const override { return 0; }
    fundamentals::Optional<std::string> sessionId() const override { return m_sessionId; }

    int requests() const { return m_requests.load(); }

private:
    std::atomic<int> m_requests{0};
    std::string m_empty;
    http::TokenState m_tokenState{};
    fundamentals::Optional<std::string> m_sessionId;
};

}  // namespace tolvan::test_support
