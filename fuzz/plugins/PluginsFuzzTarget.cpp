// The readers of a plug-in's traffic: bytes from the plug-in's socket through the transport's line
// splitting into the JSON-RPC dispatcher, with calls pending, handlers registered and a time-out
// sweep, until the connection's end has been handled. An input that starts with "manifest:" is a
// plug-in folder's manifest instead, read as the plug-in manager reads it, and its object as an
// entry of the remote list of plug-ins. One that starts with "handshake:" is a plug-in's answer to
// "get_capabilities" and its persistent cache, read as the manager reads them at a plug-in's start;
// a cache that was read is written and read back unchanged. One that starts with "release:" is
// the answer of the plug-in catalogue and release service, read as the catalogue, as a release's
// version and as a release's assets (whose downloads answer the same bytes) with exactly one
// outcome each; one that starts with "zip:" is a plug-in archive whose recorded modes are read. One
// that starts with "visibility:" is a user's stored subscription visibility settings, read for a
// platform, then rewritten with what was read and read back the same. One that starts with "games:" is an answer of the
// owned or installed games and their notifications' game objects, read as the game proxies read them: a game that is
// read always has an id.

#include "support/FuzzEnvironment.h"

#include "compression/internals/ZipExtraction.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/SubscriptionVisibilityManipulator.h"
#include "file_system/Path.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/ResponseListener.h"
#include "plugin_platform/PluginPathHelper.h"
#include "plugin_platform/internals/Capabilities.h"
#include "plugin_platform/internals/GameProxies.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/PluginArchiveVerifier.h"
#include "plugin_platform/internals/PluginManifest.h"
#include "plugin_platform/internals/PluginTransportSocket.h"
#include "plugin_platform/internals/RemotePluginHttpClient.h"
#include "preferences/Preferences.h"
#include "test_support/ManualClock.h"
#include "json/JsonSerializer.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tolvan::plugin_platform::internals::JsonRpcDispatcher;
using tolvan::plugin_platform::internals::JsonRpcErrorInternalType;
using tolvan::plugin_platform::internals::JsonRpcErrorMessage;
using tolvan::plugin_platform::internals::JsonRpcResponseListener;

class CountingPluginListener : public JsonRpcResponseListener {
public:
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object>) override { ++outcomes; }
    void responseError(long long, const JsonRpcErrorInternalType&, const JsonRpcErrorMessage&,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        ++outcomes;
    }
    int outcomes = 0;
};

Poco::Net::ServerSocket& pluginsFuzzServer()
{
    static Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    return server;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    tolvan::fuzzing::enterIsolatedEnvironment(*argv);
    return 0;
}

