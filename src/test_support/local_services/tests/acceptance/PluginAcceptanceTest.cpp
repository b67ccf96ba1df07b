#include "test_support/PageDriver.h"
#include "test_support/local_services/SamplePluginStore.h"
#include "test_support/local_services/tests/acceptance/CaseWatchdog.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;
using local_services::SamplePluginStore;

constexpr std::chrono::seconds pluginPageTimeout{240};

const std::string pluginStoreId =
    "pluginID/" + std::string(SamplePluginStore::platform) + "_" + SamplePluginStore::pluginGuid;
const std::string pluginStarted = "Plugin '" + pluginStoreId + "', started successfully.";
const std::string pluginOwnedImported =
    "Successfully imported 3 games for platform " + std::string(SamplePluginStore::platform) + " ";
const std::string pluginCrashed = "Plugin - " + pluginStoreId + " has crashed.";
const std::string pluginCrashReports = "event problem-report external_integrations_failed ";
const std::string pluginLegacyReports = "event legacy-problem-report ";

std::size_t pluginCount(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// The client with its pages drawn offscreen in a root of its own, signed in against the local
// services, connected to the sample store as a user does it from the pages: the store's plug-in
// is started (downloaded from the catalogue, checked and installed first), then its games are
// imported. The sample plug-in is a real child process of the client.
class PluginAcceptanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.startServicesForPages()) << "the local services did not start";
        ASSERT_EQ(m_root.signIn(), 0);
        const std::string failure = m_root.startInteractiveClient();
        ASSERT_TRUE(failure.empty()) << failure;
        m_page = PageDriver::connect(m_root.pageDrivingSocket(), "/main.html", pluginPageTimeout);
        ASSERT_NE(m_page, nullptr) << "the main page did not open";
        // The client starts a plug-in once it knows the plug-ins, the user and its remote configuration.
        ASSERT_TRUE(m_root.waitForLog("Trying to silently start trusted and known plugins.", 0));
        ASSERT_TRUE(startFromPage(0));
        send("'StartPlatformImport', {Platform: '" + std::string(SamplePluginStore::platform) + "'}");
        ASSERT_TRUE(m_root.waitForLog(pluginOwnedImported, 0)) << "the store's games were not imported";
        ASSERT_TRUE(m_root.waitForLog("Game times received from plugin.", 0));
    }

    // A command of the page to the client, once the page's link to the client is there.
    void send(const std::string& arguments)
    {
        ASSERT_TRUE(m_page->waitUntil(
            "typeof window.sendToClient === 'function' && typeof window.tolvanPage === 'object'", pluginPageTimeout));
        std::string error;
        const auto sent = m_page->evaluate("window.tolvanPage.send(" + arguments + ")", &error);
        ASSERT_TRUE(sent.has_value()) << error;
        EXPECT_EQ(*sent, "true") << arguments;
    }

    // The page asks the client to start the store's plug-in; whether it started.
    bool startFromPage(std::size_t fromLine)
    {
        send("'StartPlugin', {pluginId: '" + std::string(SamplePluginStore::pluginGuid) + "', pluginPlatform: '" +
             SamplePluginStore::platform + "'}");
        return m_root.waitForLog(pluginStarted, fromLine);
    }

    fs::path storeFolder() const { return m_root.home() / ".local" / "share" / "Lighthouse Store"; }

    // The process ids of the plug-in's starts, in order.
    std::vector<pid_t> pluginStarts() const
    {
        std::ifstream file(storeFolder() / "starts");
        std::vector<pid_t> pids;
        std::string word;
        pid_t pid = 0;
        while (file >> word >> pid) {
            pids.push_back(pid);
        }
        return pids;
    }

    void control(const std::string& word) const { std::ofstream(storeFolder() / "control") << word << '\n'; }

    // Whether the process is gone (reaped by the client, or a zombie not yet reaped).
    static bool processGone(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return true;
        }
        const auto end = line.rfind(')');
        return end != std::string::npos && line.size() > end + 2 && line[end + 2] == 'Z';
    }

    // Waits until the process is gone: the client logs the plug-in's failure as soon as it sees it,
    // and a process it stops or that was killed may take a while to go on a busy machine. False
    // after the runs' five minutes.
    static bool processGoneInTheEnd(pid_t pid)
    {
        noteCaseWait("the plug-in's process " + std::to_string(pid) + " gone");
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!processGone(pid)) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    bool clientRuns() { return m_root.interactiveClient() != nullptr && !m_root.interactiveClient()->ended(); }

    std::optional<std::int64_t> installedStoreGames() const
    {
        return queryNumber(m_root.mainDatabase(),
                           "SELECT COUNT(*) FROM InstalledExternalProducts AS i JOIN Platforms AS p ON "
                           "p.id = i.platformId WHERE p.name = '" +
                               std::string(SamplePluginStore::platform) + "'");
    }

    // A failure of the running plug-in: the client stays up, reports it once (the problem report
    // and the older reporter's), the process is gone, and the plug-in is not started again by
    // itself but by the next start from the pages, from its installed copy.
    void expectFailureMetOnce(std::size_t fromLine)
    {
        ASSERT_TRUE(m_root.waitForLog(pluginCrashed, fromLine)) << "the client did not see the plug-in fail";
        EXPECT_EQ(m_root.waitForServedRecords(pluginCrashReports, 1).size(), 1U);
        EXPECT_EQ(m_root.waitForServedRecords(pluginLegacyReports, 1).size(), 1U);
        EXPECT_TRUE(clientRuns());
        ASSERT_EQ(pluginStarts().size(), 1U);
        EXPECT_TRUE(processGoneInTheEnd(pluginStarts().front()));
        const std::size_t restart = m_root.logLineCount();
        ASSERT_TRUE(startFromPage(restart)) << "the plug-in did not start again";
        EXPECT_EQ(pluginStarts().size(), 2U);
        EXPECT_EQ(m_root.servedRecords("plugin archive served: ").size(), 1U);
        const std::string log = m_root.logText();
        EXPECT_EQ(pluginCount(log, pluginCrashed), 1U);
        EXPECT_EQ(m_root.servedRecords(pluginCrashReports).size(), 1U);
        EXPECT_EQ(m_root.servedRecords(pluginLegacyReports).size(), 1U);
    }

    // The program of the installed plug-in, which the client runs.
    fs::path installedProgram() const
    {
        const std::string folder = std::string(SamplePluginStore::platform) + "_" + SamplePluginStore::pluginGuid;
        for (const auto& entry : fs::recursive_directory_iterator(m_root.root())) {
            if (entry.path().filename() == "tolvan-sample-plugin" && entry.path().parent_path().filename() == folder &&
                entry.path().parent_path().parent_path().filename() == "installed") {
                return entry.path();
            }
        }
        return {};
    }

    // The running plug-in killed and seen gone; its installed program then cut to 100 bytes.
    void killAndDamage(std::size_t fromLine)
    {
        ASSERT_EQ(::kill(pluginStarts().back(), SIGKILL), 0);
        ASSERT_TRUE(m_root.waitForLog(pluginCrashed, fromLine)) << "the client did not see the plug-in fail";
        ASSERT_TRUE(processGoneInTheEnd(pluginStarts().back()));
        const fs::path program = installedProgram();
        ASSERT_FALSE(program.empty()) << "no installed program";
        fs::resize_file(program, 100);
    }

    RunRoot m_root{8};
    std::unique_ptr<PageDriver> m_page;
};

