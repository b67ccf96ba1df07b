/*
 * Drives a real PluginManager against child processes that play scripts, and checks a plug-in's
 * life from start through handshake and cache exchange to shutdown, crash or kill. A test installs
 * a script below the root, starts the plug-in, and then turns the manager by hand with stepUntil
 * until a recorded signal, a log line or a state appears. Processes and sockets run in real time,
 * while the manager's time-outs follow m_clock, which moves when a test advances it. The fixture's
 * slots collect the signals in vectors, and the plug-in's own log file tells what the manager sent
 * it.
 */
#include "plugin_platform/PluginManager.h"

#include "fundamentals/PauseSignal.h"
#include "plugin_platform/internals/AuthenticationProxy.h"
#include "plugin_platform/internals/PluginExecutorLinux.h"
#include "plugin_platform/tests/InstalledTestPlugin.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "preferences/StoragePath.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "test_support/BuiltPaths.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/LoggedLines.h"
#include "test_support/ManualClock.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>
#include <QCoreApplication>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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

// The token is pasted in as JSON text, so the quotes are the caller's part: null without quotes
// becomes a JSON null. With the default the handshake succeeds, as the test plug-in puts its own
// token in place of $TOKEN. Foo is a feature the manager does not know; it is skipped with a
// warning and does not fail the start.
const std::string capabilitiesOf(const std::string& platform, const std::string& token = "\"$TOKEN\"")
{
    return R"({"on":"get_capabilities","result":{"platform_name":")" + platform +
           R"(","features":["ImportOwnedGames","Foo"],"token":)" + token + "}}";
}
// The manager takes "method not found" as a plug-in that keeps no cache and starts the platform
// all the same. Another error code at this step, such as 500 in the cache test below, fails the
// start.
const std::string withoutCache = R"({"on":"initialize_cache","error":{"code":-32601,"message":"Method not found"}})";

PluginInfo pluginInfo(const std::string& platform, const std::string& id)
{
    return PluginInfo(PluginId(fundamentals::SupportedPlatform(platform), id), platform);
}

// The platform of a plug-in that stopped, and whether it ended by itself after its shutdown.
struct StoppedPlugin {
    PluginId id;
    bool graceful;
};

class PluginManagerTest : public ::testing::Test {
protected:
    PluginManagerTest()
    {
        // These setters are static and so reach beyond this fixture. They run before the storage
        // manager is built, so that it works in the temporary folder.
        preferences::StoragePath::setStoragePath(m_storageFolder.string());
        sql_fundamentals::key_value_storage::internals::CredentialProtection::setKeyFileForTesting(
            m_storageFolder.string() + "/credentials.key");
        std::ofstream(runnerPath()) << "# read by no one\n";
        std::filesystem::create_directories(logs());
        m_storage = std::make_unique<PersistentKeyValueStorageManager>();
        m_manager = makeManager();
    }

    ~PluginManagerTest() override
    {
        // The manager goes first because it was given the storage by reference to use, and its
        // slots write into this fixture. Ending it also ends the plug-ins it still runs.
        m_manager.reset();
        m_storage.reset();
        // The path is shared by the whole process, so the one found before this test is put back
        // for the next.
        preferences::StoragePath::setStoragePath(m_previousStoragePath);
    }

    std::string root() const { return m_root.string() + "/plugins"; }
    std::string logs() const { return m_root.string() + "/logs"; }
    std::string runnerPath() const { return m_root.string() + "/runner.jsonl"; }

    std::unique_ptr<PluginManager> makeManager()
    {
        // A scripted plug-in is run as the test executable with the runner file and the script as
        // its first arguments. The user id is fixed at 7, which is why the tests look into the
        // storages of user 7.
        auto manager = std::make_unique<PluginManager>(
            fundamentals::PauseSignal::nonPauseable_, root(), std::vector<std::string>{}, TOLVAN_TEST_PLUGIN_EXECUTABLE,
            runnerPath(), [] { return 7ULL; }, *m_storage, "", logs(), &m_clock);
        QObject::connect(manager.get(), &PluginManagerInterface::platformStarted,
                         [this](std::weak_ptr<PlatformInterface> platform, const PluginInfo& info) {
                             m_started.emplace_back(info.id, platform);
                         });
        QObject::connect(manager.get(), &PluginManagerInterface::platformStartFailed,
                         [this](const PluginInfo& info) { m_failed.push_back(info.id); });
        QObject::connect(manager.get(), &PluginManagerInterface::platformNotResponding,
                         [this](const PluginInfo& info) { m_notResponding.push_back(info.id); });
        QObject::connect(manager.get(), &PluginManagerInterface::platformStopped,
                         [this](const PluginInfo& info, bool graceful) {
                             m_stopped.push_back({info.id, graceful});
                         });
        // The two signals share one signature and can be connected in a loop; platformAdded passes
        // another type and is connected apart. The counter is expected to stay at zero.
        for (auto signal : {&PluginManagerInterface::platformRemoved, &PluginManagerInterface::platformChanged}) {
            QObject::connect(manager.get(), signal, [this](const PluginInfo&) { ++m_neverEmitted; });
        }
        QObject::connect(manager.get(), &PluginManagerInterface::platformAdded,
                         [this](const external_platforms_fundamentals::AvailablePlugin&) { ++m_neverEmitted; });
        return manager;
    }

