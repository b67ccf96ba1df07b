#include "plugin_platform/internals/RemotePluginHttpClient.h"

#include "error_handling/TracedError.h"
#include "http/HttpRequest.h"
#include "http/RequestHeaders.h"
#include "http/RequestSender.h"
#include "http/ResponseListener.h"
#include "http/ServiceEndpoint.h"
#include "plugin_platform/PluginPathHelper.h"
#include "plugin_platform/internals/PluginArchiveVerifier.h"
#include "plugin_platform/internals/PluginManifest.h"
#include "preferences/ConfigPreferences.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"
#include "json/JsonSerializer.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/URI.h>
#include <fmt/format.h>

#include <vector>

namespace tolvan::plugin_platform::internals {
namespace {

using error_handling::TracedError;
using external_platforms_fundamentals::AvailablePlugin;
using external_platforms_fundamentals::PluginSupportType;
using service_library::Logger;

using ContentListener = RemotePluginClientInterface::GetRemotePluginContentListener;
using ContentFailure = ContentListener::FailureReason;

// The marker of the release asset built for this client's platform.
const std::string remotePluginAssetPlatform = "macos";

bool remotePluginIsGood(const http::HttpResponse& response)
{
    return response.statusCode.hasValue() && static_cast<int>(*response.statusCode) == 200;
}

std::string remotePluginStatusText(const http::HttpResponse& response)
{
    return response.statusCode.hasValue() ? std::to_string(static_cast<int>(*response.statusCode)) : "none";
}

// Reads the JSON object of a good answer into `body`. A bad status or a body that is no object is
// logged with the text given for it and handed to `fail` with its reason; false then.
template <typename Fail, typename Reason>
bool remotePluginAccept(const http::HttpResponse& response, std::string_view badStatus, std::string_view badBody,
                        Poco::JSON::Object::Ptr& body, Fail&& fail, Reason requestFailed, Reason invalidResponse)
{
    if (!remotePluginIsGood(response)) {
        Logger::Warning("{}{}", badStatus, remotePluginStatusText(response));
        fail(requestFailed);
        return false;
    }
    if (!json::JsonSerializer::readFromBuffer(body, response.content.toStdString()) || body.isNull()) {
        Logger::Warning("{}", badBody);
        fail(invalidResponse);
        return false;
    }
    return true;
}

bool remotePluginIsHttps(const std::string& url)
{
    try {
        return Poco::URI(url).getScheme() == "https";
    } catch (const std::exception&) {
        return false;
    }
}

class GetAvailablePluginsListenerInternal : public http::ResponseListener {
public:
    using Listener = RemotePluginClientInterface::GetAvailablePluginsListener;

    GetAvailablePluginsListenerInternal(std::unique_ptr<Listener> listener, PluginArchiveVerifier& verifier)
        : m_listener(std::move(listener)), m_verifier(verifier)
    {
    }

    void onResponse(const http::HttpRequest& /*request*/, const http::HttpResponse& response) override
    {
        Poco::JSON::Object::Ptr body;
        if (!remotePluginAccept(
                response, "Bad response for available plugin list, error code: ",
                "Failed to deserialize available plugin list response", body,
                [this](auto reason) { m_listener->onFailure(reason); }, Listener::FailureReason::RequestFailed,
                Listener::FailureReason::InvalidResponse)) {
            return;
        }
        const auto plugins = body->getArray("plugins");
        if (plugins.isNull()) {
            Logger::Warning("Available plugin response doesn't contain 'plugins' array");
            m_listener->onFailure(Listener::FailureReason::InvalidResponse);
            return;
        }
        std::set<AvailablePlugin> result;
        for (std::size_t index = 0; index < plugins->size(); ++index) {
            const auto element = plugins->getObject(static_cast<unsigned int>(index));
            fundamentals::Optional<external_platforms_fundamentals::PluginInfo> info;
            if (!element.isNull()) {
                info = parsePluginInfo(*element);
            }
            // Platform and guid name folders of the plug-in's files: each must be one plain name.
            if (!info.hasValue() || !isPlainPluginId(info->id) || !element->has("popular") ||
                !element->get("popular").isBoolean()) {
                Logger::Warning("Available plugin list parsing failed for entry {}", index);
                continue;
            }
            const bool popular = element->getValue<bool>("popular");
            if (element->has("public_key") && element->get("public_key").isString()) {
                m_verifier.setCommunityKey(info->id, element->getValue<std::string>("public_key"));
            }
            result.insert(AvailablePlugin(
                *info, popular ? PluginSupportType::CommunityRecommended : PluginSupportType::CommunitySearchable,
                fundamentals::nullOpt));
        }
        m_listener->onSuccess(result);
    }

