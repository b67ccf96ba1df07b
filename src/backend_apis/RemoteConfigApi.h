#pragma once

#include "fundamentals/OperatingSystem.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "http/ResponseFetcher.h"

#include <memory>
#include <string>
#include <utility>

namespace tolvan::communication {
struct ClientRemoteConfiguration;
}

namespace tolvan::product_management {
class ProductConfiguration;
}

namespace tolvan::backend_apis {

namespace http_request {

// The remote configuration document of the client, or with a client id that of one product:
// no bearer token, a 20 s time-out and the client's major.minor.patch as "component_version".
http::HttpRequest createRemoteConfigRequest(const fundamentals::Optional<std::string>& clientId);

}  // namespace http_request

// The Windows and the macOS configuration of one product.
using ProductConfigurationPair =
    std::pair<product_management::ProductConfiguration, product_management::ProductConfiguration>;

// One product's configuration request, sent at construction so that its answer is on the way
// while the caller does other work; fetchConfiguration given it for the same product and client id
// takes that answer as its first attempt. Logs nothing; never taken, it is aborted when it goes.
class ProductConfigurationRequestAhead {
public:
    ProductConfigurationRequestAhead(http::AuthenticatedRequestSender& sender, fundamentals::ProductId productId,
                                     std::string clientId);
    ProductConfigurationRequestAhead(const ProductConfigurationRequestAhead&) = delete;
    ProductConfigurationRequestAhead& operator=(const ProductConfigurationRequestAhead&) = delete;
    ~ProductConfigurationRequestAhead();

    const fundamentals::ProductId& productId() const { return m_productId; }
    const std::string& clientId() const { return m_clientId; }
    http::synchronous_request::RequestSentAhead& sent() { return *m_sent; }

private:
    fundamentals::ProductId m_productId;
    std::string m_clientId;
    std::unique_ptr<http::synchronous_request::RequestSentAhead> m_sent;
};

// Fetches and reads the remote configuration documents: the client's, which tunes the client as a
// whole, and one product's per-platform configuration. Blocking; made on worker threads.
class RemoteConfigApi : public http::ResponseFetcher {
public:
    RemoteConfigApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender);
    ~RemoteConfigApi() override;

    // Empty when the service had no usable document (each cause logged); only a request that
    // failed outright throws the fetcher's error.
    fundamentals::Optional<communication::ClientRemoteConfiguration> fetchClientRemoteConfig();

    // Two empty configurations for a 404 or an abort before the request; throws for an empty
    // client id (before any request), a failed request, an empty or unreadable document and a
    // document that lacks a platform. The secret is not sent.
    ProductConfigurationPair fetchConfiguration(const fundamentals::ProductId& productId, const std::string& clientId,
                                                const std::string& clientSecret);
    // The half of the pair for a Windows or a macOS version; std::logic_error for any other value.
    // A request sent ahead for this product and client id, not taken yet, is the first attempt.
    product_management::ProductConfiguration fetchConfiguration(const fundamentals::ProductId& productId,
                                                                const std::string& clientId,
                                                                const std::string& clientSecret,
                                                                fundamentals::platform::OperatingSystem system,
                                                                ProductConfigurationRequestAhead* ahead = nullptr);

private:
    ProductConfigurationPair fetchBoth(const fundamentals::ProductId& productId, const std::string& clientId,
                                       ProductConfigurationRequestAhead* ahead);
};

}  // namespace tolvan::backend_apis