    // A scripted plug-in installed below the root, started as a script of the test plug-in.
    PluginInfo install(const std::string& platform, const std::string& guid, const std::vector<std::string>& script)
    {
        // Installing the same guid again puts the new script in place of the old one, which
        // several tests use between two starts.
        test::installScriptedPlugin(root() + "/installed", platform, guid, script);
        return pluginInfo(platform, guid);
    }
    // The lines the plug-in received: its log file.
    std::string received(const PluginInfo& info) const
    {
        // The id goes into the name unchanged here, while the manager writes an underscore for a
        // character such as the colon: for a:b its file is plugin-steam-a_b.log. Use this helper
        // for ids without such characters.
        std::ifstream file(logs() + "/plugin-" + info.id.platform().str() + "-" + info.id.id() + ".log");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // One turn is a manager step followed by the Qt events. No turn moves m_clock, so a slow
    // machine waits longer without coming nearer to a time-out on that clock. The member hides the
    // function of the same name, hence the qualified call inside.
    bool stepUntil(const std::function<bool()>& done)
    {
        return test::stepUntil(
            [this] {
                m_manager->processData();
                QCoreApplication::processEvents();
            },
            done);
    }
    // Starts the plug-in, waits for its platform and asks it to shut down.
    void startAndShutDown(const PluginInfo& info)
    {
        // A failing ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        // It waits for exactly one entry in m_started, which therefore has to be empty before the
        // call.
        ASSERT_TRUE(m_manager->startPlugin(info));
        ASSERT_TRUE(stepUntil([&] { return m_started.size() == 1; }));
        m_manager->stopPlugin(info);
        // Checked with no step in between, so an answer to the shutdown has not yet been handled
        // and cannot have moved the state on.
        EXPECT_EQ(m_manager->findRunningPluginById(info.id)->state, RunningPluginState::ShutdownSent);
    }
    bool startedOnce(const PluginId& id) const
    {
        // A platform reported twice is as wrong as one not reported, so the count must be exactly
        // one.
        return std::count_if(m_started.begin(), m_started.end(),
                             [&](const auto& entry) { return entry.first == id; }) == 1;
    }
    static std::string errorOf(const std::function<void()>& call) { return test_support::errorMessageOf(call); }

    // Member initializers run before the constructor's body, so this reads the path before the
    // body replaces it.
    std::string m_previousStoragePath = preferences::StoragePath::storagePath();
    test_support::TemporaryDirectory m_storageFolder;
    test_support::TemporaryDirectory m_root;
    test_support::ManualSteadyClock m_clock;
    // Captured down to debug, so that a check for text that must not be logged covers the debug
    // lines too.
    service_library::LogCapture m_log{Logger::PriorityDebug};
    std::unique_ptr<PersistentKeyValueStorageManager> m_storage;
    // Held weakly, so that the record does not keep a platform alive. The test with a second
    // connection relies on this to see the first platform go.
    std::vector<std::pair<PluginId, std::weak_ptr<PlatformInterface>>> m_started;
    std::vector<PluginId> m_failed;
    std::vector<PluginId> m_notResponding;
    std::vector<StoppedPlugin> m_stopped;
    int m_neverEmitted = 0;
    std::unique_ptr<PluginManager> m_manager;
};

TEST_F(PluginManagerTest, APluginThatProvesItsHandshakeBecomesAPlatform)
{
    const PluginInfo steam = install("steam", "g1", {R"({"report":true})", capabilitiesOf("steam"), withoutCache});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    // The token exists as soon as startPlugin returns, before any step, since the process receives
    // it as an argument.
    const std::string token = m_manager->findRunningPluginById(steam.id)->handshake;
    // The form of a random UUID: groups of 8, 4, 4, 4 and 12 digits with four hyphens make 36
    // characters, and the version digit 4 stands at index 8 + 1 + 4 + 1 = 14.
    EXPECT_EQ(token.size(), 36U);
    EXPECT_EQ(token[14], '4');
    EXPECT_EQ(m_manager->findRunningPluginByHandshake(token), m_manager->findRunningPluginById(steam.id));
    // The look-up compares whole tokens: neither the first 35 characters nor an empty string may
    // find the entry.
    EXPECT_EQ(m_manager->findRunningPluginByHandshake(token.substr(0, 35)), nullptr);
    EXPECT_EQ(m_manager->findRunningPluginByHandshake(""), nullptr);
    // The three parts add up to 50 s, the budget that a plug-in which never connects is later seen
    // to use up.
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityInformation,
                         "Plugin pluginID/steam_g1 process started, waiting for 30 s for connection + 10 for "
                         "capabilities + 10 for persistent storage"));

    ASSERT_TRUE(stepUntil([&] { return !m_started.empty(); }));
    EXPECT_TRUE(m_log.contains("Received connection from 127.0.0.1:"));
    EXPECT_TRUE(
        loggedAt(m_log, Logger::PriorityWarning, "Failed to parse capability: Unrecognized Feature value: Foo"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityInformation, "Plugin 'pluginID/steam_g1' started."));
    ASSERT_TRUE(startedOnce(steam.id));
    const auto platform = m_started.front().second.lock();
    ASSERT_NE(platform, nullptr);
    // The unknown Foo left no trace in the set: the known feature beside it is kept.
    EXPECT_EQ(platform->supportedFeatures(), Feature::ImportOwnedGames);
    EXPECT_EQ(platform->name(), "steam");
    const PluginManager::RunningPlugin* running = m_manager->findRunningPluginById(steam.id);
    EXPECT_EQ(running->state, RunningPluginState::Running);
    EXPECT_EQ(toString(running->state), "Running");
    // The handshake connection now belongs to the platform alone.
    m_manager->processData();
    EXPECT_EQ(m_manager->handshakingConnections(), 0U);
    const std::string lines = received(steam);
    // With nothing stored yet the plug-in still gets the request, with an empty object as its
    // data.
    EXPECT_NE(lines.find(R"("method":"initialize_cache","params":{"data":{}})"), std::string::npos) << lines;
    // A script plug-in: the runner and the script before the token, the port and the log file.
    const std::string script = root() + "/installed/steam_g1/script.jsonl";
    const std::string log = logs() + "/plugin-steam-g1.log";
    EXPECT_NE(lines.find(R"("arguments":[")" + runnerPath() + R"(",")" + script + R"(",")" + token + R"(",")" +
                         std::to_string(m_manager->port()) + R"(",")" + log + R"("])"),
              std::string::npos)
        << lines;
    EXPECT_TRUE(m_failed.empty());
}

TEST_F(PluginManagerTest, AProgramPluginStartsInItsFolderWithTheThreeArgumentsAndNoneOfTheClientsFiles)
{
    test::installNativePlugin(root() + "/installed", "steam", "a:b",
                              {R"({"report":true})", capabilitiesOf("steam"), withoutCache});
    const PluginInfo steam = pluginInfo("steam", "a:b");
    // A descriptor of the client's own, which the plug-in must not get.
    std::ofstream clientFile(m_root.string() + "/client-file");
    ASSERT_TRUE(m_manager->startPlugin(steam));
    const std::string token = m_manager->findRunningPluginById(steam.id)->handshake;
    ASSERT_TRUE(stepUntil([&] { return !m_started.empty(); }));
    // The folder keeps the colon of the id, steam_a:b, but the log file's name has an underscore
    // in its place. The arguments are token, port and log file, without the runner and script a
    // scripted plug-in gets in front.
    std::ifstream file(logs() + "/plugin-steam-a_b.log");
    const std::string lines(std::istreambuf_iterator<char>(file), {});
    const std::string directory = std::filesystem::canonical(root() + "/installed/steam_a:b").string();
    EXPECT_NE(lines.find(R"({"report":{"arguments":[")" + token + R"(",")" + std::to_string(m_manager->port()) +
                         R"(",")" + logs() + R"(/plugin-steam-a_b.log"],"cwd":")" + directory +
                         R"(","descriptors":[0,1,2]}})"),
              std::string::npos)
        << lines;
}