    void onError(const http::HttpRequest& /*request*/, const ErrorType& /*error*/,
                 const fundamentals::Optional<http::HttpResponse>& /*response*/) override
    {
        m_listener->onFailure(Listener::FailureReason::RequestFailed);
    }

private:
    std::unique_ptr<Listener> m_listener;
    PluginArchiveVerifier& m_verifier;
};

class VersionListenerInternal : public http::ResponseListener {
public:
    using Listener = RemotePluginClientInterface::GetRemotePluginVersionListener;

    explicit VersionListenerInternal(std::unique_ptr<Listener> listener) : m_listener(std::move(listener)) {}

    void onResponse(const http::HttpRequest& /*request*/, const http::HttpResponse& response) override
    {
        Poco::JSON::Object::Ptr body;
        if (!remotePluginAccept(
                response,
                "Bad response for plugin version, error code: ", "Failed to deserialize plugin version response", body,
                [this](auto reason) { m_listener->onFailure(reason); }, Listener::FailureReason::RequestFailed,
                Listener::FailureReason::InvalidResponse)) {
            return;
        }
        fundamentals::Version version(0, 0, 0, 0);
        try {
            version = external_platforms_fundamentals::parsePluginVersion(
                json::extractField<std::string, TracedError>("version name", *body, "tag_name"));
        } catch (const TracedError& error) {
            Logger::Warning("Bad response format, error: {}", error.message());
            m_listener->onFailure(Listener::FailureReason::InvalidResponse);
            return;
        }
        m_listener->onSuccess(version);
    }

    void onError(const http::HttpRequest& /*request*/, const ErrorType& /*error*/,
                 const fundamentals::Optional<http::HttpResponse>& /*response*/) override
    {
        m_listener->onFailure(Listener::FailureReason::RequestFailed);
    }

private:
    std::unique_ptr<Listener> m_listener;
};

// The download of the chosen asset, after its signature.
class PluginContentListenerIntenal : public http::ResponseListener {
public:
    explicit PluginContentListenerIntenal(std::shared_ptr<ContentListener> listener) : m_listener(std::move(listener))
    {
    }

    void onResponse(const http::HttpRequest& /*request*/, const http::HttpResponse& response) override
    {
        if (!remotePluginIsGood(response)) {
            Logger::Warning("Bad response for plugin assets, error code: {}", remotePluginStatusText(response));
            m_listener->onGetRemotePluginContentFailure(ContentFailure::RequestFailed);
            return;
        }
        if (static_cast<std::size_t>(response.content.size()) > RemotePluginHttpClient::maxArchiveSize) {
            Logger::Warning("Plugin archive of {} bytes is larger than allowed", response.content.size());
            m_listener->onGetRemotePluginContentFailure(ContentFailure::RequestFailed);
            return;
        }
        m_listener->onGetRemotePluginContentSuccess(response.content.toStdString());
    }

    void onError(const http::HttpRequest& /*request*/, const ErrorType& /*error*/,
                 const fundamentals::Optional<http::HttpResponse>& /*response*/) override
    {
        m_listener->onGetRemotePluginContentFailure(ContentFailure::RequestFailed);
    }

private:
    std::shared_ptr<ContentListener> m_listener;
};

// The detached signature of the chosen asset; the archive is requested once it is there.
class PluginSignatureListenerInternal : public http::ResponseListener {
public:
    PluginSignatureListenerInternal(std::shared_ptr<ContentListener> listener, http::RequestSender& sender,
                                    std::string archiveUrl)
        : m_listener(std::move(listener)), m_sender(sender), m_archiveUrl(std::move(archiveUrl))
    {
    }

    void onResponse(const http::HttpRequest& /*request*/, const http::HttpResponse& response) override
    {
        if (!remotePluginIsGood(response)) {
            Logger::Warning("Bad response for plugin assets, error code: {}", remotePluginStatusText(response));
            m_listener->onGetRemotePluginContentFailure(ContentFailure::RequestFailed);
            return;
        }
        m_listener->setSignature(response.content.toStdString());
        http::HttpRequest request = prepareGetRequest(m_archiveUrl);
        request.headers.insert(http::headers::acceptOctetStream);
        // A plug-in's archive is a program with its libraries, larger than any answer of a service.
        request.maximumBodyBytes = http::HttpRequest::gameDownloadBodyBound;
        m_sender.sendRequest(request, std::make_shared<PluginContentListenerIntenal>(m_listener));
    }

