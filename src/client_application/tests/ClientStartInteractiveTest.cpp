#include "client_application/tests/ClientProcess.h"
#include "test_support/BuiltPaths.h"
#include "test_support/FileContents.h"
#include "test_support/LoggedLines.h"
#include "test_support/local_services/SampleCatalogue.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::client_application {
namespace {

using client_start_support::ClientHome;
using client_start_support::ClientProcess;
using client_start_support::runClient;

constexpr const char* interactiveClientReady = "'onContentPageLoaded' called, application initialized.";
constexpr const char* interactiveSampleGame = "1701";
constexpr const char* interactiveSampleGameFolder = "Games/Harbour Lights";

// The lines of the shut-down chain up to the end of the process, in their order.
const std::vector<std::string> interactiveShutdownLines = {
    "Starting shutdown procedure.", "CEF loop has been finished, destroying core proxy and browser manager.",
    "VACUUMing Tolvan DB.",         "Application will terminate now.",
    "Preparing for CefShutdown",    "Executing CefShutdown",
};

void expectLinesInOrder(const std::string& output, const std::vector<std::string>& lines)
{
    std::size_t from = 0;
    for (const auto& line : lines) {
        const auto at = output.find(line, from);
        ASSERT_NE(at, std::string::npos) << "lacks, or out of order: " << line << "\n" << output;
        from = at + line.size();
    }
}

// A client of its own trusting the local services, which serve a small sample catalogue and wrote
// their endpoints into the client's "environment.json"; the sample user's token is stored.
class InteractiveClientRig {
public:
    // `servicesOptions`: further options of the local services.
    explicit InteractiveClientRig(const std::vector<std::string>& servicesOptions = {})
    {
        const std::string authority = home.installClientOfItsOwn();
        std::vector<std::string> options{"--data=" + (home.root().path() / "services").string(),
                                         "--client-root=" + home.clientRoot(), "--ca-file=" + authority,
                                         "--game-size-mib=2"};
        options.insert(options.end(), servicesOptions.begin(), servicesOptions.end());
        services = std::make_unique<ClientProcess>(home, TOLVAN_LOCAL_SERVICES_EXECUTABLE, options);
        ready = services->waitForOutput("\nready\n");
        if (!ready) {
            return;
        }
        const std::string output = services->output();
        const std::string prefix = "refresh token: ";
        const auto start = output.find(prefix) + prefix.size();
        const std::string token = output.substr(start, output.find('\n', start) - start);
        std::string stored;
        ready = runClient(home, {"--loginUser=" + token}, stored) == 0;
    }

    ~InteractiveClientRig()
    {
        if (services) {
            ::kill(services->pid(), SIGTERM);
            services->finish();
        }
    }

    // The running client, once its content page has loaded.
    std::unique_ptr<ClientProcess> startClient(const std::vector<std::string>& arguments = {})
    {
        auto client = std::make_unique<ClientProcess>(home, arguments);
        EXPECT_TRUE(client->waitForOutput(interactiveClientReady)) << client->output();
        return client;
    }

