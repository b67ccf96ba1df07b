#pragma once

// Header only: the test executables that include it link the HTTP layer.

#include "fundamentals/Optional.h"
#include "http/RequestSender.h"
#include "http/TokenState.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace tolvan::test_support {

// An authenticated sender that hands every request to a real sender (such as a group of a
// threaded client), so requests reach a stand-in without a bearer token of its own. Nobody is
// signed in, though the user id it reports can be set for code that asks for one; or it reports
// the sign-in of a wrapped sender that carries the user's token itself.
class PlainAuthenticatedSender : public http::AuthenticatedRequestSender {
public:
    struct SignedIn {
        std::uint64_t userId = 0;
        std::string accessToken;
    };

    explicit PlainAuthenticatedSender(http::RequestSender& sender, std::uint64_t userId = 0)
        : m_sender(sender), m_userId(userId)
    {
    }
    PlainAuthenticatedSender(http::RequestSender& sender, SignedIn signedIn)
        : m_sender(sender), m_userId(signedIn.userId), m_signedIn(true), m_token(std::move(signedIn.accessToken)),
          m_state(http::TokenState::Valid)
    {
    }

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
    bool hasAbortedAllRequests() const override { return m_sender.hasAbortedAllRequests(); }
    void addExtraHeadersProvider(http::ExtraHeadersProvider provider) override
    {
        m_sender.addExtraHeadersProvider(std::move(provider));
    }
    bool isSignedIn() const override { return m_signedIn; }
    bool isAccessTokenValid() const override { return m_signedIn; }
    std::string refreshToken() const override { return m_token; }
    std::string accessToken() const override { return m_token; }
    http::TokenState accessTokenState() const override { return m_state; }
    std::uint64_t userId() const override { return m_userId; }
    fundamentals::Optional<std::string> sessionId() const override { return m_sessionId; }

private:
    http::RequestSender& m_sender;
    std::uint64_t m_userId;
    bool m_signedIn = false;
    std::string m_token;
    http::TokenState m_state = http::TokenState::NotAvailable;
    fundamentals::Optional<std::string> m_sessionId;
};

}  // namespace tolvan::test_support
