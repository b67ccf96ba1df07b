#pragma once

#include "communication/Action.h"
#include "communication/ActionPublisherInterface.h"
#include "external_platforms/internals/FeatureController.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms_fundamentals/Feature.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "fundamentals/InMemoryKeyValueStorage.h"
#include "plugin_platform/PluginPlatformProxy.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/PluginTransportSocket.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "plugin_platform/tests/TestPluginProcess.h"
#include "test_support/ManualClock.h"
#include "test_support/RecordedActions.h"

#include <Poco/Net/ServerSocket.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::external_platforms::testing_support {

// A platform served by the test plug-in as a child process: the client's proxy of the platform
// over a loopback connection, signed in through the plug-in's own login answer, and registered
// under the plug-in id "<platform>/g". The script follows the login rule (see the test plug-in).
class ScriptedPlatform {
public:
    ScriptedPlatform(const std::string& platform, external_platforms_fundamentals::Feature features,
                     std::vector<std::string> script, bool signIn = true)
        : m_platform(platform), m_pluginId(m_platform, "g")
    {
        script.insert(script.begin(), R"({"on":"init_authentication","result":{"user_id":"1","user_name":"u"}})");
        m_process = std::make_unique<plugin_platform::test::TestPluginProcess>(m_server.address().port(), script);
        EXPECT_TRUE(m_server.poll(Poco::Timespan(60, 0), Poco::Net::Socket::SELECT_READ));
        auto transport =
            std::make_unique<plugin_platform::internals::PluginTransportSocket>(m_server.acceptConnection());
        m_dispatcher =
            std::make_shared<plugin_platform::internals::JsonRpcDispatcher>(std::move(transport), m_clock, 8);
        m_proxy = std::make_shared<plugin_platform::PluginPlatformProxy>(
            external_platforms_fundamentals::PluginInfo(m_pluginId, platform), m_credentials, [] { return 7ULL; },
            m_dispatcher, m_clock);
        m_proxy->Initialize(m_platform, features);
        if (signIn) {
            m_proxy->authentication().initAuthentication();
            stepUntil([this] { return m_proxy->authentication().isAuthenticated(); });
        }
    }

    // Registers the platform and connects the controllers to its signals, as a plug-in start does.
    void start(internals::Platforms& registry, const std::vector<internals::FeatureController*>& controllers)
    {
        registry.addPlatform(m_pluginId, m_proxy);
        for (auto* controller : controllers) {
            controller->connectPlatformToSignals(*m_proxy);
        }
    }

    // Processes the plug-in's lines until `done` holds (a minute at most).
    void stepUntil(const std::function<bool()>& done)
    {
        ASSERT_TRUE(plugin_platform::test::stepUntil([this] { m_proxy->processData(); }, done));
    }

    // The requests of the method the plug-in has received so far, as lines.
    std::vector<std::string> requests(const std::string& method) const
    {
        std::vector<std::string> found;
        for (const auto& line : m_process->received()) {
            if (line.find("\"method\":\"" + method + "\"") != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    plugin_platform::PluginPlatformProxy& proxy() { return *m_proxy; }
    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }
    plugin_platform::test::TestPluginProcess& process() { return *m_process; }

private:
    fundamentals::SupportedPlatform m_platform;
    external_platforms_fundamentals::PluginId m_pluginId;
    Poco::Net::ServerSocket m_server{Poco::Net::SocketAddress("127.0.0.1", 0)};
    test_support::ManualSteadyClock m_clock;
    fundamentals::InMemoryKeyValueStorage m_credentials;
    std::unique_ptr<plugin_platform::test::TestPluginProcess> m_process;
    std::shared_ptr<plugin_platform::internals::JsonRpcDispatcher> m_dispatcher;
    std::shared_ptr<plugin_platform::PluginPlatformProxy> m_proxy;
};

// What a controller published, in order, as copies.
class RecordingPublisher : public communication::ActionPublisherInterface {
public:
    using ActionPublisherInterface::publishAction;
    void publishAction(std::unique_ptr<communication::Action> action) override { actions.push_back(std::move(action)); }

    template <typename T>
    std::vector<const T*> of() const
    {
        return test_support::actionsOfType<T>(actions);
    }
    // Hands every recorded action to the controller, as the platforms thread does, and forgets them.
    void deliverTo(communication::ActionVisitor& controller)
    {
        auto delivered = std::move(actions);
        actions.clear();
        for (const auto& action : delivered) {
            action->execute(controller);
        }
    }

    std::vector<std::unique_ptr<communication::Action>> actions;
};

// The plug-in information the reports carry: the registry's plug-in ids and version 1.2.3.4.
inline internals::PluginInformationProvider pluginInformationOf(internals::Platforms& registry)
{
    return internals::PluginInformationProvider(
        [&registry](const fundamentals::SupportedPlatform& platform)
            -> fundamentals::Optional<external_platforms_fundamentals::PluginId> {
            try {
                return registry.pluginId(platform);
            } catch (const std::exception&) {
                return fundamentals::nullOpt;
            }
        },
        [](const fundamentals::SupportedPlatform&) -> fundamentals::Optional<fundamentals::Version> {
            return fundamentals::Version(1, 2, 3, 4);
        });
}

}  // namespace tolvan::external_platforms::testing_support