    void onError(const http::HttpRequest& /*request*/, const ErrorType& /*error*/,
                 const fundamentals::Optional<http::HttpResponse>& /*response*/) override
    {
        m_listener->onGetRemotePluginContentFailure(ContentFailure::RequestFailed);
    }

private:
    std::shared_ptr<ContentListener> m_listener;
    http::RequestSender& m_sender;
    std::string m_archiveUrl;
};

class AssetListListenerInternal : public http::ResponseListener {
public:
    AssetListListenerInternal(std::shared_ptr<ContentListener> listener, http::RequestSender& sender)
        : m_listener(std::move(listener)), m_sender(sender)
    {
    }

    void onResponse(const http::HttpRequest& /*request*/, const http::HttpResponse& response) override
    {
        Poco::JSON::Object::Ptr body;
        if (!remotePluginAccept(
                response,
                "Bad response for plugin assets, error code: ", "Failed to deserialize plugin assets response", body,
                [this](auto reason) { m_listener->onGetRemotePluginContentFailure(reason); },
                ContentFailure::RequestFailed, ContentFailure::InvalidResponse)) {
            return;
        }
        Poco::JSON::Array::Ptr assets;
        try {
            assets = json::extractArray<TracedError>("assets array", *body, "assets");
        } catch (const TracedError& error) {
            Logger::Warning("Couldn't extract assets array from plugin assets response. Error {}.", error.message());
        }
        if (assets.isNull() || assets->size() == 0) {
            Logger::Warning("Assets array missing or empty");
            m_listener->onGetRemotePluginContentFailure(ContentFailure::InvalidResponse);
            return;
        }
        std::vector<std::pair<std::string, std::string>> named;
        for (std::size_t index = 0; index < assets->size(); ++index) {
            try {
                const auto asset = json::extractObject<TracedError>("asset object", *assets, index);
                named.emplace_back(json::extractField<std::string, TracedError>("asset name", *asset, "name"),
                                   json::extractField<std::string, TracedError>("browser download url", *asset,
                                                                                "browser_download_url"));
            } catch (const TracedError&) {
                Logger::Warning("Failed to parse asset element {}", index);
                named.emplace_back();
            }
        }
        for (std::size_t index = 0; index < named.size(); ++index) {
            const auto& [name, url] = named[index];
            // A signature file is never the archive.
            if (name.find(remotePluginAssetPlatform) == std::string::npos || name.ends_with(".sig")) {
                continue;
            }
            std::string signatureUrl;
            for (const auto& [otherName, otherUrl] : named) {
                if (otherName == name + ".sig") {
                    signatureUrl = otherUrl;
                }
            }
            if (signatureUrl.empty()) {
                Logger::Warning("No signature asset {}.sig beside the plugin archive", name);
                m_listener->onGetRemotePluginContentFailure(ContentFailure::InvalidResponse);
                return;
            }
            if (!remotePluginIsHttps(url) || !remotePluginIsHttps(signatureUrl)) {
                Logger::Warning("Plugin asset {} is not offered over https; not requested", name);
                m_listener->onGetRemotePluginContentFailure(ContentFailure::RequestFailed);
                return;
            }
            try {
                http::HttpRequest request = prepareGetRequest(signatureUrl);
                request.headers.insert(http::headers::acceptOctetStream);
                (void)prepareGetRequest(url);
                m_sender.sendRequest(request,
                                     std::make_shared<PluginSignatureListenerInternal>(m_listener, m_sender, url));
                return;
            } catch (const TracedError&) {
                Logger::Warning("Failed to parse asset element {}", index);
            }
        }
        Logger::Warning("No assets for current platform");
        m_listener->onGetRemotePluginContentFailure(ContentFailure::NoAssetForPlatform);
    }