    ClientHome home;
    std::unique_ptr<ClientProcess> services;
    bool ready = false;
};

// The local services' own check of an installed sample game: 0 when every file of its newest build
// lies in the folder with its manifest's MD5.
int checkInstalledSampleGame(InteractiveClientRig& rig, const std::string& folder, std::string& output)
{
    ClientProcess check(rig.home, TOLVAN_LOCAL_SERVICES_EXECUTABLE,
                        {"--data=" + (rig.home.root().path() / "services").string(), "--check-install=" + folder,
                         std::string("--check-products=") + interactiveSampleGame, "--game-size-mib=2"});
    const int status = check.finish();
    output = check.output();
    return status;
}

TEST(ClientStartInteractiveTest, ASecondStartInstallsAGameAndAThirdShutsTheClientDown)
{
    InteractiveClientRig rig;
    ASSERT_TRUE(rig.ready) << rig.services->output();
    auto client = rig.startClient();

    std::string second;
    ASSERT_EQ(runClient(rig.home,
                        {"--command=installGame", "--gameId=" + std::string(interactiveSampleGame), "--gameName=Foo"},
                        second),
              0)
        << second;
    EXPECT_NE(test_support::readFileContents(rig.home.logFile())
                  .find("Passing arguments (--command=installGame, --gameId=1701, --gameName=Foo) to a running "
                        "instance."),
              std::string::npos);
    ASSERT_TRUE(client->waitForOutput("Incoming inter-process message with args --command=installGame --gameId=1701 "
                                      "--gameName=Foo"))
        << client->output();
    ASSERT_TRUE(client->waitForOutput("Storing new ProductState for product 1701 => operation state: nothing, "
                                      "installation state: installed."))
        << client->output();

    // Every file of the game's newest build, with its manifest's MD5, in the library folder.
    const std::string folder = (std::filesystem::path(rig.home.home()) / interactiveSampleGameFolder).string();
    std::string check;
    EXPECT_EQ(checkInstalledSampleGame(rig, folder, check), 0) << check;

    // Commands that lack what they need are the second start's usage error: nothing is handed over,
    // and the running client makes no request of its core.
    for (const auto& [arguments, reason] : {std::pair{std::vector<std::string>{"--command=installgame", "--gameId=5"},
                                                      std::string("installgame needs --gameId and --gameName")},
                                            std::pair{std::vector<std::string>{"--command=installationscreen"},
                                                      std::string("installationscreen needs --gameId")}}) {
        std::string handed;
        EXPECT_EQ(runClient(rig.home, arguments, handed), 2) << handed;
        EXPECT_NE(handed.find("tolvan-client: " + reason + "\n"), std::string::npos) << handed;
    }
    const std::string output = client->output();
    for (const char* line :
         {"Incoming inter-process message with args --command=installgame --gameId=5", "command=InstallationScreen"}) {
        EXPECT_EQ(output.find(line), std::string::npos) << line << "\n" << output;
    }
    EXPECT_EQ(output.find("(5) does not already exist"), std::string::npos) << output;

    std::string third;
    ASSERT_EQ(runClient(rig.home, {"--command=shutdown"}, third), 0) << third;
    EXPECT_EQ(client->finish(), 0) << client->output();
    expectLinesInOrder(client->output(), interactiveShutdownLines);
}

// The client registers itself as the handler of "qovtolvan://" links in the home's XDG folders; the
// desktop's opener then starts it, and that second start hands the link to the running client.
// Neither companion service exists here: the client says so and runs on.
TEST(ClientStartInteractiveTest, ALinkOpenedOnTheDesktopReachesTheRunningClient)
{
    InteractiveClientRig rig;
    ASSERT_TRUE(rig.ready) << rig.services->output();
    const std::filesystem::path home(rig.home.home());
    const std::filesystem::path mimeApps = home / ".config" / "mimeapps.list";
    std::filesystem::create_directories(mimeApps.parent_path());
    {
        std::ofstream(mimeApps) << "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\n"
                                   "image/png=gimp.desktop;\n";
    }
    auto client = rig.startClient();
    const std::string started = client->output();
    for (const char* line :
         {"Communication Service is not installed!", "Client service is not installed!", "Launch params: '"}) {
        EXPECT_NE(started.find(line), std::string::npos) << line << "\n" << started;
    }
    const std::string entry =
        test_support::readFileContents(home / ".local" / "share" / "applications" / "com.qov.tolvan.desktop");
    EXPECT_NE(entry.find("Exec=" + rig.home.executable() + " --urlProtocol %u\n"), std::string::npos) << entry;

    // The opener's own fallback, as on a desktop without a session of a known kind. The opener asks
    // for a display to be named but opens none itself; the name is one no server can have, so that
    // neither the opener nor the client it starts reaches another program's display, and the client
    // draws offscreen whatever the test's own environment says.
    // A game of the user's library: a link that names no game is refused.
    ASSERT_TRUE(client->waitForOutput("The library service holds ")) << client->output();
    const std::string link = std::string("qovtolvan://openGameView/") + test_support::local_services::sampleGameId;
    ClientProcess opener(rig.home, "/usr/bin/env",
                         {"-u", "XDG_CURRENT_DESKTOP", "-u", "DESKTOP_SESSION", "-u", "KDE_FULL_SESSION", "-u",
                          "GNOME_DESKTOP_SESSION_ID", "-u", "BROWSER", "-u", "WAYLAND_DISPLAY", "DISPLAY=no-display",
                          "QT_QPA_PLATFORM=offscreen", "xdg-open", link});
    EXPECT_EQ(opener.finish(), 0) << opener.output();
    EXPECT_NE(test_support::readFileContents(rig.home.logFile())
                  .find("Passing arguments (--urlProtocol, " + link + ") to a running instance."),
              std::string::npos)
        << opener.output();
    ASSERT_TRUE(client->waitForOutput("Handling protocol command: '" + link + "'.")) << client->output();

    std::string stop;
    ASSERT_EQ(runClient(rig.home, {"--command=shutdown"}, stop), 0) << stop;
    EXPECT_EQ(client->finish(), 0) << client->output();
    EXPECT_NE(client->output().find("Client terminated"), std::string::npos) << client->output();

    // A second start keeps the list as it is: our default once, the others where they were.
    ClientProcess again(rig.home, {});
    ASSERT_TRUE(again.waitForOutput("Inter-process connection open")) << again.output();
    ASSERT_EQ(::kill(again.pid(), SIGTERM), 0);
    EXPECT_EQ(again.finish(), 0) << again.output();
    const std::string list = test_support::readFileContents(mimeApps);
    EXPECT_EQ(test_support::occurrencesIn(list, "x-scheme-handler/qovtolvan=com.qov.tolvan.desktop\n"), 1u) << list;
    EXPECT_EQ(test_support::occurrencesIn(list, "text/html=firefox.desktop\n"), 1u) << list;
    EXPECT_EQ(test_support::occurrencesIn(list, "[Added Associations]\nimage/png=gimp.desktop;\n"), 1u) << list;
}

TEST(ClientStartInteractiveTest, SigtermEndsARunningClientThroughTheShutdownChain)
{
    InteractiveClientRig rig;
    ASSERT_TRUE(rig.ready) << rig.services->output();
    auto client = rig.startClient();
    ASSERT_TRUE(client->waitForOutput("The client runs its main loop.")) << client->output();
    ASSERT_EQ(::kill(client->pid(), SIGTERM), 0);
    EXPECT_EQ(client->finish(), 0) << client->output();
    expectLinesInOrder(client->output(), interactiveShutdownLines);
    EXPECT_NE(client->output().find("ClientCoreProxy shutdown initiated."), std::string::npos) << client->output();
}

TEST(ClientStartInteractiveTest, TheClientConnectsToTheServicesCommunicationStandInAndSubscribesItsPushTopics)
{
    InteractiveClientRig rig;
    ASSERT_TRUE(rig.ready) << rig.services->output();
    auto client = rig.startClient();
    ASSERT_TRUE(client->waitForOutput("Connected to Communication Service on port ")) << client->output();
    ASSERT_TRUE(rig.services->waitForOutput("comm-service subscription: ")) << rig.services->output();
    ASSERT_TRUE(client->waitForOutput("SubscribeTopicRequest")) << client->output();
    EXPECT_EQ(client->output().find("Could not start or connect to Communication Service"), std::string::npos)
        << client->output();
    ASSERT_TRUE(client->waitForOutput("The client runs its main loop.")) << client->output();
}

TEST(ClientStartInteractiveTest, WithoutACommunicationServiceTheClientSaysSoOnceAndRunsOn)
{
    InteractiveClientRig rig({"--no-comm-service"});
    ASSERT_TRUE(rig.ready) << rig.services->output();
    auto client = rig.startClient();
    constexpr const char* missing = "The Communication Service is not installed, so it is not started.";
    ASSERT_TRUE(client->waitForOutput(missing)) << client->output();
    ASSERT_TRUE(client->waitForOutput("The client runs its main loop.")) << client->output();
    ASSERT_EQ(::kill(client->pid(), SIGTERM), 0);
    EXPECT_EQ(client->finish(), 0) << client->output();
    const std::string output = client->output();
    EXPECT_EQ(test_support::occurrencesIn(output, missing), 1u) << output;
    EXPECT_EQ(output.find("Connecting to Communication Service."), std::string::npos) << output;
}

// The user_version of the database file, -1 when it cannot be read.
int databaseVersion(const std::string& path)
{
    sqlite3* handle = nullptr;
    int version = -1;
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            version = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return version;
}

// A main database written by a newer client is set aside at the start and an empty library takes
// its place: the terminal says where it went and why, and the client's window is sent the same.
TEST(ClientStartInteractiveTest, AMainDatabaseOfANewerVersionIsSetAsideAndTheUserIsTold)
{
    InteractiveClientRig rig;
    ASSERT_TRUE(rig.ready) << rig.services->output();
    const std::string storage = rig.home.clientRoot() + "/Storage";
    const std::string database = storage + "/tolvan-2.0.db";
    std::filesystem::create_directories(storage);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::remove(database + suffix);
    }
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &handle), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(handle, "CREATE TABLE FromANewerClient (id INTEGER); PRAGMA user_version = 45;", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(handle);
    }
    // With its windows drawn offscreen, so that there is a window to tell.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string before = platform != nullptr ? platform : "";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto client = rig.startClient();
    if (platform != nullptr) {
        ::setenv("QT_QPA_PLATFORM", before.c_str(), 1);
    } else {
        ::unsetenv("QT_QPA_PLATFORM");
    }
    // Sent once the client's page is ready for it; the start's check ran before the page loaded.
    const bool sent = client->waitForOutput("notifications__library__set_aside");
    ASSERT_EQ(::kill(client->pid(), SIGTERM), 0);
    EXPECT_EQ(client->finish(), 0) << client->output();
    const std::string output = client->output();
    ASSERT_TRUE(sent) << output;
    const std::string setAside = storage + "/tolvan.db.corrupt";
    const std::string why = "(a newer version of Tolvan wrote it: its version is 45, this version of Tolvan reads up "
                            "to version 39)";
    EXPECT_NE(output.find("tolvan-client: the library could not be used, so it was set aside as '" + setAside + "' " +
                          why + "; an empty library takes its place"),
              std::string::npos)
        << output;
    const auto sentAt = output.rfind('\n', output.find("notifications__library__set_aside"));
    const std::string line = output.substr(sentAt + 1, output.find('\n', sentAt + 1) - sentAt - 1);
    EXPECT_NE(line.find("The client's page is sent the notification"), std::string::npos) << line;
    EXPECT_NE(line.find("DisplaySimpleNotification"), std::string::npos) << line;
    EXPECT_NE(line.find(setAside), std::string::npos) << line;
    EXPECT_NE(line.find("its version is 45"), std::string::npos) << line;
    EXPECT_EQ(databaseVersion(setAside), 45);
    EXPECT_EQ(databaseVersion(database), 39);
}

}  // namespace
}  // namespace tolvan::client_application