TEST_F(PluginManagerTest, TwoPluginsAreEachMatchedToTheirOwnEntryByToken)
{
    const PluginInfo first = install("steam", "g1", {capabilitiesOf("steam"), withoutCache});
    const PluginInfo second = install("epic", "g2", {capabilitiesOf("epic"), withoutCache});
    // Installed as a steam plug-in, it answers as epic: its token is right, but the platform name
    // does not fit its entry.
    const PluginInfo wrongPlatform = install("steam", "g3", {capabilitiesOf("epic"), withoutCache});
    // Started in one order, the connections may come in any: only the tokens tell them apart.
    ASSERT_TRUE(m_manager->startPlugin(second));
    ASSERT_TRUE(m_manager->startPlugin(first));
    ASSERT_TRUE(m_manager->startPlugin(wrongPlatform));
    // The second start throws and leaves the running entry as it was: the same plug-in still
    // becomes a platform below.
    EXPECT_EQ(errorOf([&] { m_manager->startPlugin(first); }),
              "Plugin 'pluginID/steam_g1' is already running or downloading (state Initializing).");
    ASSERT_TRUE(stepUntil([&] { return m_started.size() == 2 && m_failed.size() == 1; }));
    EXPECT_TRUE(startedOnce(first.id));
    EXPECT_TRUE(startedOnce(second.id));
    EXPECT_EQ(m_failed.front(), wrongPlatform.id);
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin 'pluginID/steam_g3' capabilities indicate a different platform: 'epic'."));
    // The mismatch is found before the cache step, so nothing stored goes to a plug-in that names
    // another platform.
    EXPECT_EQ(received(wrongPlatform).find("initialize_cache"), std::string::npos);
    // The wrong one keeps its entry until its process ends: the test plug-in ends with its connection.
    ASSERT_TRUE(stepUntil([&] { return m_manager->findRunningPluginById(wrongPlatform.id) == nullptr; }));
    // The refused plug-in is told of twice in different ways: as failed when its answer is
    // rejected, and as stopped once its process has ended. No shutdown was asked for, so the stop
    // is not graceful.
    ASSERT_EQ(m_stopped.size(), 1U);
    EXPECT_EQ(m_stopped.front().id, wrongPlatform.id);
    EXPECT_FALSE(m_stopped.front().graceful);
}

// One way of answering without a valid token. The name becomes part of the test's name, so it must
// be unique and made of letters, digits or underscores; logged is the line that shows the refusal
// has happened.
struct RefusedHandshake {
    const char* name;
    std::string capabilities;
    std::string logged;
};

class PluginManagerRefusalTest : public PluginManagerTest, public ::testing::WithParamInterface<RefusedHandshake> {};

TEST_P(PluginManagerRefusalTest, AConnectionWithoutTheRightTokenGetsNothingOfTheCache)
{
    const PluginInfo steam = install("steam", "g1", {GetParam().capabilities, withoutCache});
    // Put into the store first, so that a cache sent by mistake would carry a value the test can
    // recognise.
    m_storage->storageForPlugin(7, steam.id).setValue("k", "secret-value");
    ASSERT_TRUE(m_manager->startPlugin(steam));
    ASSERT_TRUE(stepUntil([&] { return m_log.contains(GetParam().logged); }));
    // The dropped connection ends the plug-in's reading: it received all it ever will.
    ASSERT_TRUE(stepUntil([&] { return m_manager->handshakingConnections() == 0; }));
    m_manager->processData();
    // Shows that the plug-in was connected and did read requests; without this the two checks for
    // absent text would also pass for a plug-in that heard nothing.
    EXPECT_TRUE(received(steam).find("get_capabilities") != std::string::npos);
    EXPECT_EQ(received(steam).find("initialize_cache"), std::string::npos);
    EXPECT_EQ(received(steam).find("secret-value"), std::string::npos);
    EXPECT_TRUE(m_started.empty());
}

