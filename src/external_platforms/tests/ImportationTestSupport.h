#pragma once

#include "client_base/GameDataChangedEvent.h"
#include "communication/ActionMonitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platforms/internals/ImportationController.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "external_platforms_fundamentals/plugins/InstalledExternalProduct.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/InMemoryKeyValueStorage.h"
#include "plugin_platform/PluginPlatformProxy.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/PluginTransportSocket.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "plugin_platform/tests/TestPluginProcess.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "scheduling/ActionThread.h"
#include "service_library/LogCapture.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/RecordedActions.h"
#include "test_support/UnusedRequestSender.h"

#include <Poco/Net/ServerSocket.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::external_platforms::internals::test {

inline const fundamentals::SupportedPlatform importationSteam{"steam"};

inline fundamentals::GameReleaseKey steamGame(const std::string& id)
{
    return fundamentals::GameReleaseKey(importationSteam, id);
}

// The script line that answers the next "import_local_games" with the games (the JSON array's
// members written as "id:state"), then sends the objects of `then`.
inline std::string localGamesAnswer(const std::vector<std::pair<std::string, int>>& games,
                                    const std::vector<std::string>& then = {})
{
    std::string list;
    for (const auto& [id, state] : games) {
        list += fmt::format(R"({}{{"game_id":"{}","local_game_state":{}}})", list.empty() ? "" : ",", id, state);
    }
    std::string notifications;
    for (const auto& line : then) {
        notifications += (notifications.empty() ? "" : ",") + line;
    }
    return fmt::format(R"({{"on":"import_local_games","result":{{"local_games":[{}]}},"then":[{}]}})", list,
                       notifications);
}

// A status notification of the plug-in.
inline std::string statusNotification(const std::string& id, int state)
{
    return fmt::format(
        R"({{"jsonrpc":"2.0","method":"local_game_status_changed","params":{{"local_game":{{"game_id":"{}","local_game_state":{}}}}}}})",
        id, state);
}

// The test plug-in as a child process, connected through the real transport, dispatcher and
// platform proxy of a started plug-in of platform "steam" (plug-in id "g1").
class ImportationPlugin {
public:
    explicit ImportationPlugin(const std::vector<std::string>& script,
                               external_platforms_fundamentals::Feature features =
                                   external_platforms_fundamentals::Feature::ImportOwnedGames |
                                   external_platforms_fundamentals::Feature::ImportInstalledGames)
        : m_process(m_server.address().port(), script)
    {
        EXPECT_TRUE(m_server.poll(Poco::Timespan(60, 0), Poco::Net::Socket::SELECT_READ));
        auto dispatcher = std::make_shared<plugin_platform::internals::JsonRpcDispatcher>(
            std::make_unique<plugin_platform::internals::PluginTransportSocket>(m_server.acceptConnection()), m_clock,
            8);
        m_platform = std::make_shared<plugin_platform::PluginPlatformProxy>(
            external_platforms_fundamentals::PluginInfo(pluginId(), "Steam"), m_credentials, m_userId, dispatcher,
            m_clock);
        m_platform->Initialize(importationSteam, features);
    }

    static external_platforms_fundamentals::PluginId pluginId()
    {
        return external_platforms_fundamentals::PluginId(importationSteam, "g1");
    }
    const std::shared_ptr<plugin_platform::PluginPlatformProxy>& platform() const { return m_platform; }
    plugin_platform::test::TestPluginProcess& process() { return m_process; }
    // Steps the plug-in's messages until the state holds (at most a minute).
    bool stepUntil(const std::function<bool()>& done)
    {
        return plugin_platform::test::stepUntil([this] { m_platform->processData(); }, done);
    }

private:
    Poco::Net::ServerSocket m_server{Poco::Net::SocketAddress("127.0.0.1", 0)};
    plugin_platform::test::TestPluginProcess m_process;
    test_support::ManualSteadyClock m_clock;
    fundamentals::InMemoryKeyValueStorage m_credentials;
    std::function<unsigned long long()> m_userId = [] { return 31ULL; };
    std::shared_ptr<plugin_platform::PluginPlatformProxy> m_platform;
};

