#include "plugin_platform/PluginManager.h"

#include "fundamentals/PauseSignal.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "preferences/StoragePath.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "test_support/LoggedLines.h"
#include "test_support/ManualClock.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::plugin_platform {
namespace {

using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::PlatformInterface;
using external_platforms_fundamentals::PluginId;
using external_platforms_fundamentals::PluginInfo;
using service_library::Logger;
using test::stepUntil;
using test_support::loggedAt;

const std::string capabilitiesOf(const std::string& platform, const std::string& token = "\"$TOKEN\"")
{
    return R"({"on":"get_capabilities","result":{"platform_name":")" + platform +
           R"(","features":["ImportOwnedGames","Foo"],"token":)" + token + "}}";
}
const std::string withoutCache = R"({"on":"initialize_cache","error":{"code":-32601,"message":"Method not found"}})";

PluginInfo pluginInfo(const std::string& platform, const std::string& id)
{
    return PluginInfo(PluginId(fundamentals::SupportedPlatform(platform), id), platform);
}

// One scripted test plug-in's files: its script and the lines it received.
class ManagedPluginFiles {
public:
    explicit ManagedPluginFiles(const std::vector<std::string>& script)
    {
        std::ofstream file(scriptPath());
        for (const std::string& line : script) {
            file << line << '\n';
        }
    }
    std::string scriptPath() const { return m_folder.string() + "/script.jsonl"; }
    std::string receivedPath() const { return m_folder.string() + "/received.jsonl"; }
    std::string received() const
    {
        std::ifstream file(receivedPath());
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // The arguments of the test plug-in; a token given replaces the one the manager made.
    PluginManager::ArgumentsBuilder arguments(const std::string& token = {}) const
    {
        return [this, token](unsigned short port, const std::string& handshake) {
            return std::vector<std::string>{std::to_string(port), scriptPath(), token.empty() ? handshake : token,
                                            receivedPath()};
        };
    }

private:
    test_support::TemporaryDirectory m_folder;
};

class PluginManagerTest : public ::testing::Test {
protected:
    PluginManagerTest()
    {
        preferences::StoragePath::setStoragePath(m_storageFolder.string());
        sql_fundamentals::key_value_storage::internals::CredentialProtection::setKeyFileForTesting(
            m_storageFolder.string() + "/credentials.key");
        m_storage = std::make_unique<PersistentKeyValueStorageManager>();
        m_manager = makeManager();
    }

    ~PluginManagerTest() override
    {
        m_manager.reset();
        m_storage.reset();
        preferences::StoragePath::setStoragePath(m_previousStoragePath);
    }

    std::unique_ptr<PluginManager> makeManager()
    {
        auto manager = std::make_unique<PluginManager>(
            fundamentals::PauseSignal::nonPauseable_, "", std::vector<std::string>{}, "", "", [] { return 7ULL; },
            *m_storage, "", "", &m_clock);
        QObject::connect(manager.get(), &PluginManagerInterface::platformStarted,
                         [this](std::weak_ptr<PlatformInterface> platform, const PluginInfo& info) {
                             m_started.emplace_back(info.id, platform);
                         });
        QObject::connect(manager.get(), &PluginManagerInterface::platformStartFailed,
                         [this](const PluginInfo& info) { m_failed.push_back(info.id); });
        QObject::connect(manager.get(), &PluginManagerInterface::pluginNotResponding,
                         [this](const PluginInfo& info) { m_notResponding.push_back(info.id); });
        QObject::connect(manager.get(), &PluginManagerInterface::pluginStopped,
                         [this](const PluginInfo& info) { m_stopped.push_back(info.id); });
        return manager;
    }

    bool start(const ManagedPluginFiles& files, const PluginInfo& info, const std::string& token = {})
    {
        return m_manager->startPlugin(info, TOLVAN_TEST_PLUGIN_EXECUTABLE, files.arguments(token));
    }
    bool stepUntil(const std::function<bool()>& done)
    {
        return test::stepUntil([this] { m_manager->processData(); }, done);
    }
    // Starts the plug-in, waits for its platform and asks it to shut down.
    void startAndShutDown(const ManagedPluginFiles& files, const PluginInfo& info)
    {
        ASSERT_TRUE(start(files, info));
        ASSERT_TRUE(stepUntil([&] { return m_started.size() == 1; }));
        ASSERT_TRUE(m_manager->shutdownPlugin(info.id));
    }
    bool startedOnce(const PluginId& id) const
    {
        return std::count_if(m_started.begin(), m_started.end(),
                             [&](const auto& entry) { return entry.first == id; }) == 1;
    }

