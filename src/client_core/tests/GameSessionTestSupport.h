#pragma once

#include "content_system/tests/CdnTestSupport.h"
#include "http/RequestSender.h"
#include "test_support/PlainAuthenticatedSender.h"

#include <cstdint>
#include <memory>
#include <string>

// A signed-in sender whose every request goes to one local stand-in, whatever service it names:
// the play-time uploads reach the test's server. Shared with the session driver program.
namespace TolvanClient::session_test {

inline constexpr std::uint64_t sessionTestUserId = 7;

class StandInRedirectingSender : public tolvan::http::RequestSender {
public:
    explicit StandInRedirectingSender(std::uint16_t port) : m_port(port), m_sender(port) {}

    void sendRequest(tolvan::http::HttpRequest& request,
                     std::shared_ptr<tolvan::http::ResponseListener> listener) override
    {
        redirect(request);
        m_sender.sendRequest(request, std::move(listener));
    }
    void sendRequestAfter(const std::chrono::milliseconds& delay, tolvan::http::HttpRequest& request,
                          std::shared_ptr<tolvan::http::ResponseListener> listener) override
    {
        redirect(request);
        m_sender.sendRequestAfter(delay, request, std::move(listener));
    }
    void sendRequestAt(const std::chrono::steady_clock::time_point& when, tolvan::http::HttpRequest& request,
                       std::shared_ptr<tolvan::http::ResponseListener> listener) override
    {
        redirect(request);
        m_sender.sendRequestAt(when, request, std::move(listener));
    }
    void abortAllRequests() override { m_sender.abortAllRequests(); }
    bool hasAbortedAllRequests() const override { return m_sender.hasAbortedAllRequests(); }
    void addExtraHeadersProvider(tolvan::http::ExtraHeadersProvider provider) override
    {
        m_sender.addExtraHeadersProvider(std::move(provider));
    }

private:
    void redirect(tolvan::http::HttpRequest& request) const
    {
        request.endpoint.host = "127.0.0.1";
        request.endpoint.port = m_port;
    }

    std::uint16_t m_port;
    tolvan::content_system::testing_support::CdnTestSender m_sender;
};

// Holds the redirecting sender, so that it is built before the signed-in sender that uses it.
struct StandInSenderHolder {
    explicit StandInSenderHolder(std::uint16_t port) : redirecting(port) {}
    StandInRedirectingSender redirecting;
};

class SignedInStandInSender : private StandInSenderHolder, public tolvan::test_support::PlainAuthenticatedSender {
public:
    explicit SignedInStandInSender(std::uint16_t port)
        : StandInSenderHolder(port),
          PlainAuthenticatedSender(
              redirecting, SignedIn{sessionTestUserId, tolvan::content_system::testing_support::cdnTestAccessToken})
    {
    }
};

// The path of the store's play-time upload of a product for the test user.
inline std::string sessionsPath(const std::string& productId)
{
    return "/games/" + productId + "/users/" + std::to_string(sessionTestUserId) + "/sessions";
}

}  // namespace TolvanClient::session_test
