#pragma once

#include "communication/ClientMonitorRegistry.h"
#include "external_platforms_fundamentals/Feature.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "fundamentals/InMemoryKeyValueStorage.h"
#include "plugin_platform/PluginPlatformProxy.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/PluginTransportSocket.h"
#include "plugin_platform/tests/TestPluginProcess.h"
#include "scheduling/ActionThread.h"
#include "test_support/ManualClock.h"
#include "test_support/PollPause.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Timespan.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::external_platforms::testing_support {

// A platform served by a real plug-in: the test plug-in as a child program playing `script`,
// connected over loopback to the client's dispatcher and plug-in platform proxy. The proxy answers
// "init_authentication" with a login when the script has a rule for it (see `logIn`).
class RunningTestPlugin {
public:
    RunningTestPlugin(const std::string& platform, external_platforms_fundamentals::Feature features,
                      const std::vector<std::string>& script)
        : m_server(Poco::Net::SocketAddress("127.0.0.1", 0)), m_plugin(m_server.address().port(), script)
    {
        if (!m_server.poll(Poco::Timespan(60, 0), Poco::Net::Socket::SELECT_READ)) {
            ADD_FAILURE() << "the test plug-in did not connect";
            return;
        }
        auto dispatcher = std::make_shared<plugin_platform::internals::JsonRpcDispatcher>(
            std::make_unique<plugin_platform::internals::PluginTransportSocket>(m_server.acceptConnection()), m_clock,
            8);
        const fundamentals::SupportedPlatform supported(platform);
        m_proxy = std::make_shared<plugin_platform::PluginPlatformProxy>(
            external_platforms_fundamentals::PluginInfo(external_platforms_fundamentals::PluginId(supported, "g1"),
                                                        platform),
            m_credentials, [] { return 7ULL; }, dispatcher, m_clock);
        m_proxy->Initialize(supported, features);
    }

    plugin_platform::PluginPlatformProxy& proxy() { return *m_proxy; }
    std::shared_ptr<plugin_platform::PluginPlatformProxy> shared() const { return m_proxy; }

    // Lets the proxy process the plug-in's lines until `done` holds, for up to a minute.
    bool stepUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            m_proxy->processData();
            tolvan::test_support::pauseBeforeNextPoll();
        }
        return true;
    }

    // The lines the child received so far whose method is `method`.
    std::vector<std::string> received(const std::string& method) const
    {
        std::vector<std::string> lines = m_plugin.received();
        std::erase_if(lines, [&](const std::string& line) {
            return line.find("\"method\":\"" + method + "\"") == std::string::npos;
        });
        return lines;
    }
    // Waits until the child has received `count` lines of the method.
    bool waitForReceived(const std::string& method, std::size_t count = 1)
    {
        return stepUntil([&] { return received(method).size() >= count; });
    }

    // Logs the platform's account in through the plug-in; the script must answer "init_authentication".
    bool logIn()
    {
        m_proxy->authentication().initAuthentication();
        return stepUntil([&] { return m_proxy->authentication().isAuthenticated(); });
    }

private:
    Poco::Net::ServerSocket m_server;
    plugin_platform::test::TestPluginProcess m_plugin;
    test_support::ManualSteadyClock m_clock;
    fundamentals::InMemoryKeyValueStorage m_credentials;
    std::shared_ptr<plugin_platform::PluginPlatformProxy> m_proxy;
};

// The rule of a script that logs the account in.
inline const std::string loginRule = R"({"on":"init_authentication","result":{"user_id":"4","user_name":"ann"}})";

// The platforms thread's output as the feature controllers published it, delivered to the monitors.
inline void deliverPublished(scheduling::ActionThread& thread)
{
    thread.processOutput();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

}  // namespace tolvan::external_platforms::testing_support