    std::string m_previousStoragePath = preferences::StoragePath::storagePath();
    test_support::TemporaryDirectory m_storageFolder;
    test_support::ManualSteadyClock m_clock;
    service_library::LogCapture m_log{Logger::PriorityInformation};
    std::unique_ptr<PersistentKeyValueStorageManager> m_storage;
    std::vector<std::pair<PluginId, std::weak_ptr<PlatformInterface>>> m_started;
    std::vector<PluginId> m_failed;
    std::vector<PluginId> m_notResponding;
    std::vector<PluginId> m_stopped;
    std::unique_ptr<PluginManager> m_manager;
};

TEST_F(PluginManagerTest, APluginThatProvesItsHandshakeBecomesAPlatform)
{
    ManagedPluginFiles files({capabilitiesOf("steam"), withoutCache});
    const PluginInfo steam = pluginInfo("steam", "g1");
    ASSERT_TRUE(start(files, steam));
    const std::string token = m_manager->findRunningPlugin(steam.id)->token;
    EXPECT_EQ(token.size(), 36U);
    EXPECT_EQ(token[14], '4');
    EXPECT_EQ(m_manager->findRunningPluginByHandshake(token), m_manager->findRunningPlugin(steam.id));
    EXPECT_EQ(m_manager->findRunningPluginByHandshake(token.substr(0, 35)), nullptr);
    EXPECT_EQ(m_manager->findRunningPluginByHandshake(""), nullptr);

    ASSERT_TRUE(stepUntil([&] { return !m_started.empty(); }));
    EXPECT_TRUE(m_log.contains("Received connection from 127.0.0.1:"));
    EXPECT_TRUE(
        loggedAt(m_log, Logger::PriorityWarning, "Failed to parse capability: Unrecognized Feature value: Foo"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityInformation, "Plugin 'pluginID/steam_g1' started."));
    ASSERT_TRUE(startedOnce(steam.id));
    const auto platform = m_started.front().second.lock();
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->supportedFeatures(), Feature::ImportOwnedGames);
    EXPECT_EQ(platform->name(), "steam");
    const PluginManager::RunningPlugin* running = m_manager->findRunningPlugin(steam.id);
    EXPECT_EQ(running->state, RunningPluginState::Running);
    EXPECT_EQ(toString(running->state), "Running");
    // The handshake connection now belongs to the platform alone.
    m_manager->processData();
    EXPECT_EQ(m_manager->handshakingConnections(), 0U);
    EXPECT_NE(files.received().find(R"("method":"initialize_cache","params":{"data":{}})"), std::string::npos)
        << files.received();
    EXPECT_TRUE(m_failed.empty());
}