namespace {

void pluginsFuzzManifest(const std::string& text)
{
    const std::string folder = tolvan::fuzzing::isolatedRoot() + "/steam_fuzz";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/run") << "#!/bin/sh\n";
    std::filesystem::permissions(folder + "/run", std::filesystem::perms(0755));
    std::ofstream(folder + "/manifest.json", std::ios::binary | std::ios::trunc) << text;
    const auto manifest = tolvan::plugin_platform::internals::parseManifest(folder + "/manifest.json");
    // An accepted manifest's id names the plug-in's folders and storage files: it must be plain.
    if (manifest.hasValue() && !tolvan::plugin_platform::isPlainPluginId(manifest->info.id)) {
        std::abort();
    }
    Poco::JSON::Object::Ptr object;
    if (tolvan::json::JsonSerializer::readFromBuffer(object, text) && !object.isNull()) {
        (void)tolvan::plugin_platform::internals::parsePluginInfo(*object);
    }
}

void pluginsFuzzVisibility(const std::string& text)
{
    static const std::unique_ptr<tolvan::preferences::Preferences> preferences = [] {
        auto made = tolvan::preferences::Preferences::createForTesting();
        made->initialize(tolvan::preferences::SkipUserSettings::No, tolvan::fundamentals::nullOpt);
        return made;
    }();
    preferences->setSubscriptionVisibility(7, text);
    tolvan::external_platforms::SubscriptionVisibilityManipulator settings(*preferences, 7);
    const tolvan::fundamentals::SupportedPlatform steam("steam");
    const auto read = settings.platformSubscriptionVisibility(steam);
    settings.setSubscriptionVisibility(steam, read);
    if (settings.platformSubscriptionVisibility(steam) != read) {
        std::abort();
    }
    settings.removeVisibilitySetting(tolvan::fundamentals::SupportedPlatform("epic"));
}

void pluginsFuzzGames(const std::string& text)
{
    Poco::JSON::Object::Ptr object;
    if (!tolvan::json::JsonSerializer::readFromBuffer(object, text) || object.isNull()) {
        return;
    }
    namespace plugins = tolvan::plugin_platform::internals;
    const tolvan::fundamentals::SupportedPlatform platform("steam");
    const auto readKeys = [](const auto& read) {
        try {
            for (const auto& key : read()) {
                if (key.platformProductId().empty()) {
                    std::abort();
                }
            }
        } catch (const tolvan::error_handling::TracedError&) {
        } catch (const Poco::Exception&) {
        }
    };
    readKeys([&] {
        std::vector<tolvan::fundamentals::GameReleaseKey> keys;
        for (const auto& game : plugins::parseImportedGames(object->getArray("owned_games"), platform)) {
            keys.push_back(game.releaseKey);
        }
        return keys;
    });
    readKeys([&] {
        std::vector<tolvan::fundamentals::GameReleaseKey> keys;
        for (const auto& game : plugins::parseLocalGames(object->getArray("local_games"), platform)) {
            keys.push_back(game.key);
        }
        return keys;
    });
    readKeys([&] {
        std::vector<tolvan::fundamentals::GameReleaseKey> keys;
        if (const auto game = object->getObject("owned_game"); !game.isNull()) {
            keys.push_back(plugins::parseImportedGame(game, platform).releaseKey);
        }
        if (const auto game = object->getObject("local_game"); !game.isNull()) {
            keys.push_back(plugins::parseLocalGame(game, platform).key);
        }
        return keys;
    });
}

void pluginsFuzzHandshake(const std::string& text)
{
    Poco::JSON::Object::Ptr object;
    if (!tolvan::json::JsonSerializer::readFromBuffer(object, text) || object.isNull()) {
        return;
    }
    namespace plugins = tolvan::plugin_platform::internals;
    try {
        (void)plugins::parseCapabilitiesResponse(object);
    } catch (const tolvan::error_handling::TracedError&) {
    } catch (const Poco::Exception&) {
    }
    try {
        const auto cache = plugins::parsePersistentCache(object);
        if (plugins::parsePersistentCache(plugins::persistentCacheToJson(cache)) != cache) {
            std::abort();
        }
    } catch (const tolvan::error_handling::TracedError&) {
    } catch (const Poco::Exception&) {
    }
}

// Answers every request at once with status 200 and the bytes of the input.
class PluginsFuzzSender : public tolvan::http::RequestSender {
public:
    explicit PluginsFuzzSender(std::string body) : m_body(std::move(body)) {}
    void sendRequest(tolvan::http::HttpRequest& request,
                     std::shared_ptr<tolvan::http::ResponseListener> listener) override
    {
        if (++m_requests > 8) {
            std::abort();
        }
        tolvan::http::HttpResponse response;
        response.statusCode = tolvan::http::HttpStatusCode(200);
        response.content = QByteArray(m_body.data(), static_cast<qsizetype>(m_body.size()));
        listener->onResponse(request, response);
    }
    void sendRequestAfter(const std::chrono::milliseconds&, tolvan::http::HttpRequest& request,
                          std::shared_ptr<tolvan::http::ResponseListener> listener) override
    {
        sendRequest(request, std::move(listener));
    }
    void sendRequestAt(const std::chrono::steady_clock::time_point&, tolvan::http::HttpRequest& request,
                       std::shared_ptr<tolvan::http::ResponseListener> listener) override
    {
        sendRequest(request, std::move(listener));
    }
    void abortAllRequests() override {}
    bool hasAbortedAllRequests() const override { return false; }
    void addExtraHeadersProvider(tolvan::http::ExtraHeadersProvider) override {}

private:
    std::string m_body;
    int m_requests = 0;
};

void pluginsFuzzRelease(const std::string& text)
{
    namespace plugins = tolvan::plugin_platform::internals;
    using Client = plugins::RemotePluginClientInterface;
    struct Outcomes {
        int count = 0;
    };
    auto outcomes = std::make_shared<Outcomes>();
    struct Catalogue : Client::GetAvailablePluginsListener {
        explicit Catalogue(std::shared_ptr<Outcomes> outcomes) : m_outcomes(std::move(outcomes)) {}
        void onSuccess(const std::set<tolvan::external_platforms_fundamentals::AvailablePlugin>&) override
        {
            ++m_outcomes->count;
        }
        void onFailure(FailureReason) override { ++m_outcomes->count; }
        std::shared_ptr<Outcomes> m_outcomes;
    };
    struct Release : Client::GetRemotePluginVersionListener {
        explicit Release(std::shared_ptr<Outcomes> outcomes) : m_outcomes(std::move(outcomes)) {}
        void onSuccess(const tolvan::fundamentals::Version&) override { ++m_outcomes->count; }
        void onFailure(FailureReason) override { ++m_outcomes->count; }
        std::shared_ptr<Outcomes> m_outcomes;
    };
    struct Content : Client::GetRemotePluginContentListener {
        Content(std::shared_ptr<Outcomes> outcomes)
            : GetRemotePluginContentListener(tolvan::plugin_platform::PluginPathHelper(tolvan::fuzzing::isolatedRoot()),
                                             tolvan::external_platforms_fundamentals::PluginInfo(
                                                 tolvan::external_platforms_fundamentals::PluginId(
                                                     tolvan::fundamentals::SupportedPlatform("steam"), "fuzz"),
                                                 "fuzz")),
              m_outcomes(std::move(outcomes))
        {
        }
        void onGetRemotePluginContentSuccess(const std::string&) override { ++m_outcomes->count; }
        void onGetRemotePluginContentFailure(FailureReason) override { ++m_outcomes->count; }
        std::shared_ptr<Outcomes> m_outcomes;
    };
    PluginsFuzzSender sender(text);
    plugins::PluginArchiveVerifier verifier("");
    plugins::RemotePluginHttpClient client(sender, {"https://list.test/config.json", "web.test", "api.test"}, verifier);
    client.getAvailablePlugins(std::make_unique<Catalogue>(outcomes));
    client.getRemotePluginVersion("https://api.test/repos/o/p/releases/latest", std::make_unique<Release>(outcomes));
    client.getRemotePluginContent("https://api.test/repos/o/p/releases/latest", std::make_shared<Content>(outcomes));
    if (outcomes->count != 3) {
        std::abort();
    }
}

void pluginsFuzzZip(const std::string& text)
{
    std::istringstream archive(text);
    (void)tolvan::compression::internals::unixModesOf(archive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string handshakePrefix = "handshake:";
    if (size >= handshakePrefix.size() &&
        std::string(reinterpret_cast<const char*>(data), handshakePrefix.size()) == handshakePrefix) {
        pluginsFuzzHandshake(
            std::string(reinterpret_cast<const char*>(data) + handshakePrefix.size(), size - handshakePrefix.size()));
        return 0;
    }
    const std::string gamesPrefix = "games:";
    if (size >= gamesPrefix.size() &&
        std::string(reinterpret_cast<const char*>(data), gamesPrefix.size()) == gamesPrefix) {
        pluginsFuzzGames(
            std::string(reinterpret_cast<const char*>(data) + gamesPrefix.size(), size - gamesPrefix.size()));
        return 0;
    }
    const std::string releasePrefix = "release:";
    if (size >= releasePrefix.size() &&
        std::string(reinterpret_cast<const char*>(data), releasePrefix.size()) == releasePrefix) {
        pluginsFuzzRelease(
            std::string(reinterpret_cast<const char*>(data) + releasePrefix.size(), size - releasePrefix.size()));
        return 0;
    }
    const std::string visibilityPrefix = "visibility:";
    if (size >= visibilityPrefix.size() &&
        std::string(reinterpret_cast<const char*>(data), visibilityPrefix.size()) == visibilityPrefix) {
        pluginsFuzzVisibility(
            std::string(reinterpret_cast<const char*>(data) + visibilityPrefix.size(), size - visibilityPrefix.size()));
        return 0;
    }
    const std::string zipPrefix = "zip:";
    if (size >= zipPrefix.size() && std::string(reinterpret_cast<const char*>(data), zipPrefix.size()) == zipPrefix) {
        pluginsFuzzZip(std::string(reinterpret_cast<const char*>(data) + zipPrefix.size(), size - zipPrefix.size()));
        return 0;
    }
    const std::string manifestPrefix = "manifest:";
    if (size >= manifestPrefix.size() &&
        std::string(reinterpret_cast<const char*>(data), manifestPrefix.size()) == manifestPrefix) {
        pluginsFuzzManifest(
            std::string(reinterpret_cast<const char*>(data) + manifestPrefix.size(), size - manifestPrefix.size()));
        return 0;
    }
    Poco::Net::StreamSocket far;
    far.connect(Poco::Net::SocketAddress("127.0.0.1", pluginsFuzzServer().address().port()));
    auto transport = std::make_unique<tolvan::plugin_platform::internals::PluginTransportSocket>(
        pluginsFuzzServer().acceptConnection());
    // Lines of more than a kilobyte end the connection here, as lines of more than 16 MiB do in the
    // client, so that inputs of a fuzzer's size reach that end too.
    transport->setMaxLineBytesForTesting(1024);
    tolvan::test_support::ManualSteadyClock clock;
    auto dispatcher = std::make_shared<JsonRpcDispatcher>(std::move(transport), clock, 2);
    int closed = 0;
    dispatcher->registerOnTransportClosed([&] { ++closed; });
    dispatcher->registerOnMethodCallCallback(
        "m", [](const JsonRpcDispatcher::Params&, const std::shared_ptr<JsonRpcResponseListener>& responder) {
            responder->responseSuccess({});
            responder->responseSuccess({});
        });
    dispatcher->registerOnNotificationCallback("n", [](const JsonRpcDispatcher::Params& params) {
        if (!params.isNull() && params->has("throw")) {
            throw std::runtime_error("refused");
        }
    });
    std::vector<std::shared_ptr<CountingPluginListener>> listeners;
    for (int index = 0; index < 4; ++index) {
        listeners.push_back(std::make_shared<CountingPluginListener>());
        dispatcher->callMethod("call", {}, listeners.back(), std::chrono::seconds(index), index % 2 == 0);
    }

    // The bytes leave in two writes with steps between them (a line may begin in one step and
    // pass its bound in a later one), then the connection ends: the dispatcher must hear the end
    // once, hand every call at most one outcome (none only for an answer without result and
    // error) and keep going whatever the lines held.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.size() / 3;
    if (split > 0) {
        far.sendBytes(bytes.data(), static_cast<int>(split));
    }
    for (int step = 0; step < 3; ++step) {
        dispatcher->processData();
    }
    if (bytes.size() > split) {
        far.sendBytes(bytes.data() + split, static_cast<int>(bytes.size() - split));
    }
    far.shutdownSend();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        dispatcher->processData();
        clock.advance(std::chrono::milliseconds(700));
    }
    dispatcher->processData();
    if (closed == 0) {
        std::abort();
    }
    for (const auto& listener : listeners) {
        if (listener->outcomes > 1) {
            std::abort();
        }
    }
    return 0;
}
