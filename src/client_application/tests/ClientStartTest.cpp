#include "client_application/SingleInstance.h"
#include "client_application/tests/ClientProcess.h"
#include "fundamentals/Utilities.h"
#include "service_library/LogCapture.h"
#include "test_support/BuiltPaths.h"
#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::client_application {
namespace {

using client_start_support::ClientHome;
using client_start_support::ClientProcess;
using client_start_support::runClient;

struct ClientStartCase {
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
};

TEST(ClientStartTest, OneShotCommandsEndWithTheirStatusAndLines)
{
    const std::vector<ClientStartCase> cases = {
        {{"--command=ShutDown"},
         0,
         {"Received command=shutdown, but no other process is running. Terminating."},
         {"Performed verification"}},
        {{"--enablePreviewUpdates"},
         0,
         {"Enabling the preview channel for self-update.", "The preview channel of the client's self-updates is on."},
         {"command=installGame", "InstallGame"}},
        {{"--verify"}, 0, {"Current process pid: ", "Performed verification", "Log file: "}, {"Error"}},
        // A value its option cannot take is the command line's own refusal, before the start-up.
        {{"--buildId=12x"},
         2,
         {"tolvan-client: The value '12x' of option --buildId is not a build number.", "tolvan-client --help"},
         {"Performed verification", "[Fatal]", "Start-Up-Failed"}},
        // Long enough that a shortened form would show a part of it: only its presence is shown.
        // What a command line lacks is its usage error, before anything is read or written.
        {{"--command=installgame", "--gameId=5", "--gameName=G", "--branchPassword=Zq7vBranchSecretValue9Kx"},
         2,
         {"tolvan-client: installgame: --branchPassword needs --branch"},
         {"Zq7v", "e9Kx", "Value", "command=installGame"}},
        {{"--command=installgame", "--branch=beta"},
         2,
         {"tolvan-client: installgame needs --gameId and --gameName"},
         {}},
        {{"--command=installeddlc", "--gameId=1", "--dlcId=2,,3"},
         2,
         {"tolvan-client: installeddlc needs --gameId and exactly one --dlcId"},
         {"could not be recorded"}},
        // A home without an earlier library: the main database is made at its schema first, and
        // the steps find nothing to do.
        {{"--migrateDataFrom=2.0.0"},
         0,
         {"Starting data migration from 2.0.0.", "Upgrading database during data migration.",
          "Creating empty product Tolvan DB in schema version", "Running migration to 2.0.12.",
          "Running migration to 2.0.76.", "Finished data migration."},
         {"Running pre-database migration", "Running migration to 2.0.0.\n", "Invalid SQL statement",
          "Tolvan DB upgrade failed", "Data migration execution failed", "Failed-Data-Migration"}},
        {{"--migrateDataFrom=1.2.50"},
         0,
         {"Running pre-database migration to 2.0.0.",
          "Aborting the pre-upgrade 1.2 -> 2.0 migration since tolvan.db doesn't exist.",
          "Upgrading database during data migration.", "Running migration to 1.2.52.", "Running migration to 2.0.0.",
          "Running migration to 2.0.76.", "Finished data migration."},
         {"Running migration to 1.2.46.", "Invalid SQL statement", "Tolvan DB upgrade failed",
          "Data migration execution failed", "Failed-Data-Migration"}},
        {{"--migrateDataFrom=2.0.76"},
         0,
         {"No data migration needed for version 2.0.76.", "The data of version 2.0.76 are migrated."},
         {"Starting data migration", "Running migration", "Error"}},
        // A version that names nothing is the command line's mistake, not a failed migration.
        {{"--migrateDataFrom=x.y"},
         2,
         {"tolvan-client: migrateDataFrom 'x.y' is no version of this client (such as 2.0.12)"},
         {"Data migration failed with: ", "Failed-Data-Migration"}},
    };
    for (const auto& start : cases) {
        const ClientHome home;
        std::string output;
        const std::string name = start.arguments.front();
        EXPECT_EQ(runClient(home, start.arguments, output), start.status) << name << "\n" << output;
        for (const auto& line : start.expected) {
            EXPECT_NE(output.find(line), std::string::npos) << name << " lacks: " << line << "\n" << output;
        }
        for (const auto& line : start.absent) {
            EXPECT_EQ(output.find(line), std::string::npos) << name << " has: " << line << "\n" << output;
        }
    }
}

// Without a stored token the interactive client waits for its login page; SIGTERM early in the
// start-up ends it through the shut-down chain.
TEST(ClientStartTest, AnInteractiveStartEndsOnSigtermWithTheShutdownChain)
{
    const ClientHome home;
    ClientProcess client(home, {"--runWithoutUpdating"});
    ASSERT_TRUE(client.waitForOutput("Inter-process connection open")) << client.output();
    ASSERT_EQ(::kill(client.pid(), SIGTERM), 0);
    EXPECT_EQ(client.finish(), 0) << client.output();
    const std::string& output = client.output();
    for (const char* line :
         {"The client update is disabled, continuing client start-up sequence.", "Starting shutdown procedure.",
          "CEF loop has been finished, destroying core proxy and "
          "browser manager.",
          "Application will terminate now.", "Preparing for CefShutdown", "Executing CefShutdown"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    }
    EXPECT_EQ(output.find("Terminating application due to updater start"), std::string::npos) << output;
}

// A secret under a name the parser refuses, in each way it refuses one: the start ends 2 without
// it on its output; a running client handed the same list refuses it without it in its answer,
// its output or any file of the home (its log among them).
TEST(ClientStartTest, ARefusedSecretIsNowhereInTheOutputTheAnswerOrTheLog)
{
    const std::string secret = "Sx9Qw2Lm7Kp4Zt8V";
    const std::vector<std::vector<std::string>> lines = {
        {"--loginUsr=" + secret},
        {"--loginUsers=" + secret},
        {"--loginUesr=" + secret},
        {"--LOGINUSR:" + secret},
        {"--loginUsr", secret},
        {"-loginUser=" + secret},
        {"loginUser=" + secret},
        {"--l=" + secret},
        {"--loginUser=Other1234Value", "--loginUser=" + secret},
        {"--branchPasword=" + secret},
        {"--branch=beta", "--branchPassword=" + secret, "--branchPassword=" + secret},
        {"--mailRuAuthCde=" + secret},
        {"--m=" + secret},
    };
    const auto holdsSecret = [&secret](const std::string& text) {
        for (std::size_t start = 0; start + 5 <= secret.size(); ++start) {
            if (text.find(secret.substr(start, 5)) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    const ClientHome home;
    ClientProcess client(home, {"--runWithoutUpdating"});
    ASSERT_TRUE(client.waitForOutput("Inter-process connection open")) << client.output();
    for (const auto& line : lines) {
        const std::string shown = testing::PrintToString(line);
        std::string output;
        EXPECT_EQ(runClient(home, line, output), 2) << shown << output;
        EXPECT_FALSE(holdsSecret(output)) << shown << output;
        std::vector<std::string> handed = {TOLVAN_CLIENT_EXECUTABLE};
        handed.insert(handed.end(), line.begin(), line.end());
        const auto result =
            handArgumentsOver(home.runtimeFolder(), handed, std::chrono::seconds(20), std::chrono::seconds(100));
        EXPECT_EQ(result.outcome, HandOffResult::Outcome::Refused) << shown << result.reason;
        EXPECT_FALSE(holdsSecret(result.reason)) << shown << result.reason;
    }
    ASSERT_EQ(::kill(client.pid(), SIGTERM), 0);
    EXPECT_EQ(client.finish(), 0) << client.output();
    EXPECT_FALSE(holdsSecret(client.output())) << client.output();
    const std::string logged = test_support::readFileContents(home.logFile());
    EXPECT_NE(logged.find("Refused the arguments handed over by another start: '--loginUsr=<set>' names no option"),
              std::string::npos)
        << logged;
    for (std::size_t start = 0; start + 5 <= secret.size(); ++start) {
        EXPECT_TRUE(home.filesContaining(secret.substr(start, 5)).empty()) << secret.substr(start, 5);
    }
}

// A start that fails (here a folder where the main database belongs, so a command that records in
// it cannot open it) ends with one line that says why in the error's message alone; its stack
// trace stays in the log file.
TEST(ClientStartTest, TheLastLineOfAFailedStartSaysWhyWithoutTheStackTrace)
{
    const ClientHome home;
    std::filesystem::create_directories(home.clientRoot() + "/Storage/tolvan-2.0.db/in-the-way");
    std::string output;
    EXPECT_EQ(runClient(home, {"--command=gamePatchedExternally", "--gameId=1207658924"}, output), 1) << output;
    const auto start = output.find("Tolvan stops: the start failed: ");
    ASSERT_NE(start, std::string::npos) << output;
    const std::string line = output.substr(start, output.find('\n', start) - start);
    EXPECT_TRUE(line.ends_with("(log: " + home.clientRoot() + "/Logs/TolvanClient.log)")) << line;
    for (const char* part : {"Stack Trace", "Error Message:", "\\t", "\\n"}) {
        EXPECT_EQ(line.find(part), std::string::npos) << part << " in: " << line;
    }
    EXPECT_NE(test_support::readFileContents(home.logFile()).find("Stack Trace"), std::string::npos) << line;
}

TEST(ClientStartTest, VerifyPrintsTheLogFileItWrote)
{
    const ClientHome home;
    std::string output;
    ASSERT_EQ(runClient(home, {"--verify"}, output), 0) << output;
    const auto start = output.find("Log file: ");
    ASSERT_NE(start, std::string::npos) << output;
    const auto end = output.find('\n', start);
    const std::string path = output.substr(start + 10, end - start - 10);
    EXPECT_TRUE(path.starts_with(home.home())) << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_FALSE(home.filesContaining("Performed verification").empty());
}

TEST(ClientStartTest, UnreadableSettingsStillLetTheClientStart)
{
    const ClientHome home;
    std::string output;
    ASSERT_EQ(runClient(home, {"--verify"}, output), 0) << output;
    const auto settings = std::filesystem::path(home.home()) / ".local/share/Qovcorp/Tolvan/Configuration/config.json";
    ASSERT_TRUE(std::filesystem::is_regular_file(settings));
    {
        std::ofstream(settings, std::ios::trunc) << "{ not settings";
    }
    ASSERT_EQ(runClient(home, {"--verify"}, output), 0) << output;
    EXPECT_NE(output.find("Performed verification"), std::string::npos) << output;
}

TEST(ClientStartTest, ARefreshTokenIsStoredOnceAndNeverLogged)
{
    const ClientHome home;
    std::string output;
    ASSERT_EQ(runClient(home, {"--loginUser=TOKEN123456"}, output), 0) << output;
    EXPECT_NE(output.find("Setting Refresh Token"), std::string::npos) << output;
    // What the start did is its one line.
    EXPECT_NE(output.find("The refresh token is stored; the next client start signs in with it.\n"), std::string::npos)
        << output;
    std::string second;
    // A stored token is replaced only with --force: the start says so and ends with 1.
    ASSERT_EQ(runClient(home, {"--loginUser=OTHER654321"}, second), 1) << second;
    EXPECT_NE(second.find("Ignoring Refresh Token"), std::string::npos) << second;
    EXPECT_NE(second.find("add --force to replace it"), std::string::npos) << second;
    std::string third;
    ASSERT_EQ(runClient(home, {"--loginUser=FORCED987654", "--force"}, third), 0) << third;
    EXPECT_NE(third.find("Resetting Refresh Token"), std::string::npos) << third;
    EXPECT_NE(third.find("The stored refresh token is replaced; the next client start signs in with it.\n"),
              std::string::npos)
        << third;
    // A token with a command is refused as a whole: nothing is stored, the command is not run.
    std::string withCommand;
    ASSERT_EQ(runClient(home, {"--loginUser=MIXED246810", "--force", "--command=shutdown"}, withCommand), 2)
        << withCommand;
    EXPECT_NE(withCommand.find("tolvan-client: --loginUser only stores a sign-in token"), std::string::npos)
        << withCommand;
    EXPECT_TRUE(home.filesContaining("MIXED246810").empty());

    for (const std::string token : {"TOKEN123456", "OTHER654321", "FORCED987654"}) {
        EXPECT_EQ((output + second + third).find(token), std::string::npos) << token;
        for (const auto& file : home.filesContaining(token)) {
            EXPECT_EQ(std::filesystem::path(file).filename(), "tokens.json") << token << " in " << file;
        }
    }
    EXPECT_TRUE(home.filesContaining("TOKEN123456").empty());
    EXPECT_FALSE(home.filesContaining("FORCED987654").empty());
}

// The token from a file is stored only where the file is the user's alone: one others may read,
// another user's or a link is refused with 1 and nothing is stored; the token is never shown.
TEST(ClientStartTest, ARefreshTokenFromAFileIsStoredOnlyFromAFileOfTheUsersAlone)
{
    const ClientHome home;
    // Apart from the home, whose files are searched for the token.
    const test_support::TemporaryDirectory tokens;
    const std::filesystem::path folder = tokens.path();
    const auto tokenFile = [&folder](const std::string& name, std::filesystem::perms mode) {
        const std::filesystem::path file = folder / name;
        std::ofstream(file) << "FILETOKEN13579\n";
        std::filesystem::permissions(file, mode, std::filesystem::perm_options::replace);
        return file;
    };
    constexpr auto privateMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    const std::filesystem::path readable = tokenFile("readable", privateMode | std::filesystem::perms::group_read);
    const std::filesystem::path theirs = tokenFile("theirs", privateMode);
    // The tests run as root, which may give a file away to another local user.
    ASSERT_EQ(::chown(theirs.c_str(), 1001, 1001), 0);
    const std::filesystem::path own = tokenFile("own", privateMode);
    std::filesystem::create_symlink(own, folder / "link");
    const std::pair<std::filesystem::path, std::string> refused[] = {
        {readable, "can be read or written by other users (mode 0640): make it 0600"},
        {theirs, "belongs to another user (uid 1001), who could change the token"},
        {folder / "link", "is a link: name the file itself"}};
    for (const auto& [file, why] : refused) {
        std::string output;
        EXPECT_EQ(runClient(home, {"--refreshTokenFile=" + file.string()}, output), 1) << output;
        EXPECT_NE(output.find("tolvan-client: the refresh token was not read: the file --refreshTokenFile names " +
                              why + "; nothing is stored\n"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("FILETOKEN13579"), std::string::npos) << output;
        EXPECT_TRUE(home.filesContaining("FILETOKEN13579").empty()) << file;
    }
    std::string output;
    ASSERT_EQ(runClient(home, {"--refreshTokenFile=" + own.string()}, output), 0) << output;
    EXPECT_NE(output.find("The refresh token is stored; the next client start signs in with it.\n"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("FILETOKEN13579"), std::string::npos) << output;
    const auto stored = home.filesContaining("FILETOKEN13579");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::filesystem::path(stored.front()).filename(), "tokens.json");
}

// The instance a second start meets: the lock and the socket held by this test.
struct ClientStartRunningInstance {
    explicit ClientStartRunningInstance(const ClientHome& home)
        : lock(home.runtimeFolder()), server(home.runtimeFolder(), [this](const std::vector<std::string>& arguments) {
              const std::lock_guard guard(mutex);
              received.push_back(arguments);
              changed.notify_all();
              return LaunchArgumentsReply{CommandDecision::taken({})};
          })
    {
    }

    InstanceLock lock;
    LaunchArgumentsServer server;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> received;
};

TEST(ClientStartTest, ASecondStartHandsItsArgumentsToTheRunningInstance)
{
    const ClientHome home;
    ClientStartRunningInstance instance(home);
    ASSERT_TRUE(instance.lock.tryAcquire());
    ASSERT_TRUE(instance.server.start());
    const service_library::LogCapture log;

    // The secrets in spellings the parser takes besides the exact names: abbreviated, in another
    // case, with ":" and with the value as the next argument (a token takes no command beside it).
    const std::vector<std::string> arguments = {"--showWindow=main", "--loginU=SECRET4321Xq", "--BRANCHPASS",
                                                "Pw8Zk3Lm", "--mailruauthcode:Mc4w9Jy2"};
    std::string output;
    ASSERT_EQ(runClient(home, arguments, output), 0) << output;
    EXPECT_NE(output.find("Found second instance with pid " + std::to_string(::getpid())), std::string::npos) << output;
    // From the hand-over on the start's log stays in its file.
    const std::string logged = test_support::readFileContents(home.logFile());
    for (const char* secret : {"SECRET4321", "Pw8Zk", "9Jy2"}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << output;
        EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
    }
    EXPECT_NE(logged.find("Passing arguments (--showWindow=main, --loginU=SEC…, --BRANCHPASS, <set>, "
                          "--mailruauthcode:"),
              std::string::npos)
        << logged;
    EXPECT_EQ(output.find("Passing arguments"), std::string::npos) << output;
    EXPECT_EQ(output.find("Performed verification"), std::string::npos);

    const std::lock_guard guard(instance.mutex);
    ASSERT_EQ(instance.received.size(), 1u);
    std::vector<std::string> handed = {TOLVAN_CLIENT_EXECUTABLE};
    handed.insert(handed.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(instance.received.front(), handed);
    EXPECT_TRUE(log.contains("Received arguments (--showWindow=main, --loginU=SEC…, --BRANCHPASS, <set>, "
                             "--mailruauthcode:"));
    for (const char* secret : {"SECRET4321", "Pw8Zk", "9Jy2"}) {
        EXPECT_FALSE(log.contains(secret)) << secret;
    }
}

// A client of another login session of the same user: its own runtime folder, the same home. The
// second start finds it by the lock in the data folder, hands its arguments to that client's own
// runtime folder and never opens the databases.
TEST(ClientStartTest, AStartWithAnotherRuntimeFolderHandsOverToTheClientOfTheSameHome)
{
    const ClientHome home;
    const std::string otherSession = (home.root() / "run-other" / "qovcorp-tolvan").string();
    std::filesystem::create_directories(std::filesystem::path(otherSession).parent_path());
    std::mutex mutex;
    std::vector<std::vector<std::string>> received;
    InstanceLock lock(otherSession, home.home() + "/.local/share/Qovcorp/Tolvan");
    ASSERT_TRUE(lock.tryAcquire());
    LaunchArgumentsServer server(otherSession, [&](const std::vector<std::string>& arguments) {
        const std::lock_guard guard(mutex);
        received.push_back(arguments);
        return LaunchArgumentsReply{CommandDecision::taken({})};
    });
    ASSERT_TRUE(server.start());

    std::string output;
    ASSERT_EQ(runClient(home, {"--command=launch", "--gameId=1"}, output), 0) << output;
    EXPECT_NE(output.find("Found second instance with pid " + std::to_string(::getpid())), std::string::npos) << output;
    {
        const std::lock_guard guard(mutex);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received.front(),
                  (std::vector<std::string>{TOLVAN_CLIENT_EXECUTABLE, "--command=launch", "--gameId=1"}));
    }
    for (const char* database : {"tolvan-2.0.db", "jobs.db"}) {
        EXPECT_FALSE(std::filesystem::exists(home.clientRoot() + "/Storage/" + database)) << database;
    }
    // The start left its own session's runtime folder free again.
    InstanceLock own(home.runtimeFolder(), (home.root() / "other-data").string());
    EXPECT_TRUE(own.tryAcquire());
}

TEST(ClientStartTest, AHeldLockWithoutAServerEndsTheStartWithTheConnectionError)
{
    const ClientHome home;
    InstanceLock lock(home.runtimeFolder());
    ASSERT_TRUE(lock.tryAcquire());
    std::string output;
    EXPECT_EQ(runClient(home, {"--command=launch", "--gameId=1"}, output), 1);
    EXPECT_NE(output.find("tolvan-client: the arguments could not be handed to the running client: "),
              std::string::npos)
        << output;
    const std::string logged = test_support::readFileContents(home.logFile());
    EXPECT_NE(logged.find("Failed to connect through socket with exception: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("Fatal Error"), std::string::npos) << logged;
}

TEST(ClientStartTest, AWaitingStartGoesOnOnceTheHolderIsGone)
{
    const ClientHome home;
    ClientStartRunningInstance instance(home);
    ASSERT_TRUE(instance.lock.tryAcquire());
    ASSERT_TRUE(instance.server.start());

    ClientProcess waiting(home, {"--waitUntilOtherInstanceCloses", "--verify"});
    ASSERT_TRUE(waiting.waitForOutput("Waiting for the other instance to close...")) << waiting.output();
    // While it waits, other programs see a client running.
    EXPECT_TRUE(fundamentals::utilities::CheckIfTolvanClientIsRunning());
    instance.server.stop();
    instance.lock.release();

    EXPECT_EQ(waiting.finish(), 0) << waiting.output();
    EXPECT_NE(waiting.output().find("Performed verification"), std::string::npos) << waiting.output();
    const std::lock_guard guard(instance.mutex);
    EXPECT_TRUE(instance.received.empty());
}

TEST(ClientStartTest, FirstRunRefusesWhileAnotherInstanceRuns)
{
    const ClientHome home;
    {
        InstanceLock lock(home.runtimeFolder());
        ASSERT_TRUE(lock.tryAcquire());
        std::string output;
        EXPECT_EQ(runClient(home, {"--firstRun"}, output), 1) << output;
        EXPECT_NE(output.find("Another instance of the client is running"), std::string::npos) << output;
        EXPECT_EQ(output.find("The settings are set to their first-run defaults."), std::string::npos) << output;
    }
    std::string output;
    // A command beside it is a mistake, whether a client runs or not: nothing is handed over.
    EXPECT_EQ(runClient(home, {"--firstRun", "--command=shutdown"}, output), 2) << output;
    EXPECT_EQ(output.find("Received command=shutdown"), std::string::npos) << output;
    EXPECT_EQ(runClient(home, {"--firstRun"}, output), 0) << output;
    // What the start did is its one line.
    EXPECT_NE(output.find("The settings are set to their first-run defaults.\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace tolvan::client_application