// The first two cases already fail when the answer is parsed. The third is well formed but its
// token belongs to no entry, and the fourth is an error in place of an answer.
INSTANTIATE_TEST_SUITE_P(
    Tokens, PluginManagerRefusalTest,
    ::testing::Values(
        RefusedHandshake{"Null", capabilitiesOf("steam", "null"), "Failed to parse capabilities response"},
        RefusedHandshake{"Missing", R"({"on":"get_capabilities","result":{"platform_name":"steam","features":[]}})",
                         "Failed to parse capabilities response"},
        RefusedHandshake{"Unknown", capabilitiesOf("steam", "\"0000-guess\""),
                         "Plugin 'steam' with handshake '0000-guess' not found."},
        RefusedHandshake{"Refused", R"({"on":"get_capabilities","error":{"code":-32603,"message":"no"}})",
                         "getCapabilities failed, response code -32603, response message no"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginManagerTest, TheCacheComesBackAtTheNextStartAndAFailedExchangeFailsTheStart)
{
    // Three starts share one storage. The first begins empty and pushes k = v; the second is given
    // k = v and pushes an empty object; the third is given the empty cache and answers with an
    // error.
    const PluginInfo steam = pluginInfo("steam", "g1");
    install(
        "steam", "g1",
        {capabilitiesOf("steam"),
         R"({"on":"initialize_cache","result":{},"then":[{"jsonrpc":"2.0","method":"push_cache","params":{"data":{"k":"v"}}}]})"});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    // The push follows the plug-in's answer to initialize_cache, so the test waits for the stored
    // value and not for the platform.
    ASSERT_TRUE(stepUntil([&] { return m_storage->storageForPlugin(7, steam.id).hasValue("k"); }));
    EXPECT_EQ(m_storage->storageForPlugin(7, steam.id).value("k"), "v");
    // The new manager is built before the assignment ends the old one and its plug-in, so both
    // exist for a moment, each with its own port. m_storage stays, which is what carries the cache
    // over.
    m_manager = makeManager();

    // Done after the old plug-in has ended, so that the lines read below belong to the next start
    // alone.
    std::filesystem::remove(logs() + "/plugin-steam-g1.log");
    install(
        "steam", "g1",
        {capabilitiesOf("steam"),
         R"({"on":"initialize_cache","result":{},"then":[{"jsonrpc":"2.0","method":"push_cache","params":{"data":{}}}]})"});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    // A push replaces the whole cache and does not merge into it: the empty object removes k.
    ASSERT_TRUE(stepUntil([&] { return m_storage->storageForPlugin(7, steam.id).allValues().empty(); }));
    EXPECT_NE(received(steam).find(R"("method":"initialize_cache","params":{"data":{"k":"v"}})"), std::string::npos)
        << received(steam);
    // The cache goes to the plug-in, never to the log.
    EXPECT_FALSE(m_log.contains(R"({"k":"v"})"));
    m_manager = makeManager();

    // The earlier rounds added platforms here; cleared, the list shows at the end that this start
    // produced none.
    m_started.clear();
    std::filesystem::remove(logs() + "/plugin-steam-g1.log");
    install("steam", "g1",
            {capabilitiesOf("steam"), R"({"on":"initialize_cache","error":{"code":500,"message":"disk full"}})"});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    // Unlike "method not found", this error counts as a failed exchange, and the plug-in is
    // reported as failed although its handshake was right.
    ASSERT_TRUE(stepUntil([&] { return !m_failed.empty(); }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "updatePersistentStorage failed, response code 500, response message disk full"));
    EXPECT_TRUE(m_started.empty());
    EXPECT_NE(received(steam).find(R"("params":{"data":{}})"), std::string::npos) << received(steam);
}

TEST_F(PluginManagerTest, GarbageFromAPeerIsAnsweredAndDroppedWhileOtherPluginsStart)
{
    Poco::Net::StreamSocket peer;
    peer.connect(Poco::Net::SocketAddress("127.0.0.1", m_manager->port()));
    // A real-time limit on each blocking read: if the manager never answers, receiveBytes throws
    // after a minute and the test fails without hanging.
    peer.setReceiveTimeout(Poco::Timespan(60, 0));
    // Two bad lines: the first is no JSON at all, the second an object without its closing brace.
    const std::string garbage = "garbage\n{\"jsonrpc\":\"2.0\",\"id\":\"0\",\"result\":7\n";
    peer.sendBytes(garbage.data(), static_cast<int>(garbage.size()));
    ASSERT_TRUE(m_manager->startPlugin(install("steam", "g1", {capabilitiesOf("steam"), withoutCache})));
    ASSERT_TRUE(stepUntil([&] { return m_started.size() == 1; }));

    std::string answers;
    // TCP may cut the stream anywhere, so the pieces are joined and the search runs over the whole
    // text. -32700 is JSON-RPC's code for a parse error.
    while (answers.find("-32700") == std::string::npos) {
        char chunk[4096];
        const int got = peer.receiveBytes(chunk, sizeof(chunk));
        ASSERT_GT(got, 0) << answers;
        answers.append(chunk, static_cast<std::size_t>(got));
    }
    // The manager asks a connection who it is before it knows whether a plug-in is behind it, so
    // this stranger was asked as well.
    EXPECT_NE(answers.find("get_capabilities"), std::string::npos);
    // The handshake's time runs out: the connection is dropped.
    m_clock.advance(std::chrono::milliseconds(10001));
    ASSERT_TRUE(stepUntil([&] { return m_manager->handshakingConnections() == 0; }));
    EXPECT_TRUE(m_log.contains("getCapabilities failed, response code -32000"));
    // Reads what is left until the peer's end of the stream, which gives 0. Had the manager kept
    // the connection open, the receive time-out would throw here.
    for (;;) {
        char chunk[4096];
        const int got = peer.receiveBytes(chunk, sizeof(chunk));
        if (got <= 0) {
            break;
        }
    }
    EXPECT_EQ(m_started.size(), 1U);
}

TEST_F(PluginManagerTest, AConnectionFromAnotherUsersSocketIsClosedBeforeAnyRequest)
{
    // A child that becomes another user connects: the kernel names that user as the socket's owner.
    ASSERT_EQ(::getuid(), 0U) << "the test needs to be able to become another user";
    // The child's one-byte way to report: F for no connection, T for a byte received from the
    // manager, C for a connection closed without one.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child of a process with threads (the manager's) may only make system calls: another
    // thread may have held the allocator's lock at the fork.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_manager->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Giving up the user's rights needs root, which is why the test asserts it first. _exit
        // ends the child without running the parent's destructors or test code.
        if (::setuid(65534) != 0) {
            ::_exit(2);
        }
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        char outcome = 'F';
        // The kernel completes the connection before the manager accepts it, so connect succeeds
        // even for a refused user. The refusal shows in the read, which blocks until the manager
        // closes the socket.
        if (socket >= 0 && ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            char received = 0;
            // Whatever comes, the child reports it: a byte means the manager talked to it.
            outcome = ::read(socket, &received, 1) > 0 ? 'T' : 'C';
        }
        (void)::write(ready[1], &outcome, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ASSERT_TRUE(stepUntil([&] { return m_log.contains("on the plug-ins' port: only programs of user"); }));
    char outcome = 0;
    // The parent has closed its own write end, so a child that dies without reporting gives 0 here
    // and not an endless wait.
    ASSERT_EQ(::read(ready[0], &outcome, 1), 1);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(outcome, 'C');
    EXPECT_EQ(m_manager->handshakingConnections(), 0U);
    // Together with the child's C this shows that the owner is checked before the first request
    // goes out.
    EXPECT_FALSE(m_log.contains("sending get_capabilities"));
}

TEST_F(PluginManagerTest, APluginThatNeverConnectsIsKilledWhenItsBudgetEndsAndMayStartAgain)
{
    const PluginInfo steam = install("steam", "g1", {R"({"stay":true})"});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    m_manager->processData();
    // 49.9 s leave the plug-in inside its budget of 30 + 10 + 10 s; the 101 ms added below bring
    // the time to 50.001 s and past it.
    m_clock.advance(std::chrono::milliseconds(49900));
    m_manager->processData();
    EXPECT_TRUE(m_failed.empty());
    EXPECT_EQ(m_manager->findRunningPluginById(steam.id)->state, RunningPluginState::Initializing);
    m_clock.advance(std::chrono::milliseconds(101));
    m_manager->processData();
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin pluginID/steam_g1 started, no capabilities response, killing process"));
    ASSERT_EQ(m_failed.size(), 1U);
    EXPECT_EQ(m_manager->findRunningPluginById(steam.id), nullptr);
    // A start that ran out of time is told as failed and not also as stopped, though its process
    // was killed. The entry goes in the same step.
    EXPECT_TRUE(m_stopped.empty());
    // The entry is gone: the next start is accepted.
    install("steam", "g1", {capabilitiesOf("steam"), withoutCache});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    ASSERT_TRUE(stepUntil([&] { return m_started.size() == 1; }));
    EXPECT_EQ(m_failed.size(), 1U);
}

TEST_F(PluginManagerTest, APluginThatExitsWhileInitializingIsStoppedNotFailed)
{
    const PluginInfo steam = install("steam", "g1", {R"({"exit":3})"});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    // A process that ends by itself before its handshake is told the other way round from a
    // timed-out one: as stopped, not graceful, and with nothing in m_failed.
    ASSERT_TRUE(stepUntil([&] { return !m_stopped.empty(); }));
    EXPECT_TRUE(
        loggedAt(m_log, Logger::PriorityInformation, "Plugin pluginID/steam_g1 stopped, previous state Initializing"));
    EXPECT_EQ(m_stopped.front().id, steam.id);
    EXPECT_FALSE(m_stopped.front().graceful);
    EXPECT_TRUE(m_failed.empty());
}

TEST_F(PluginManagerTest, AProgramThatCannotRunFailsTheStartAndFreesTheEntry)
{
    const std::string folder = test::installScriptedPlugin(root() + "/installed", "steam", "g1", {});
    // Turns the scripted plug-in into a program plug-in by replacing its manifest with one that
    // names an executable.
    std::ofstream(folder + "/manifest.json") << R"({"platform":"steam","guid":"g1","version":"1.0","executable":"x"})";
    std::ofstream(folder + "/x") << "not a program\n";
    // The permission is granted so that the file's content, and not a missing right, is what makes
    // the execution fail.
    std::filesystem::permissions(folder + "/x", std::filesystem::perms::all);
    EXPECT_FALSE(m_manager->startPlugin(pluginInfo("steam", "g1")));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError, "Failed to start plugin 'pluginID/steam_g1'."));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError, "Failed to execute child process '" + folder + "/x': "));
    // startPlugin already returned false; the failed signal is looked for after a step, as the
    // slots may hear of it through the manager's deferred calls.
    m_manager->processData();
    ASSERT_EQ(m_failed.size(), 1U);
    EXPECT_TRUE(m_stopped.empty());
    EXPECT_EQ(m_manager->findRunningPluginById(pluginInfo("steam", "g1").id), nullptr);
}

