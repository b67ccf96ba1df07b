#pragma once

// Header only: the test executables that include it link the HTTP layer.

#include "fundamentals/Optional.h"
#include "http/RequestSender.h"
#include "http/TokenState.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tolvan::test_support {

// An authenticated sender with nobody signed in: it hands every request to a real sender (such
// as a group of a threaded client), so requests reach a stand-in without a bearer token.
class PlainAuthenticatedSender : public http::AuthenticatedRequestSender {
public:
    explicit PlainAuthenticatedSender(http::RequestSender& sender) : m_sender(sender) {}

    void sendRequest(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override
    {
        m_sender.sendRequest(request, std::move(listener));
    }
    void sendRequestAfter(const std::chrono::milliseconds& delay, http::HttpRequest& request,
                          std::shared_ptr<http::ResponseListener> listener) override
    {
        m_sender.sendRequestAfter(delay, request, std::move(listener));
    }
    void sendRequestAt(const std::chrono::steady_clock::time_point& when, http::HttpRequest& request,
                       std::shared_ptr<http::ResponseListener> listener) override
    {
        m_sender.sendRequestAt(when, request, std::move(listener));
    }
    void abortAllRequests() override { m_sender.abortAllRequests(); }
    void addExtraHeadersProvider(http::ExtraHeadersProvider provider) override
    {
        m_sender.addExtraHeadersProvider(std::move(provider));
    }
    bool isSignedIn() const override { return false; }
    bool isAccessTokenValid() const override { return false; }
    const std::string& refreshToken() const override { return m_empty; }
    const std::string& accessToken() const override { return m_empty; }
    const http::TokenState& accessTokenState() const override { return m_state; }
    std::uint64_t userId() const override { return 0; }
    const fundamentals::Optional<std::string>& sessionId() const override { return m_sessionId; }

private:
    http::RequestSender& m_sender;
    std::string m_empty;
    http::TokenState m_state = http::TokenState::NotAvailable;
    fundamentals::Optional<std::string> m_sessionId;
};

}  // namespace tolvan::test_support
