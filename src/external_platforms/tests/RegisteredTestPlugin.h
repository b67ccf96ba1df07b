#pragma once

#include "external_platforms/internals/Platforms.h"
#include "external_platforms_fundamentals/Feature.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/InMemoryKeyValueStorage.h"
#include "fundamentals/SupportedPlatform.h"
#include "plugin_platform/PluginPlatformProxy.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/PluginTransportSocket.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "plugin_platform/tests/TestPluginProcess.h"
#include "test_support/ManualClock.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::external_platforms::testing_support {

// The test plug-in as a child process playing its script, presented to the controllers as the
// client presents a started plug-in: the plug-in platform proxy over the plug-in's connection,
// registered in the platform registry under the id "plugin-<platform>".
class RegisteredTestPlugin {
public:
    RegisteredTestPlugin(internals::Platforms& platforms, const std::string& platform,
                         external_platforms_fundamentals::Feature features, const std::vector<std::string>& script)
        : m_server(Poco::Net::SocketAddress("127.0.0.1", 0)), m_process(m_server.address().port(), script)
    {
        EXPECT_TRUE(m_server.poll(Poco::Timespan(60, 0), Poco::Net::Socket::SELECT_READ));
        auto dispatcher = std::make_shared<plugin_platform::internals::JsonRpcDispatcher>(
            std::make_unique<plugin_platform::internals::PluginTransportSocket>(m_server.acceptConnection()), m_clock,
            8);
        const external_platforms_fundamentals::PluginId id(fundamentals::SupportedPlatform(platform),
                                                           "plugin-" + platform);
        proxy = std::make_shared<plugin_platform::PluginPlatformProxy>(
            external_platforms_fundamentals::PluginInfo(id, platform), m_credentials, m_userId, dispatcher, m_clock);
        proxy->Initialize(fundamentals::SupportedPlatform(platform), features);
        platforms.addPlatform(id, proxy);
    }

    // Steps the plug-in's messages until the condition holds (at most a minute).
    void pumpUntil(const std::function<bool()>& done)
    {
        ASSERT_TRUE(plugin_platform::test::stepUntil([&] { proxy->processData(); }, done));
    }

    // Logs the platform's account in; the script must answer "init_authentication".
    void signIn()
    {
        proxy->authentication().initAuthentication();
        pumpUntil([&] { return proxy->authentication().isAuthenticated(); });
    }

    // The lines the plug-in received so far.
    std::vector<std::string> received() const { return m_process.received(); }
    // How many lines received so far call the method.
    std::size_t callsOf(const std::string& method) const
    {
        std::size_t count = 0;
        for (const auto& line : received()) {
            if (line.find("\"method\":\"" + method + "\"") != std::string::npos) {
                ++count;
            }
        }
        return count;
    }

    std::shared_ptr<plugin_platform::PluginPlatformProxy> proxy;

private:
    test_support::ManualSteadyClock m_clock;
    fundamentals::InMemoryKeyValueStorage m_credentials;
    std::function<unsigned long long()> m_userId = [] { return 31ULL; };
    Poco::Net::ServerSocket m_server;
    plugin_platform::test::TestPluginProcess m_process;
};

// The script line that logs the plug-in's account in as "12345".
inline const std::string signInAnswer = R"({"on":"init_authentication","result":{"user_id":"12345","user_name":"me"}})";

}  // namespace tolvan::external_platforms::testing_support