TEST_F(PluginManagerTest, AnIdThatNamesNoFolderFailsEachStartAndLeavesNoEntry)
{
    for (const std::string guid : {"a/b", "..", "."}) {
        const PluginInfo refused = pluginInfo("steam", guid);
        // The second attempt would be refused as already running if the first had left its entry
        // behind.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(m_manager->startPlugin(refused)) << guid;
            EXPECT_EQ(m_manager->findRunningPluginById(refused.id), nullptr) << guid;
        }
    }
    m_manager->processData();
    // Each attempt reports its own failure, in the order of the calls: three ids tried twice make
    // six.
    EXPECT_EQ(m_failed, (std::vector<PluginId>{pluginInfo("steam", "a/b").id, pluginInfo("steam", "a/b").id,
                                               pluginInfo("steam", "..").id, pluginInfo("steam", "..").id,
                                               pluginInfo("steam", ".").id, pluginInfo("steam", ".").id}));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin id pluginID/steam_a/b cannot name a plugin folder; not started"));
    // A start that throws (no release to download from) is reported and leaves no entry either.
    EXPECT_EQ(errorOf([&] { m_manager->startPlugin(pluginInfo("steam", "none")); }), "Not updatable plugin");
    EXPECT_EQ(m_manager->findRunningPluginById(pluginInfo("steam", "none").id), nullptr);
    m_manager->processData();
    // The start that threw adds the seventh report. Its id could name a folder, but nothing is
    // installed there.
    EXPECT_EQ(m_failed.size(), 7U);
    EXPECT_EQ(m_failed.back(), pluginInfo("steam", "none").id);
    // A good id starts all the same.
    const PluginInfo steam = install("steam", "g1", {capabilitiesOf("steam"), withoutCache});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    ASSERT_TRUE(stepUntil([&] { return m_started.size() == 1; }));
    EXPECT_TRUE(startedOnce(steam.id));
}

TEST_F(PluginManagerTest, APushedCacheWithoutDataLeavesTheStoreEmpty)
{
    const PluginInfo steam = install(
        "steam", "g1",
        {capabilitiesOf("steam"),
         R"({"on":"initialize_cache","result":{},"then":[{"jsonrpc":"2.0","method":"push_cache","params":{}}]})"});
    // Stored first, so that the wait below sees the push take effect and is not satisfied by a
    // store that was empty from the start.
    m_storage->storageForPlugin(7, steam.id).setValue("k", "v");
    ASSERT_TRUE(m_manager->startPlugin(steam));
    ASSERT_TRUE(stepUntil([&] { return m_storage->storageForPlugin(7, steam.id).allValues().empty(); }));
    EXPECT_NE(received(steam).find(R"("method":"initialize_cache","params":{"data":{"k":"v"}})"), std::string::npos)
        << received(steam);
}

TEST_F(PluginManagerTest, StoppingAPluginThatIsNotRunningIsRefused)
{
    // The two refusals differ: a plug-in without an entry makes stopPlugin throw, while one that
    // is still initializing gives a warning and keeps its state.
    EXPECT_EQ(errorOf([&] { m_manager->stopPlugin(pluginInfo("steam", "z")); }),
              "Given plugin pluginID/steam_z is not running");
    // This script holds the process open without a handshake, so the entry cannot leave
    // Initializing while the test looks at it.
    const PluginInfo steam = install("steam", "g1", {R"({"stay":true})"});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    m_manager->stopPlugin(steam);
    EXPECT_TRUE(
        loggedAt(m_log, Logger::PriorityWarning,
                 "Failed to stop plugin pluginID/steam_g1 because is not in running state, state Initializing"));
    EXPECT_EQ(m_manager->findRunningPluginById(steam.id)->state, RunningPluginState::Initializing);
}

TEST_F(PluginManagerTest, ASilentPluginIsReportedAtEveryMissedPingFromTheThirdAndAFailedShutdownKillsIt)
{
    // The script has no line for ping, so pings are received and logged but get no answer. The
    // shutdown is received in the same silence.
    const PluginInfo steam =
        install("steam", "g1", {capabilitiesOf("steam"), withoutCache, R"({"on":"shutdown","silent":true})"});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    ASSERT_TRUE(stepUntil([&] { return m_started.size() == 1; }));
    // Unanswered pings: the third one in a row reports the plug-in, the fourth again.
    for (std::size_t missed = 1; missed <= 4; ++missed) {
        // The clock may move only once this ping has gone out; otherwise the time would pass
        // before the request whose time-out the round is about.
        ASSERT_TRUE(stepUntil([&] { return test_support::occurrencesIn(received(steam), "\"ping\"") >= missed; }));
        // Past the ping's time-out, which is also when the next ping is due.
        m_clock.advance(std::chrono::milliseconds(5001));
        // Reports pass through the manager's deferred calls, so the second step handles what the
        // first one may have queued.
        m_manager->processData();
        m_manager->processData();
        // The expected count after 1, 2, 3 and 4 missed pings is 0, 0, 1 and 2.
        EXPECT_EQ(m_notResponding.size(), missed >= 3 ? missed - 2 : 0U) << missed;
    }
    EXPECT_EQ(m_notResponding.front(), steam.id);
    // Missed pings are reported and nothing more: the plug-in keeps running until someone stops
    // it.
    EXPECT_EQ(m_manager->findRunningPluginById(steam.id)->state, RunningPluginState::Running);

    m_manager->stopPlugin(steam);
    EXPECT_EQ(m_manager->findRunningPluginById(steam.id)->state, RunningPluginState::ShutdownSent);
    // As with the pings, the request has to be out before the clock passes its time-out.
    ASSERT_TRUE(stepUntil([&] { return received(steam).find("\"shutdown\"") != std::string::npos; }));
    m_clock.advance(std::chrono::milliseconds(1001));
    ASSERT_TRUE(stepUntil([&] { return !m_stopped.empty(); }));
    EXPECT_TRUE(
        loggedAt(m_log, Logger::PriorityWarning, "Plugin 'pluginID/steam_g1' shutdown failed, killing process"));
    EXPECT_FALSE(m_stopped.front().graceful);
    EXPECT_EQ(m_manager->findRunningPluginById(steam.id), nullptr);
}