// The controller of user 31 on a main database of its own, publishing into the platforms thread's
// output queue (the thread itself is not started: the test thread stands in for it, as the
// controllers' shared queues belong to the first thread that used them), the reports on their
// recording stand-in, and the game-data events on a registered queue.
class ImportationControllerTest : public test_support::MainDatabaseTest {
protected:
    ImportationControllerTest()
    {
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&m_reportClock);
        // The controller's sessions write: the test's own holds no transaction meanwhile.
        m_database->release();
    }
    ~ImportationControllerTest() override
    {
        if (HasFailure()) {
            for (const auto& line : m_log.lines()) {
                std::cerr << line << '\n';
            }
        }
        // The postponement queues belong to the process: the next case starts with none.
        m_controller.visit(communication::QovLogoutUserAction());
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    }

    void start(ImportationPlugin& plugin)
    {
        m_registry.addPlatform(ImportationPlugin::pluginId(), plugin.platform());
        m_controller.platformStarted(*plugin.platform(), false);
    }
    void stop() { m_registry.removePlatform(importationSteam); }
    void logIn(ImportationPlugin& plugin)
    {
        plugin.platform()->authentication().initAuthentication();
        ASSERT_TRUE(plugin.stepUntil([&] { return plugin.platform()->authentication().isAuthenticated(); }));
    }

    // What reached the bus from the thread's output queue so far.
    template <typename T>
    std::vector<const T*> published()
    {
        m_thread.processOutput();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        return m_recorded.of<T>();
    }
    // The keys of the game-data events of the reason pushed since the last call.
    std::set<std::string> gameDataChanged(client_base::GameDataChangedReason reason)
    {
        std::set<std::string> keys;
        for (auto event = m_gameData.queue()->tryPop(); event.hasValue(); event = m_gameData.queue()->tryPop()) {
            if (event->reasons.contains(reason)) {
                for (const auto& key : event->gameReleaseKeys) {
                    keys.insert(key.str());
                }
            }
        }
        return keys;
    }

    std::vector<std::string> installedRows()
    {
        reopenDatabase();
        std::vector<std::string> keys;
        for (const auto& row :
             external_platforms_fundamentals::allInstalledExternalProductsFor(session(), importationSteam)) {
            keys.push_back(row.key().str());
        }
        m_database->release();
        return keys;
    }
    // "key|user|order|type|primary" of every play task.
    std::vector<std::string> playTaskRows()
    {
        reopenDatabase();
        auto result = rows("SELECT pt.gameReleaseKey, pt.userId, pt.\"order\", t.type, pt.isPrimary FROM PlayTasks pt "
                           "JOIN PlayTaskTypes t ON t.id = pt.typeId ORDER BY pt.gameReleaseKey, pt.\"order\", "
                           "pt.userId;");
        m_database->release();
        return result;
    }
    void write(const std::string& sql)
    {
        reopenDatabase();
        execute(sql);
        m_database->release();
    }

    service_library::LogCapture m_log;
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    test_support::ManualSteadyClock m_reportClock;
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    scheduling::ActionThread m_thread{"PlatformsThread"};
    test_support::RecordedActions m_recorded;
    Platforms m_registry;
    test_support::UnusedRequestSender m_sender;
    PluginInformationProvider m_pluginInformation{
        [](const fundamentals::SupportedPlatform& platform) {
            return fundamentals::Optional<external_platforms_fundamentals::PluginId>(
                external_platforms_fundamentals::PluginId(platform, "g1"));
        },
        [](const fundamentals::SupportedPlatform&) {
            return fundamentals::Optional<fundamentals::Version>(fundamentals::Version("1.2"));
        }};
    ImportationController m_controller{m_thread, m_registry,         m_sender, fundamentals::AbortSignal::nonAbortable_,
                                       31,       m_pluginInformation};
};

}  // namespace tolvan::external_platforms::internals::test