    void onError(const http::HttpRequest& /*request*/, const ErrorType& /*error*/,
                 const fundamentals::Optional<http::HttpResponse>& /*response*/) override
    {
        m_listener->onGetRemotePluginContentFailure(ContentFailure::RequestFailed);
    }

private:
    std::shared_ptr<ContentListener> m_listener;
    http::RequestSender& m_sender;
};

}  // namespace

RemotePluginLocations configuredRemotePluginLocations()
{
    return RemotePluginLocations{preferences::config_preferences::availablePluginsListUrl(),
                                 preferences::config_preferences::pluginsWebHost(),
                                 preferences::config_preferences::pluginsApiHost()};
}

std::string getPluginUpdateUrl(const external_platforms_fundamentals::PluginInfo& info,
                               const RemotePluginLocations& locations)
{
    if (info.updateUrl.hasValue()) {
        return *info.updateUrl;
    }
    if (!info.url.hasValue()) {
        throw TracedError("Not updatable plugin");
    }
    Poco::URI uri(*info.url);
    if (uri.getHost() != locations.webHost) {
        throw TracedError("Not supported url format");
    }
    std::vector<std::string> segments;
    uri.getPathSegments(segments);
    std::string path = "/repos";
    for (const std::string& segment : segments) {
        path += "/" + segment;
    }
    path += "/releases/latest";
    uri.setPath(path);
    uri.setHost(locations.apiHost);
    return uri.toString();
}

std::string getPluginUpdateUrl(const external_platforms_fundamentals::PluginInfo& info)
{
    return getPluginUpdateUrl(info, configuredRemotePluginLocations());
}

http::HttpRequest prepareGetRequest(const std::string& url)
{
    http::ExplodedUrl exploded;
    try {
        exploded = http::explodeUrl(url);
    } catch (const std::exception& error) {
        throw TracedError(fmt::format("Failed to parse url: {}", url), error);
    }
    if (exploded.endpoint.scheme != http::Scheme::Https) {
        throw TracedError(fmt::format("Failed to parse url: {}", url));
    }
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint = exploded.endpoint;
    request.path = exploded.path;
    request.query = exploded.query;
    request.timeout = std::chrono::seconds(10);
    return request;
}

RemotePluginHttpClient::RemotePluginHttpClient(http::RequestSender& sender, RemotePluginLocations locations,
                                               PluginArchiveVerifier& verifier)
    : m_sender(sender), m_locations(std::move(locations)), m_verifier(verifier)
{
}

RemotePluginHttpClient::~RemotePluginHttpClient() = default;

void RemotePluginHttpClient::processData()
{
    std::vector<std::function<void()>> deferred;
    deferred.swap(m_deferred);
    for (auto& call : deferred) {
        call();
    }
}

void RemotePluginHttpClient::getAvailablePlugins(std::unique_ptr<GetAvailablePluginsListener> listener)
{
    auto internal = std::make_shared<GetAvailablePluginsListenerInternal>(std::move(listener), m_verifier);
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    try {
        request = prepareGetRequest(m_locations.availablePluginsListUrl);
    } catch (const TracedError& error) {
        // The catalogue's address is configured: a wrong one is a failed request, not a crash.
        Logger::Warning("Available plugin list not requested: {}", error.message());
        internal->onError(request, http::ResponseListener::ErrorType::Other, fundamentals::nullOpt);
        return;
    }
    m_sender.sendRequest(request, internal);
}

void RemotePluginHttpClient::getRemotePluginVersion(const std::string& url,
                                                    std::unique_ptr<GetRemotePluginVersionListener> listener)
{
    if (!remotePluginIsHttps(url)) {
        Logger::Warning("Plugin release {} is not offered over https; not requested", url);
        listener->onFailure(GetRemotePluginVersionListener::FailureReason::RequestFailed);
        return;
    }
    http::HttpRequest request = prepareGetRequest(url);
    m_sender.sendRequest(request, std::make_shared<VersionListenerInternal>(std::move(listener)));
}

void RemotePluginHttpClient::getRemotePluginContent(const std::string& url,
                                                    std::shared_ptr<GetRemotePluginContentListener> listener)
{
    if (!remotePluginIsHttps(url)) {
        Logger::Warning("Plugin release {} is not offered over https; not requested", url);
        listener->onGetRemotePluginContentFailure(ContentFailure::RequestFailed);
        return;
    }
    http::HttpRequest request = prepareGetRequest(url);
    m_sender.sendRequest(request, std::make_shared<AssetListListenerInternal>(std::move(listener), m_sender));
}

}  // namespace tolvan::plugin_platform::internals