TEST_F(PluginManagerTest, AnAnsweredShutdownWaitsForTheProcessToEnd)
{
    const PluginInfo steam =
        install("steam", "g1",
                {capabilitiesOf("steam"), withoutCache, R"({"on":"ping","result":{},"repeat":true})",
                 R"({"on":"shutdown","result":{},"close":true})"});
    ASSERT_NO_FATAL_FAILURE(startAndShutDown(steam));
    ASSERT_TRUE(stepUntil([&] { return !m_stopped.empty(); }));
    // The answer and the end of the process reach the manager on two threads: on a busy machine
    // the end may come first, and the stop is graceful either way.
    EXPECT_FALSE(m_log.contains("killing process"));
    // Graceful means that the process ended after its shutdown was asked for and the manager did
    // not have to kill it.
    EXPECT_TRUE(m_stopped.front().graceful);
    EXPECT_EQ(m_manager->findRunningPluginById(steam.id), nullptr);
}

// The order a busy machine makes: a report of the plug-in was read (on the platform's own turn)
// and waits among the manager's deferred calls, while the process ends; the step that finds the
// end handles the report after it. Each report (the shutdown's success or failure, a missed ping)
// leaves the entry ended: it is gone after that step, the stop is told once and nothing else, and
// a start asked then is accepted.
TEST_F(PluginManagerTest, AReportHandledAfterTheProcessEndedLeavesTheEntryEnded)
{
    enum class Report { ShutdownSuccess, ShutdownFailure, NotResponding };
    for (const Report report : {Report::ShutdownSuccess, Report::ShutdownFailure, Report::NotResponding}) {
        SCOPED_TRACE(static_cast<int>(report));
        // The rounds share one fixture, and startAndShutDown waits for exactly one started
        // platform, so the records of the last round must go.
        m_stopped.clear();
        m_started.clear();
        m_notResponding.clear();
        // The last round's lines are not this round's.
        std::filesystem::remove(logs() + "/plugin-steam-g1.log");
        // Pings are answered so that no missed one mixes in. The shutdown is neither answered nor
        // obeyed, which leaves the moment of the process's end to the test.
        const PluginInfo steam =
            install("steam", "g1",
                    {capabilitiesOf("steam"), withoutCache, R"({"on":"ping","result":{},"repeat":true})",
                     R"({"on":"shutdown","silent":true,"hang":true})"});
        ASSERT_NO_FATAL_FAILURE(startAndShutDown(steam));
        ASSERT_TRUE(stepUntil([&] { return received(steam).find("\"shutdown\"") != std::string::npos; }));
        // The process ends while no step runs: the step after sees its end first.
        const auto* entry = m_manager->findRunningPluginById(steam.id);
        ASSERT_NE(entry, nullptr);
        // Ends the process behind the manager's back, so that the manager has not marked this as a
        // kill of its own.
        entry->executor->stop();
        // Waits with an empty turn: a manager step here would handle the end too early. The entry
        // pointer may be used up to the next step, which removes the entry.
        ASSERT_TRUE(test::stepUntil([] {}, [&] { return !entry->executor->isAlive(); }));
        // Queued by hand in place of a real report, so the order is certain: the coming step finds
        // the process ended, and then runs this call on the same entry.
        m_manager->deferredCallQueue().add([this, steam, report] {
            switch (report) {
            case Report::ShutdownSuccess:
                m_manager->onPluginShutdownSuccess(steam.id);
                break;
            case Report::ShutdownFailure:
                m_manager->onPluginShutdownFailure(steam.id);
                break;
            case Report::NotResponding:
                m_manager->onPluginNotResponding(steam.id);
                break;
            }
        });
        m_manager->processData();
        EXPECT_EQ(m_manager->findRunningPluginById(steam.id), nullptr) << test_support::loggedText(m_log);
        // Further steps give a wrongly revived entry or a second signal the chance to show itself.
        for (int step = 0; step < 3; ++step) {
            m_manager->processData();
        }
        ASSERT_EQ(m_stopped.size(), 1U);
        // Though the test ended the process with a signal, the stop counts as graceful, because
        // the shutdown had been sent and the manager itself did not kill.
        EXPECT_TRUE(m_stopped.front().graceful);
        EXPECT_FALSE(m_log.contains("killing process"));
        EXPECT_TRUE(m_notResponding.empty());
        install("steam", "g1", {capabilitiesOf("steam"), withoutCache});
        ASSERT_TRUE(m_manager->startPlugin(steam));
        ASSERT_TRUE(stepUntil([&] { return m_started.size() == 1; }));
        // Ended for the next round.
        m_manager->findRunningPluginById(steam.id)->executor->stop();
        ASSERT_TRUE(stepUntil([&] { return m_manager->findRunningPluginById(steam.id) == nullptr; }));
    }
}