TEST_F(PluginManagerTest, TwoPluginsAreEachMatchedToTheirOwnEntryByToken)
{
    ManagedPluginFiles first({capabilitiesOf("steam"), withoutCache});
    ManagedPluginFiles second({capabilitiesOf("epic"), withoutCache});
    ManagedPluginFiles wrongPlatform({capabilitiesOf("epic"), withoutCache});
    // Started in one order, the connections may come in any: only the tokens tell them apart.
    ASSERT_TRUE(start(second, pluginInfo("epic", "g2")));
    ASSERT_TRUE(start(first, pluginInfo("steam", "g1")));
    ASSERT_TRUE(start(wrongPlatform, pluginInfo("steam", "g3")));
    EXPECT_FALSE(start(first, pluginInfo("steam", "g1")));
    ASSERT_TRUE(stepUntil([&] { return m_started.size() == 2 && m_failed.size() == 1; }));
    EXPECT_TRUE(startedOnce(PluginId(fundamentals::SupportedPlatform("steam"), "g1")));
    EXPECT_TRUE(startedOnce(PluginId(fundamentals::SupportedPlatform("epic"), "g2")));
    EXPECT_EQ(m_failed.front(), PluginId(fundamentals::SupportedPlatform("steam"), "g3"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin 'pluginID/steam_g3' capabilities indicate a different platform: 'epic'."));
    EXPECT_EQ(wrongPlatform.received().find("initialize_cache"), std::string::npos);
}

struct RefusedHandshake {
    const char* name;
    std::string capabilities;
    std::string token;
    std::string logged;
};

class PluginManagerRefusalTest : public PluginManagerTest, public ::testing::WithParamInterface<RefusedHandshake> {};

TEST_P(PluginManagerRefusalTest, AConnectionWithoutTheRightTokenGetsNothingOfTheCache)
{
    const PluginInfo steam = pluginInfo("steam", "g1");
    m_storage->storageForPlugin(7, steam.id).setValue("k", "secret-value");
    ManagedPluginFiles files({GetParam().capabilities, withoutCache});
    ASSERT_TRUE(start(files, steam, GetParam().token));
    ASSERT_TRUE(stepUntil([&] { return m_log.contains(GetParam().logged); }));
    // The dropped connection ends the plug-in's reading: it received all it ever will.
    ASSERT_TRUE(stepUntil([&] { return m_manager->handshakingConnections() == 0; }));
    m_manager->processData();
    EXPECT_TRUE(files.received().find("get_capabilities") != std::string::npos);
    EXPECT_EQ(files.received().find("initialize_cache"), std::string::npos);
    EXPECT_EQ(files.received().find("secret-value"), std::string::npos);
    EXPECT_TRUE(m_started.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, PluginManagerRefusalTest,
    ::testing::Values(
        RefusedHandshake{"Null", capabilitiesOf("steam", "null"), "", "Failed to parse capabilities response"},
        RefusedHandshake{"Missing", R"({"on":"get_capabilities","result":{"platform_name":"steam","features":[]}})", "",
                         "Failed to parse capabilities response"},
        RefusedHandshake{"Unknown", capabilitiesOf("steam"), "0000-guess",
                         "Plugin 'steam' with handshake '0000-guess' not found."},
        RefusedHandshake{"Refused", R"({"on":"get_capabilities","error":{"code":-32603,"message":"no"}})", "",
                         "getCapabilities failed, response code -32603, response message no"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginManagerTest, TheCacheComesBackAtTheNextStartAndAFailedExchangeFailsTheStart)
{
    const PluginInfo steam = pluginInfo("steam", "g1");
    {
        ManagedPluginFiles files(
            {capabilitiesOf("steam"),
             R"({"on":"initialize_cache","result":{},"then":[{"jsonrpc":"2.0","method":"push_cache","params":{"data":{"k":"v"}}}]})"});
        ASSERT_TRUE(start(files, steam));
        ASSERT_TRUE(stepUntil([&] { return m_storage->storageForPlugin(7, steam.id).hasValue("k"); }));
        EXPECT_EQ(m_storage->storageForPlugin(7, steam.id).value("k"), "v");
        m_manager = makeManager();
    }
    {
        ManagedPluginFiles files(
            {capabilitiesOf("steam"),
             R"({"on":"initialize_cache","result":{},"then":[{"jsonrpc":"2.0","method":"push_cache","params":{"data":{}}}]})"});
        ASSERT_TRUE(start(files, steam));
        ASSERT_TRUE(stepUntil([&] { return m_storage->storageForPlugin(7, steam.id).allValues().empty(); }));
        EXPECT_NE(files.received().find(R"("method":"initialize_cache","params":{"data":{"k":"v"}})"),
                  std::string::npos)
            << files.received();
        // The cache goes to the plug-in, never to the log.
        EXPECT_FALSE(m_log.contains(R"({"k":"v"})"));
        m_manager = makeManager();
    }
    m_started.clear();
    ManagedPluginFiles failing(
        {capabilitiesOf("steam"), R"({"on":"initialize_cache","error":{"code":500,"message":"disk full"}})"});
    ASSERT_TRUE(start(failing, steam));
    ASSERT_TRUE(stepUntil([&] { return !m_failed.empty(); }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "updatePersistentStorage failed, response code 500, response message disk full"));
    EXPECT_TRUE(m_started.empty());
    EXPECT_NE(failing.received().find(R"("params":{"data":{}})"), std::string::npos) << failing.received();
}

TEST_F(PluginManagerTest, GarbageFromAPeerIsAnsweredAndDroppedWhileOtherPluginsStart)
{
    Poco::Net::StreamSocket peer;
    peer.connect(Poco::Net::SocketAddress("127.0.0.1", m_manager->port()));
    peer.setReceiveTimeout(Poco::Timespan(60, 0));
    const std::string garbage = "garbage\n{\"jsonrpc\":\"2.0\",\"id\":\"0\",\"result\":7\n";
    peer.sendBytes(garbage.data(), static_cast<int>(garbage.size()));
    ManagedPluginFiles files({capabilitiesOf("steam"), withoutCache});
    ASSERT_TRUE(start(files, pluginInfo("steam", "g1")));
    ASSERT_TRUE(stepUntil([&] { return m_started.size() == 1; }));

    std::string answers;
    while (answers.find("-32700") == std::string::npos) {
        char chunk[4096];
        const int got = peer.receiveBytes(chunk, sizeof(chunk));
        ASSERT_GT(got, 0) << answers;
        answers.append(chunk, static_cast<std::size_t>(got));
    }
    EXPECT_NE(answers.find("get_capabilities"), std::string::npos);
    // The handshake's time runs out: the connection is dropped.
    m_clock.advance(std::chrono::milliseconds(10001));
    ASSERT_TRUE(stepUntil([&] { return m_manager->handshakingConnections() == 0; }));
    EXPECT_TRUE(m_log.contains("getCapabilities failed, response code -32000"));
    for (;;) {
        char chunk[4096];
        const int got = peer.receiveBytes(chunk, sizeof(chunk));
        if (got <= 0) {
            break;
        }
    }
    EXPECT_EQ(m_started.size(), 1U);
}

TEST_F(PluginManagerTest, ASilentPluginIsReportedAndAFailedShutdownKillsIt)
{
    ManagedPluginFiles files({capabilitiesOf("steam"), withoutCache, R"({"on":"shutdown","silent":true})"});
    const PluginInfo steam = pluginInfo("steam", "g1");
    ASSERT_TRUE(start(files, steam));
    ASSERT_TRUE(stepUntil([&] { return m_started.size() == 1; }));
    // Unanswered pings: the third one in a row reports the plug-in.
    ASSERT_TRUE(stepUntil([&] {
        m_clock.advance(std::chrono::milliseconds(5000));
        return !m_notResponding.empty();
    }));
    EXPECT_EQ(m_notResponding.front(), steam.id);
    EXPECT_TRUE(stepUntil([&] { return test_support::occurrencesIn(files.received(), "\"ping\"") >= 3; }));

    ASSERT_TRUE(m_manager->shutdownPlugin(steam.id));
    EXPECT_EQ(m_manager->findRunningPlugin(steam.id)->state, RunningPluginState::ShutdownSent);
    ASSERT_TRUE(stepUntil([&] { return files.received().find("\"shutdown\"") != std::string::npos; }));
    m_clock.advance(std::chrono::milliseconds(1001));
    ASSERT_TRUE(stepUntil([&] { return !m_stopped.empty(); }));
    EXPECT_TRUE(
        loggedAt(m_log, Logger::PriorityWarning, "Plugin 'pluginID/steam_g1' shutdown failed, killing process"));
    EXPECT_EQ(m_manager->findRunningPlugin(steam.id)->state, RunningPluginState::Shutdown);
    EXPECT_EQ(m_manager->findRunningPlugin(steam.id)->pid, -1);
}

TEST_F(PluginManagerTest, AnAnsweredShutdownWaitsForTheProcessToEnd)
{
    ManagedPluginFiles files({capabilitiesOf("steam"), withoutCache, R"({"on":"shutdown","result":{},"close":true})"});
    const PluginInfo steam = pluginInfo("steam", "g1");
    ASSERT_NO_FATAL_FAILURE(startAndShutDown(files, steam));
    ASSERT_TRUE(stepUntil([&] { return !m_stopped.empty(); }));
    EXPECT_TRUE(m_log.contains("Received onPluginShutdownSuccess for plugin 'pluginID/steam_g1'."));
    EXPECT_FALSE(m_log.contains("killing process"));
    EXPECT_EQ(m_manager->findRunningPlugin(steam.id)->state, RunningPluginState::Shutdown);
}

TEST_F(PluginManagerTest, AProcessThatOutlivesItsAnsweredShutdownIsKilled)
{
    ManagedPluginFiles files({capabilitiesOf("steam"), withoutCache, R"({"on":"shutdown","result":{},"hang":true})"});
    const PluginInfo steam = pluginInfo("steam", "g1");
    ASSERT_NO_FATAL_FAILURE(startAndShutDown(files, steam));
    ASSERT_TRUE(
        stepUntil([&] { return m_manager->findRunningPlugin(steam.id)->state == RunningPluginState::ShuttingDown; }));
    m_manager->processData();
    EXPECT_TRUE(m_stopped.empty());
    m_clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(stepUntil([&] { return !m_stopped.empty(); }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin 'pluginID/steam_g1' did not end after its shutdown, killing process"));
    EXPECT_EQ(m_manager->findRunningPlugin(steam.id)->pid, -1);
}

}  // namespace
}  // namespace tolvan::plugin_platform