TEST_F(PluginAcceptanceTest, PluginStoreConnectedFromThePagesImportsItsGamesAndALaterStartDoesItByItself)
{
    // Downloaded once, its signature kept beside the archive, and installed.
    EXPECT_EQ(m_root.servedRecords("plugin archive served: ").size(), 1U);
    EXPECT_EQ(m_root.servedRecords("external account linked: " + std::string(SamplePluginStore::platform) + " ").size(),
              1U);
    EXPECT_EQ(m_root.waitForServedRecords("owned games uploaded: ", 1),
              std::vector<std::string>{"owned games uploaded: " + std::string(SamplePluginStore::platform) + " 3"});
    EXPECT_EQ(installedStoreGames(), 1);
    EXPECT_EQ(pluginStarts().size(), 1U);
    // The library's pieces of the newly owned games are fetched after their upload; a stop before
    // that leaves them to the next time the library is shown, which a start without a window is not.
    const std::string ownedProperties = "SELECT COUNT(*) FROM UserReleaseProperties WHERE releaseKey LIKE '" +
                                        std::string(SamplePluginStore::platform) + "\\_%' ESCAPE '\\'";
    EXPECT_TRUE(m_root.waitForMainDatabase(
        [&] { return queryNumber(m_root.mainDatabase(), ownedProperties) == std::optional<std::int64_t>(3); },
        "the properties of the three owned games"))
        << queryNumber(m_root.mainDatabase(), ownedProperties).value_or(-1);

    ASSERT_EQ(m_root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(m_root.interactiveClient()->wait(), 0);
    EXPECT_TRUE(processGone(pluginStarts().front()));
    const std::size_t second = m_root.logLineCount();
    m_root.setWindowed(false);
    const std::string failure = m_root.startInteractiveClient();
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_TRUE(m_root.waitForLog("Trying to start Plugin '" + pluginStoreId + "'.", second));
    ASSERT_TRUE(m_root.waitForLog("was started silently. Performing automatic import.", second));
    ASSERT_TRUE(m_root.waitForLog(pluginOwnedImported, second));
    ASSERT_TRUE(m_root.waitForLog("total installed local games: 1", second));
    EXPECT_EQ(pluginStarts().size(), 2U);
    EXPECT_EQ(m_root.servedRecords("plugin archive served: ").size(), 1U);
    // The library the client fetched at its start holds the three games it uploaded as owned, beside
    // the three of the client's own store.
    EXPECT_TRUE(m_root.waitForLog("The library service holds 6 releases of user", second));
    EXPECT_EQ(queryNumber(m_root.mainDatabase(), ownedProperties), 3);
    EXPECT_EQ(installedStoreGames(), 1);
    EXPECT_TRUE(m_root.servedRecords(pluginCrashReports).empty());
}

TEST_F(PluginAcceptanceTest, PluginKilledIsReportedOnceAndTheClientStaysUp)
{
    const std::size_t from = m_root.logLineCount();
    ASSERT_EQ(pluginStarts().size(), 1U);
    ASSERT_EQ(::kill(pluginStarts().front(), SIGKILL), 0);
    expectFailureMetOnce(from);
}

TEST_F(PluginAcceptanceTest, PluginThatStopsAnsweringIsStoppedAndReportedOnce)
{
    const std::size_t from = m_root.logLineCount();
    control("hang");
    ASSERT_TRUE(m_root.waitForLog("Plugin - " + pluginStoreId + " is not responding.", from));
    expectFailureMetOnce(from);
}

TEST_F(PluginAcceptanceTest, PluginDamagedIsFetchedAgainOnceAndADamageAfterThatFailsTheStartOnce)
{
    const std::string repairing = "cannot be executed; fetching the plugin again from its release";
    const std::string failed = "Plugin " + pluginStoreId + " failed to start.";
    ASSERT_NO_FATAL_FAILURE(killAndDamage(0));
    // The next start fetches the signed release again and the plug-in runs from it.
    const std::size_t repair = m_root.logLineCount();
    ASSERT_TRUE(startFromPage(repair)) << "the damaged plug-in did not start again";
    EXPECT_EQ(m_root.servedRecords("plugin archive served: ").size(), 2U);
    EXPECT_EQ(pluginStarts().size(), 2U);
    std::string log = m_root.logText();
    EXPECT_EQ(pluginCount(log, repairing), 1U);
    EXPECT_EQ(pluginCount(log, "Exec format error"), 1U);

    // Damaged once more in the same run: no second fetch, the start fails and is reported once.
    ASSERT_NO_FATAL_FAILURE(killAndDamage(repair));
    const std::size_t second = m_root.logLineCount();
    send("'StartPlugin', {pluginId: '" + std::string(SamplePluginStore::pluginGuid) + "', pluginPlatform: '" +
         SamplePluginStore::platform + "'}");
    ASSERT_TRUE(m_root.waitForLog(failed, second)) << "the start of the damaged plug-in did not fail";
    ASSERT_TRUE(m_root.waitForLog("Plugin " + pluginStoreId + " stopped, previous state StartingFailed", second));
    EXPECT_TRUE(clientRuns());
    log = m_root.logText();
    EXPECT_EQ(pluginCount(log, failed), 1U);
    EXPECT_EQ(pluginCount(log, repairing), 1U);
    EXPECT_EQ(pluginCount(log, "failedToStart -> failedToStart"), 0U);
    EXPECT_EQ(m_root.servedRecords("plugin archive served: ").size(), 2U);
    EXPECT_EQ(pluginStarts().size(), 2U);
}

TEST_F(PluginAcceptanceTest, PluginLineThatIsNoJsonRpcIsAnErrorOfTheLogAndTheConnectionGoesOn)
{
    const std::size_t from = m_root.logLineCount();
    control("malformed");
    const std::string logged = "<" + std::string(SamplePluginStore::platform) + ">: The plug-in sent a line of ";
    ASSERT_TRUE(m_root.waitForLog(logged, from));
    std::istringstream log(m_root.logText());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        if (line.find(logged) != std::string::npos) {
            lines.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_THAT(lines[0], testing::HasSubstr("[Error]"));
    EXPECT_THAT(lines[0], testing::HasSubstr("bytes that is no JSON-RPC message"));
    // The line itself, which could carry a secret, is not in the log.
    EXPECT_THAT(lines[0], testing::Not(testing::HasSubstr("owned_game")));
    // The plug-in answers the next import as before.
    const std::size_t next = m_root.logLineCount();
    send("'StartPlatformImport', {Platform: '" + std::string(SamplePluginStore::platform) + "'}");
    ASSERT_TRUE(m_root.waitForLog(pluginOwnedImported, next));
    EXPECT_TRUE(clientRuns());
    EXPECT_EQ(pluginStarts().size(), 1U);
    EXPECT_EQ(m_root.logText().find(pluginCrashed), std::string::npos);
    EXPECT_TRUE(m_root.servedRecords(pluginCrashReports).empty());
}

// A termination signal as the plug-in's handshake goes on (it has connected and answers the
// client's first request): the client ends with 0, no sanitizer reports a call into what the core's
// end had already destroyed, and the plug-in's process goes with the client.
TEST_F(PluginAcceptanceTest, AStopWhileThePluginAnswersItsHandshakeEndsCleanly)
{
    ASSERT_EQ(::kill(pluginStarts().back(), SIGKILL), 0);
    ASSERT_TRUE(m_root.waitForLog(pluginCrashed, 0)) << "the client did not see the plug-in fail";
    const std::size_t from = m_root.logLineCount();
    send("'StartPlugin', {pluginId: '" + std::string(SamplePluginStore::pluginGuid) + "', pluginPlatform: '" +
         SamplePluginStore::platform + "'}");
    ASSERT_TRUE(m_root.waitForLog("Received connection from 127.0.0.1:", from));
    m_root.interactiveClient()->kill(SIGTERM);
    EXPECT_EQ(m_root.interactiveClient()->wait(), 0);
    std::ifstream file(m_root.root() / "client.err");
    const std::string errors{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(errors.find("runtime error:"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    ASSERT_EQ(pluginStarts().size(), 2U);
    EXPECT_TRUE(processGone(pluginStarts().back()));
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