TEST_F(PluginManagerTest, AProcessThatOutlivesItsAnsweredShutdownIsKilled)
{
    const PluginInfo steam =
        install("steam", "g1", {capabilitiesOf("steam"), withoutCache, R"({"on":"shutdown","result":{},"hang":true})"});
    ASSERT_NO_FATAL_FAILURE(startAndShutDown(steam));
    // ShuttingDown means that the answer has arrived. The process hangs on after it, so the entry
    // is still there to be read.
    ASSERT_TRUE(stepUntil(
        [&] { return m_manager->findRunningPluginById(steam.id)->state == RunningPluginState::ShuttingDown; }));
    m_manager->processData();
    EXPECT_TRUE(m_stopped.empty());
    // Exactly 5 s after the answer are still allowed; the further millisecond goes over the limit
    // and has the process killed.
    m_clock.advance(std::chrono::seconds(5));
    m_manager->processData();
    EXPECT_TRUE(m_stopped.empty());
    m_clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(stepUntil([&] { return !m_stopped.empty(); }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin pluginID/steam_g1 shutting down, no shutdown response, killing process"));
    EXPECT_FALSE(m_stopped.front().graceful);
    EXPECT_EQ(m_manager->findRunningPluginById(steam.id), nullptr);
}

TEST_F(PluginManagerTest, APluginThatCrashesAfterAMalformedLineStopsWhileTheOtherKeepsAnswering)
{
    // Sends a line that is not JSON after its handshake and then crashes at the first ping, which
    // comes without the clock being moved.
    const PluginInfo crashing = install("steam", "g1",
                                        {capabilitiesOf("steam"), withoutCache, R"({"raw":"{not json\n"})",
                                         R"({"on":"ping","crash":true,"silent":true})"});
    const PluginInfo healthy =
        install("epic", "g2", {capabilitiesOf("epic"), withoutCache, R"({"on":"ping","result":{},"repeat":true})"});
    ASSERT_TRUE(m_manager->startPlugin(crashing));
    ASSERT_TRUE(m_manager->startPlugin(healthy));
    ASSERT_TRUE(stepUntil([&] { return m_stopped.size() == 1; }));
    EXPECT_EQ(m_stopped.front().id, crashing.id);
    EXPECT_FALSE(m_stopped.front().graceful);
    for (int round = 0; round < 4; ++round) {
        // Each advance makes the next ping due. The count is taken before the manager's next step,
        // so its growth proves a new ping and not an old one, four times in a row.
        m_clock.advance(std::chrono::milliseconds(5000));
        const std::size_t pings = test_support::occurrencesIn(received(healthy), "\"ping\"");
        ASSERT_TRUE(stepUntil([&] { return test_support::occurrencesIn(received(healthy), "\"ping\"") > pings; }));
    }
    m_manager->processData();
    // The other plug-in's crash and bad line left this one's pings answered: not one was reported
    // as missed.
    EXPECT_TRUE(m_notResponding.empty());
    EXPECT_EQ(m_manager->findRunningPluginById(healthy.id)->state, RunningPluginState::Running);
}

TEST_F(PluginManagerTest, AStartFromAStoppedSlotIsRefusedInThatStepInItsOwnGuardAndAcceptedAfter)
{
    const PluginInfo steam = install("steam", "g1", {R"({"exit":0})"});
    // Qt calls slots in the order they were connected, so the fixture's own slot has already
    // recorded the stop when this one runs. The check for size 1 limits the attempt to the first
    // stop.
    QObject::connect(m_manager.get(), &PluginManagerInterface::platformStopped, [this, steam](const PluginInfo&, bool) {
        if (m_stopped.size() == 1) {
            m_manager->startPlugin(steam);
        }
    });
    ASSERT_TRUE(m_manager->startPlugin(steam));
    ASSERT_TRUE(stepUntil([&] { return !m_stopped.empty(); }));
    // The throwing slot ran in the guard of its own call: logged, and the step went on.
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError,
                         "Plug-in manager call failed: Plugin 'pluginID/steam_g1' is already running or downloading "
                         "(state Shutdown)."));
    // The entry was still there, in state Shutdown, while the signal was sent, and goes by the end
    // of the step. That is why the same start is refused inside the slot and accepted below.
    EXPECT_EQ(m_manager->findRunningPluginById(steam.id), nullptr);
    install("steam", "g1", {capabilitiesOf("steam"), withoutCache});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    ASSERT_TRUE(stepUntil([&] { return m_started.size() == 1; }));
}

TEST_F(PluginManagerTest, ASecondConnectionWithTheTokenOfARunningPluginHandsOverAgain)
{
    const PluginInfo steam =
        install("steam", "g1", {capabilitiesOf("steam"), withoutCache, R"({"on":"ping","result":{},"repeat":true})"});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    ASSERT_TRUE(stepUntil([&] { return m_started.size() == 1; }));
    const std::string token = m_manager->findRunningPluginById(steam.id)->handshake;
    // A weak copy, so that it can tell later whether the manager has let go of the first platform.
    const auto first = m_started.front().second;

    // The plug-in's process opens a second connection, as after a reconnect of its own.
    Poco::Net::StreamSocket again;
    again.connect(Poco::Net::SocketAddress("127.0.0.1", m_manager->port()));
    // One millisecond, as this socket is read between manager steps on the same thread: a long
    // wait here would hold up the manager that is to send the data.
    again.setReceiveTimeout(Poco::Timespan(0, 1000));
    std::string lines;
    // Plays the plug-in's side for one request: waits for a complete line with the method, answers
    // it under its id and drops what was read. It returns nothing, as ASSERT inside a lambda
    // requires.
    auto answerFirstRequestOf = [&](const std::string& method, const std::string& result) {
        ASSERT_TRUE(stepUntil([&] {
            char chunk[4096];
            try {
                const int got = again.receiveBytes(chunk, sizeof(chunk));
                lines.append(chunk, static_cast<std::size_t>(std::max(got, 0)));
            } catch (const Poco::TimeoutException&) {
            }
            // The name alone is not enough: the line may have arrived in part, so its line break
            // is awaited too.
            return lines.find(method) != std::string::npos && lines.find('\n', lines.find(method)) != std::string::npos;
        }));
        const std::string line = lines.substr(0, lines.find('\n', lines.find(method)));
        // Earlier lines may still stand in front, so the last id is taken. The key with its quotes
        // and colon is 5 characters long and the value runs to the next comma or brace: from
        // "id":"3", the piece is "3" with its quotes, ready to be sent back unchanged.
        const auto idAt = line.rfind("\"id\":");
        const std::string id = line.substr(idAt + 5, line.find_first_of(",}", idAt) - idAt - 5);
        // Lines up to and including the answered one are removed, so that the next search cannot
        // find an old request.
        lines.erase(0, lines.find('\n', lines.find(method)) + 1);
        const std::string answer = R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + result + "}\n";
        again.sendBytes(answer.data(), static_cast<int>(answer.size()));
    };
    answerFirstRequestOf("get_capabilities",
                         R"({"platform_name":"steam","features":["ImportOwnedGames"],"token":")" + token + R"("})");
    answerFirstRequestOf("initialize_cache", "{}");
    ASSERT_TRUE(stepUntil([&] { return m_started.size() == 2; }));
    // The new connection replaces the platform: the old one is destroyed and not kept beside it,
    // while the entry stays Running and the process is the same.
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(m_started.back().second.lock()->supportedFeatures(), Feature::ImportOwnedGames);
    EXPECT_EQ(m_manager->findRunningPluginById(steam.id)->state, RunningPluginState::Running);
}

TEST_F(PluginManagerTest, DestroyingTheManagerEndsAndReapsItsPlugins)
{
    const PluginInfo steam = install("steam", "g1", {capabilitiesOf("steam"), withoutCache});
    ASSERT_TRUE(m_manager->startPlugin(steam));
    ASSERT_TRUE(stepUntil([&] { return m_started.size() == 1; }));
    const auto* executor =
        dynamic_cast<const internals::PluginExecutorLinux*>(m_manager->findRunningPluginById(steam.id)->executor.get());
    ASSERT_NE(executor, nullptr);
    // Read before the reset, since the executor belongs to the manager's entry and ends with it.
    const pid_t pid = executor->pid();
    // For kill, zero or a negative number would address groups of processes, and the check below
    // would say nothing about this child.
    ASSERT_GT(pid, 0);
    m_manager.reset();
    // Reaped: not even a zombie of that number is left.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// Counts what the manager asks of the storages, which the manager's owner may end right after it.
class CountingStorage : public PersistentKeyValueStorageManager {
public:
    fundamentals::KeyValueStorage& storageForPlugin(const unsigned long long& userId, const PluginId& pluginId) override
    {
        ++asked;
        return PersistentKeyValueStorageManager::storageForPlugin(userId, pluginId);
    }
    fundamentals::KeyValueStorage& storageForPluginCredentials(const unsigned long long& userId,
                                                               const PluginId& pluginId) override
    {
        ++asked;
        return PersistentKeyValueStorageManager::storageForPluginCredentials(userId, pluginId);
    }
    // Calls of both overrides together, counted before the base class is asked, so a call that
    // fails there is counted too.
    int asked = 0;
};

TEST_F(PluginManagerTest, AnAnswerThatArrivesWhileTheManagerEndsTouchesNoStorageAndStartsNothing)
{
    CountingStorage storage;
    // Built here and not by makeManager, to give it the counting storage; the fixture's slots are
    // therefore not connected to it.
    m_manager = std::make_unique<PluginManager>(
        fundamentals::PauseSignal::nonPauseable_, root(), std::vector<std::string>{}, TOLVAN_TEST_PLUGIN_EXECUTABLE,
        runnerPath(), [] { return 7ULL; }, storage, "", logs(), &m_clock);
    // The plug-in's own connection hears nothing; a second one with its token answers.
    const PluginInfo steam = install("steam", "g1", {});
    // Needed for its token: an entry that is still initializing makes the answer below one the
    // manager would otherwise accept.
    ASSERT_TRUE(m_manager->startPlugin(steam));
    const std::string token = m_manager->findRunningPluginById(steam.id)->handshake;
    Poco::Net::StreamSocket peer;
    peer.connect(Poco::Net::SocketAddress("127.0.0.1", m_manager->port()));
    peer.setReceiveTimeout(Poco::Timespan(0, 1000));
    std::string lines;
    ASSERT_TRUE(stepUntil([&] {
        char chunk[4096];
        try {
            const int got = peer.receiveBytes(chunk, sizeof(chunk));
            lines.append(chunk, static_cast<std::size_t>(std::max(got, 0)));
        } catch (const Poco::TimeoutException&) {
        }
        return lines.find("get_capabilities") != std::string::npos &&
               lines.find('\n', lines.find("get_capabilities")) != std::string::npos;
    }));
    const std::string line = lines.substr(0, lines.find('\n', lines.find("get_capabilities")));
    const auto idAt = line.rfind("\"id\":");
    const std::string id = line.substr(idAt + 5, line.find_first_of(",}", idAt) - idAt - 5);
    // On loopback the answer is in the manager's socket once sent: its end is the first to read it.
    const std::string answer = R"({"jsonrpc":"2.0","id":)" + id +
                               R"(,"result":{"platform_name":"steam","features":[],"token":")" + token + "\"}}\n";
    peer.sendBytes(answer.data(), static_cast<int>(answer.size()));
    // No step runs between sending the answer and this reset, so the answer meets the manager
    // while it is ending.
    m_manager.reset();
    EXPECT_EQ(storage.asked, 0);
    // The connection is closed without the next handshake step.
    peer.setReceiveTimeout(Poco::Timespan(60, 0));
    char chunk[4096];
    // Reads to the end of the stream, adding to the text collected since the connection began, so
    // the check covers the whole exchange. A connection left open would run into the receive
    // time-out and throw.
    for (int got = 0; (got = peer.receiveBytes(chunk, sizeof(chunk))) > 0;) {
        lines.append(chunk, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(lines.find("initialize_cache"), std::string::npos) << lines;
}

TEST_F(PluginManagerTest, AFreshRootGetsItsFoldersAndInstalledVersionsAreRead)
{
    // The fixture creates the log folder but neither of these; they come from the manager's
    // constructor.
    EXPECT_TRUE(std::filesystem::is_directory(root() + "/installed"));
    EXPECT_TRUE(std::filesystem::is_directory(root() + "/downloaded"));
    test::installScriptedPlugin(root() + "/installed", "steam", "g", {}, "1.2.3");
    const auto version = m_manager->findInstalledPluginVersion(pluginInfo("steam", "g").id);
    ASSERT_TRUE(version.hasValue());
    // A part left out of the manifest's version counts as zero: 1.2.3 is read as 1.2.3.0.
    EXPECT_EQ(*version, fundamentals::Version(1, 2, 3, 0));
    // A plug-in that is not installed gives an empty result and does not throw.
    EXPECT_FALSE(m_manager->findInstalledPluginVersion(pluginInfo("steam", "z").id).hasValue());
    m_manager->enablePlatformNotifying(true);
    m_manager->enablePlatformNotifying(false);
    EXPECT_EQ(m_neverEmitted, 0);
    EXPECT_STREQ(PluginManagerInterface::staticMetaObject.className(),
                 "tolvan::plugin_platform::PluginManagerInterface");
}

TEST_F(PluginManagerTest, RemovingStoredCredentialsEmptiesOnlyThatUsersStore)
{
    const PluginId steam = pluginInfo("steam", "g").id;
    // Written straight into the storage the manager looks at. An empty JSON object still counts as
    // stored credentials.
    internals::PluginAuthenticationCache(m_storage->storageForPluginCredentials(7, steam)).StoreCredentials("{}");
    internals::PluginAuthenticationCache(m_storage->storageForPluginCredentials(8, steam)).StoreCredentials("{}");
    EXPECT_TRUE(m_manager->hasStoredCredentials(7, steam));
    m_manager->removeStoredCredentials(7, steam);
    EXPECT_FALSE(m_manager->hasStoredCredentials(7, steam));
    EXPECT_TRUE(m_manager->hasStoredCredentials(8, steam));
}

TEST_F(PluginManagerTest, UserIdWithoutAProviderThrowsBadFunctionCall)
{
    // The empty braces make a provider without a target. Building the manager does not call it, so
    // the exception comes at the first request for the user id. Program and runner stay empty
    // because this manager starts nothing.
    PluginManager manager(fundamentals::PauseSignal::nonPauseable_, root(), {}, "", "", {}, *m_storage, "", logs());
    EXPECT_THROW((void)manager.userId(), std::bad_function_call);
    EXPECT_EQ(m_manager->userId(), 7ULL);
}

}  // namespace
}  // namespace tolvan::plugin_platform
