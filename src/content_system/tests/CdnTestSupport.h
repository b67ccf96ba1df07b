#pragma once

#include "http/PlatformSetup.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "http/internals/AuthenticatedHttpClient.h"
#include "preferences/ConfigurationProvider.h"

#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LocalCdn.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "test_support/TestBuild.h"
#include "test_support/TestBuildGeneration1.h"

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvan::content_system::testing_support {

inline constexpr const char* cdnTestAccessToken = "cdn-test-access-token";

// Signed in once with a fixed access token; never refreshes.
using CdnTestAuthListener = test_support::SilentAuthenticationListener;

// The client's own authenticated HTTP client, signed in, over real TLS to the local CDN. Requests
// for the configured content-system host go to the local content service instead, as the
// environment's endpoint override does in a configured installation.
class CdnTestSender : public http::RequestSender {
public:
    // `downloadWorkers`: the game-download processors, so the connections a download may hold.
    explicit CdnTestSender(test_support::LocalCdn& cdn, unsigned long downloadWorkers = 4)
        : CdnTestSender(cdn.contentService().port(), downloadWorkers)
    {
    }
    // For a program of its own that reaches the content service of a CDN in another process.
    explicit CdnTestSender(std::uint16_t contentServicePort, unsigned long downloadWorkers = 4)
        : m_contentServicePort(contentServicePort),
          m_client("cdn-test-client", "cdn-test-secret", fundamentals::stdChronoClock, std::string("TolvanTest/1.0"),
                   downloadWorkers, fundamentals::nullOpt, fundamentals::PauseSignal::nonPauseable_,
                   fundamentals::nullOpt, 4, std::make_shared<CdnTestAuthListener>(),
                   [](http::RequestSender&, const std::string&, const std::string_view&, const std::string_view&,
                      const fundamentals::Optional<std::string>&) { return http::AuthenticationTokens(); })
    {
        http::loadSslCertificates(file_system::Path(test_support::HttpsStandIn::caCertificateFile()));
        m_client.setAsAuthenticated(http::AuthenticationTokens(cdnTestAccessToken, "cdn-test-refresh", 7,
                                                               std::chrono::hours(1), fundamentals::nullOpt,
                                                               http::AuthenticationTokens::Status::Success));
    }

    void sendRequest(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override
    {
        redirect(request);
        m_client.sendRequest(request, std::move(listener));
    }
    void sendRequestAfter(const std::chrono::milliseconds& delay, http::HttpRequest& request,
                          std::shared_ptr<http::ResponseListener> listener) override
    {
        redirect(request);
        m_client.sendRequestAfter(delay, request, std::move(listener));
    }
    void sendRequestAt(const std::chrono::steady_clock::time_point& when, http::HttpRequest& request,
                       std::shared_ptr<http::ResponseListener> listener) override
    {
        redirect(request);
        m_client.sendRequestAt(when, request, std::move(listener));
    }
    void abortAllRequests() override { m_client.abortAllRequests(); }
    bool hasAbortedAllRequests() const override { return m_client.hasAbortedAllRequests(); }
    void addExtraHeadersProvider(http::ExtraHeadersProvider provider) override
    {
        m_client.addExtraHeadersProvider(provider);
    }

private:
    // The store's product service is on the content service too.
    void redirect(http::HttpRequest& request)
    {
        const auto& configuration = preferences::ConfigurationProvider::instance();
        for (std::string host : {configuration.contentSystemHost(false), configuration.qovApiHost(false)}) {
            if (const auto colon = host.rfind(':'); colon != std::string::npos) {
                host.resize(colon);
            }
            if (request.endpoint.host == host) {
                request.endpoint.host = "127.0.0.1";
                request.endpoint.port = m_contentServicePort;
                return;
            }
        }
    }

    std::uint16_t m_contentServicePort;
    http::internals::AuthenticatedHttpClient m_client;
};

// Holds the plain sender, so that it is built before the authenticated sender that uses it.
struct CdnTestSenderHolder {
    explicit CdnTestSenderHolder(test_support::LocalCdn& cdn, unsigned long downloadWorkers = 4)
        : cdnSender(cdn, downloadWorkers)
    {
    }
    CdnTestSender cdnSender;
};

// The client's signed-in sender (user 7, the fixed access token) over the local CDN's content
// service; `cdnSender` is the same connection without the signed-in user. `downloadWorkers` as
// CdnTestSender's.
class SignedInCdnSender : private CdnTestSenderHolder, public test_support::PlainAuthenticatedSender {
public:
    explicit SignedInCdnSender(test_support::LocalCdn& cdn, unsigned long downloadWorkers = 4)
        : CdnTestSenderHolder(cdn, downloadWorkers),
          PlainAuthenticatedSender(cdnSender, SignedIn{7, cdnTestAccessToken})
    {
    }

    using CdnTestSenderHolder::cdnSender;
};

// One GET of the URL through the sender, without retries: the status (0 without answer) and body.
inline std::pair<int, std::string> fetchOnce(http::RequestSender& sender, const std::string& url,
                                             http::HttpRequest::Type type = http::HttpRequest::Type::GameDownload)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication, type,
                              http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    const http::ExplodedUrl exploded = http::explodeUrl(url);
    request.endpoint = exploded.endpoint;
    request.path = exploded.path;
    request.query = exploded.query;
    http::HttpResponse response;
    http::synchronous_request::makeRequest(sender, request, response, http::synchronous_request::RetryPolicy::OnlyOnce,
                                           fundamentals::AbortSignal::nonAbortable_, fundamentals::stdChronoClock);
    return {response.statusCode ? static_cast<int>(*response.statusCode) : 0, response.content.toStdString()};
}

// Serves the product's builds list naming the one generation-2 build whose repository manifest lies
// at `manifestPath` on the first CDN, and secure links to the product's store there; while
// `failing` says so, the builds list is answered 500.
inline void serveOneGeneration2Build(test_support::LocalCdn& cdn, const std::string& productId, std::uint64_t buildId,
                                     const std::string& manifestPath, std::function<bool()> failing = {})
{
    const std::string item = fmt::format(R"({{"product_id": "{}", "build_id": {}, "generation": 2, )"
                                         R"("version_name": "v{}", "public": true, "tags": [], "urls": [{}]}})",
                                         productId, buildId, buildId, cdn.cdnEntryJson(0, manifestPath, 1, 3));
    const std::string answer = test_support::TestBuildGeneration1::buildsListJson({item});
    cdn.contentService().on("/products/" + productId + "/os/osx/builds",
                            [answer, failing](const test_support::RecordedRequest&) {
                                return failing && failing() ? test_support::ScriptedResponse::json(500, "{}")
                                                            : test_support::ScriptedResponse::json(200, answer);
                            });
    const std::string urls = cdn.cdnEntryJson(0, test_support::testStoreRoot(productId), 1, 50);
    cdn.contentService().on("/products/" + productId + "/secure_link", [urls](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(200, "{\"urls\": [" + urls + "]}");
    });
}

}  // namespace tolvan::content_system::testing_support
