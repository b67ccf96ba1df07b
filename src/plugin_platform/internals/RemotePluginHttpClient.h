#pragma once

#include "plugin_platform/internals/RemotePluginClientInterface.h"

#include <functional>
#include <string>
#include <vector>

namespace tolvan::http {
class HttpRequest;
class RequestSender;
}  // namespace tolvan::http

namespace tolvan::plugin_platform::internals {

class PluginArchiveVerifier;

// Where the catalogue and the releases are: the catalogue's https address, the code-hosting host
// that plug-in home pages name, and the host that serves their releases.
struct RemotePluginLocations {
    std::string availablePluginsListUrl;
    std::string webHost;
    std::string apiHost;
};

// The locations of the client's configuration.
RemotePluginLocations configuredRemotePluginLocations();

// The release location of a plug-in: its update address unchanged, else the API host's
// "repos/<path of the home page>/releases/latest" for a home page on the web host. TracedError
// "Not supported url format" for a home page elsewhere, "Not updatable plugin" without either.
std::string getPluginUpdateUrl(const external_platforms_fundamentals::PluginInfo& info,
                               const RemotePluginLocations& locations);
std::string getPluginUpdateUrl(const external_platforms_fundamentals::PluginInfo& info);

// A GET request of the address, without authentication; TracedError "Failed to parse url: {}" when
// it cannot be split, and for an address that is not https.
http::HttpRequest prepareGetRequest(const std::string& url);

// The catalogue and the releases over the client's plug-in HTTP client. Answers arrive on the
// thread on which the sender delivers; only https addresses are ever requested.
class RemotePluginHttpClient : public RemotePluginClientInterface {
public:
    // The greatest archive kept; a larger one fails as a failed request.
    static constexpr std::size_t maxArchiveSize = 256ULL * 1024 * 1024;

    // The verifier learns the keys the catalogue names for community plug-ins; both outlive the client.
    RemotePluginHttpClient(http::RequestSender& sender, RemotePluginLocations locations,
                           PluginArchiveVerifier& verifier);
    ~RemotePluginHttpClient() override;

    void processData() override;
    void getAvailablePlugins(std::unique_ptr<GetAvailablePluginsListener> listener) override;
    void getRemotePluginVersion(const std::string& url,
                                std::unique_ptr<GetRemotePluginVersionListener> listener) override;
    void getRemotePluginContent(const std::string& url,
                                std::shared_ptr<GetRemotePluginContentListener> listener) override;

    const RemotePluginLocations& locations() const { return m_locations; }

private:
    http::RequestSender& m_sender;
    RemotePluginLocations m_locations;
    PluginArchiveVerifier& m_verifier;
    std::vector<std::function<void()>> m_deferred;
};

}  // namespace tolvan::plugin_platform::internals
