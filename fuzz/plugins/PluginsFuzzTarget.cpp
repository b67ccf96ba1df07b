// The readers of a plug-in's traffic: bytes from the plug-in's socket through the transport's line
// splitting into the JSON-RPC dispatcher, with calls pending, handlers registered and a time-out
// sweep, until the connection's end has been handled.

#include "support/FuzzEnvironment.h"

#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/PluginTransportSocket.h"
#include "test_support/ManualClock.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Poco::Net::StreamSocket far;
    far.connect(Poco::Net::SocketAddress("127.0.0.1", pluginsFuzzServer().address().port()));
    auto transport = std::make_unique<tolvan::plugin_platform::internals::PluginTransportSocket>(
        pluginsFuzzServer().acceptConnection());
    tolvan::test_support::ManualSteadyClock clock;
    auto dispatcher = std::make_shared<JsonRpcDispatcher>(std::move(transport), clock, 2);
    bool closed = false;
    dispatcher->registerOnTransportClosed([&] { closed = true; });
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

    // The bytes leave in one go, then the connection ends: the dispatcher must hand every call at
    // most one outcome (none only for an answer without result and error) and keep going whatever
    // the lines held.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!bytes.empty()) {
        far.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    }
    far.shutdownSend();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        dispatcher->processData();
        clock.advance(std::chrono::milliseconds(700));
    }
    dispatcher->processData();
    if (!closed) {
        std::abort();
    }
    for (const auto& listener : listeners) {
        if (listener->outcomes > 1) {
            std::abort();
        }
    }
    return 0;
}
