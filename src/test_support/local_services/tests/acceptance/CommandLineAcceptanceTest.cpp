#include "test_support/FileContents.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include "client_application/LaunchArgumentsMessage.h"
#include "test_support/local_services/SampleCatalogue.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

// Every path below the folder.
std::set<std::string> commandLineFilesBelow(const fs::path& folder)
{
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        paths.insert(entry.path().string());
    }
    return paths;
}

// The file of stored refresh tokens below the home folder; empty when there is none.
fs::path commandLineTokenFile(const RunRoot& root)
{
    for (const auto& entry : fs::recursive_directory_iterator(root.home())) {
        if (entry.path().filename() == "tokens.json") {
            return entry.path();
        }
    }
    return {};
}

std::string commandLineFileText(const fs::path& file)
{
    return readFileContents(file);
}

struct CommandLineRow {
    std::vector<std::string> arguments;
    int status;
    // What the output (status 0) or the error output (else) holds.
    std::string shown;
};

class CommandLineAnswerTest : public testing::TestWithParam<CommandLineRow> {};

// Answered before the client reads or writes anything: no settings, no log, no desktop entry.
TEST_P(CommandLineAnswerTest, TheStartAnswersAndEndsWithoutWritingUnderHome)
{
    RunRoot root;
    const auto before = commandLineFilesBelow(root.home());
    const auto run = root.runClientCapturing(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.output << run.errors;
    const std::string& text = GetParam().status == 0 ? run.output : run.errors;
    EXPECT_NE(text.find(GetParam().shown), std::string::npos) << text;
    EXPECT_EQ(commandLineFilesBelow(root.home()), before);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineAnswerTest,
    testing::Values(
        CommandLineRow{{"--help"}, 0, "Usage: tolvan-client"},
        CommandLineRow{{"-h"}, 0, "/Qovcorp/Tolvan/Shared/Logs/TolvanClient.log"},
        CommandLineRow{{"--version"}, 0, "tolvan-client "},
        CommandLineRow{{"--command=frobnicate"}, 2, "unknown command 'frobnicate'; the commands are:\n"},
        CommandLineRow{{"--sin", "\xC3\xA9", "--verify"}, 2, "The value '\xC3\xA9' of option --singleGameMode is not"},
        // An option that names nothing, with a command and without: nothing is done.
        CommandLineRow{{"--bogus"}, 2, "tolvan-client: '--bogus' names no option\n"},
        CommandLineRow{{"--bogus", "--verify"}, 2, "tolvan-client: '--bogus' names no option\n"},
        CommandLineRow{{"--command=installGame", "--gameId=1701", "--gameName=Harbour Lights", "--instalDir=/x"},
                       2,
                       "tolvan-client: '--instalDir=<set>' names no option; --installDir is one\n"},
        CommandLineRow{
            {"--verify", "--silent=1"}, 2, "tolvan-client: '--silent=<set>' takes no value: write --silent alone\n"}));

// What the system adds to a start of its own is taken as it comes: the start goes on.
TEST(CommandLineAcceptanceTest, TheSystemsOwnArgumentIsSetAsideAndTheStartGoesOn)
{
    RunRoot root;
    const auto run = root.runClientCapturing({"-psn_0_4242", "--verify"});
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("Log file: "), std::string::npos) << run.output;
    EXPECT_EQ(run.errors.find("names no option"), std::string::npos) << run.errors;
    EXPECT_NE(root.logText().find("The command line has arguments the system added, set aside: -psn_0_4242"),
              std::string::npos);
}

// Sends an argument list to the running client's hand-over socket as any program of the user may,
// bypassing the checks of a second start; the bytes of its answer.
std::string commandLineSendRawHandOver(RunRoot& root, const std::vector<std::string>& arguments)
{
    const std::string message = client_application::encodeLaunchArgumentsMessage(arguments);
    const std::string path = (root.root() / "runtime" / "qovcorp-tolvan" / "com.qov.LaunchArguments").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    std::string answer;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::send(descriptor, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size())) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::recv(descriptor, buffer, sizeof(buffer), 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(descriptor);
    return answer;
}

// A running client answers every handed-over command: the second start tells a refusal with its
// reason and exit status 1, an accepted command with 0.
TEST(CommandLineAcceptanceTest, ARunningClientAnswersEveryHandedOverCommand)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    const std::string game = std::string("--gameId=") + local_services::sampleGameId;
    const std::string name = std::string("--gameName=") + local_services::sampleGameName;
    const std::string refused = "tolvan-client: the running client refused the command: ";
    struct Refusal {
        std::vector<std::string> arguments;
        std::string reason;
        // 2: the command line's own mistake, told by the start before anything is handed over.
        int status = 1;
    };
    const std::vector<Refusal> refusals{
        {{"--command=installGame", "--gameId=abc", "--gameName=A"},
         "gameId 'abc' names no game: a product id is a number from 1 up",
         2},
        {{"--command=installGame", game, name, "--installDir=relative/games"},
         "installDir must be an absolute path, not 'relative/games'",
         2},
        {{"--command=installGame", game, name, "--installDir="}, "installDir must be an absolute path, not ''", 2},
        {{"--command=installGame", game, name, "--installDir=/tmp/\xff"},
         "installDir '/tmp/\\xff' is not a valid path: its bytes are not UTF-8",
         2},
        {{"--command=updateGame", game, name}, "Harbour Lights is not installed"},
        {{"--command=runGame", game, name}, "Harbour Lights is not installed"},
        {{"--command=runGame", game}, std::string("product ") + local_services::sampleGameId + " is not installed"},
        {{"--command=runGame"}, "runGame needs --gameId", 2},
    };
    for (const auto& refusal : refusals) {
        const auto run = root.runClientCapturing(refusal.arguments);
        EXPECT_EQ(run.status, refusal.status) << refusal.reason << "\n" << run.errors;
        EXPECT_NE(run.errors.find((refusal.status == 1 ? refused : std::string("tolvan-client: ")) + refusal.reason),
                  std::string::npos)
            << run.errors;
        // The second start's log stays in its file: the standard error holds the answer alone.
        EXPECT_EQ(run.errors.find("The running instance refused the arguments"), std::string::npos) << run.errors;
    }
    // Handed over all the same (by a program of the user's own), the running client refuses the
    // mistake in the same words.
    const std::string mistaken =
        commandLineSendRawHandOver(root, {"tolvan-client", "--command=runGame", "--gameId=abc"});
    ASSERT_GE(mistaken.size(), 2u);
    EXPECT_EQ(mistaken[1], '\3');
    EXPECT_NE(mistaken.find("gameId 'abc' names no game: a product id is a number from 1 up"), std::string::npos)
        << mistaken;
    // A list no second start would send is refused by the running client with one Warning.
    const std::size_t before = root.logLineCount();
    const std::string answer = commandLineSendRawHandOver(root, {"tolvan-client", "--sin", "\xC3\xA9"});
    ASSERT_GE(answer.size(), 2u);
    EXPECT_EQ(answer[1], '\3');
    EXPECT_NE(answer.find("of option --singleGameMode is not"), std::string::npos) << answer;
    EXPECT_TRUE(root.waitForLog("Refused the arguments handed over by another start: The value", before));

    // A file of the user's where the game needs a folder survives beside it.
    const fs::path gameFolder = root.gamesFolder() / local_services::sampleGameName;
    fs::create_directories(gameFolder);
    std::ofstream(gameFolder / "Contents") << "the user's notes";
    const auto install =
        root.runClientCapturing({"--command=installGame", game, name, "--installDir=" + root.gamesFolder().string()});
    EXPECT_EQ(install.status, 0) << install.errors;
    EXPECT_NE(install.output.find("accepted the command: Harbour Lights is stored and scheduled to install into " +
                                  root.gamesFolder().string() + "\n"),
              std::string::npos)
        << install.output;
    EXPECT_EQ(install.errors.find("Passing arguments"), std::string::npos) << install.errors;
    EXPECT_NE(root.waitForJobEnd().find("state: Completed"), std::string::npos);
    EXPECT_EQ(commandLineFileText(gameFolder / "Contents.moved-aside"), "the user's notes")
        << testing::PrintToString(commandLineFilesBelow(root.gamesFolder()));
    EXPECT_NE(root.logText().find("stands where the game's folder goes: it is moved aside to '" +
                                  (gameFolder / "Contents.moved-aside").string() + "'."),
              std::string::npos);
    const auto again = root.runClientCapturing({"--command=installGame", game, name});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.errors.find(refused + "Harbour Lights is already installed"), std::string::npos) << again.errors;

    // The catalogue's generation-1 game installs too.
    const std::size_t beforeOlder = root.logLineCount();
    const auto older =
        root.runClientCapturing({"--command=installGame", std::string("--gameId=") + local_services::sampleOlderGameId,
                                 std::string("--gameName=") + local_services::sampleOlderGameName,
                                 "--installDir=" + root.gamesFolder().string()});
    EXPECT_EQ(older.status, 0) << older.errors;
    const std::string olderEnd = root.waitForJobEnd(beforeOlder, local_services::sampleOlderGameId);
    EXPECT_NE(olderEnd.find("state: Completed"), std::string::npos) << olderEnd;
    const auto [olderStatus, olderCheck] =
        root.checkInstall(root.gamesFolder() / (std::string(local_services::sampleOlderGameName) + ".app"),
                          local_services::sampleOlderGameBuildId, {}, local_services::sampleOlderGameId);
    EXPECT_EQ(olderStatus, 0) << olderCheck;

    // A line feed in a value stays within its line of the log and of the refusal.
    const auto forged = root.runClientCapturing({"--command=installGame", game, "--gameName=Harbour\n[Error] Lights"});
    EXPECT_EQ(forged.status, 1);
    EXPECT_NE(forged.errors.find(refused + "Harbour\\n[Error] Lights is already installed"), std::string::npos)
        << forged.errors;
    EXPECT_NE(root.logText().find("--gameName=Harbour\\n[Error] Lights"), std::string::npos);
    EXPECT_EQ(root.logText().find("\n[Error] Lights"), std::string::npos);

    const auto shutdown = root.runClientCapturing({"--command=shutdown"});
    EXPECT_EQ(shutdown.status, 0) << shutdown.errors;
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

// The log's lines that hold the text, for a failure's message.
std::string commandLineLogLinesWith(const RunRoot& root, const std::string& text)
{
    std::string lines;
    std::istringstream log(root.logText());
    for (std::string line; std::getline(log, line);) {
        if (line.find(text) != std::string::npos) {
            lines += line.substr(0, 400) + "\n";
        }
    }
    return lines;
}

// Every handed-over install says in one line what became of it, and ends with 0 only when it will be
// done: stored and scheduled, or joined to the same install under way; refused into another folder
// while that one runs; failed when another program holds the job list longer than the client waits
// for it (and no job is left of it, so that the next command installs the game).
TEST(CommandLineAcceptanceTest, EveryHandedOverInstallSaysWhatBecameOfIt)
{
    RunRoot root;
    // The install stays under way: from the 20th object request on the CDN answers nothing, and the
    // client waits for its answers longer than the case lasts (its own 5 s would end the install
    // before the case's third command on a busy machine); the shutdown ends the requests. The job
    // list's wait for another program's lock is the settings' few seconds, not its minute.
    fs::create_directories(root.clientRoot());
    std::ofstream(root.clientRoot() / "config.json", std::ios::trunc)
        << R"({"downloadRecieveTimeout": 3600, "jobListLockTimeout": 3})";
    ASSERT_TRUE(root.startServices({"--fault=stall:20-"}));
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    const std::vector<std::string> install{"--command=installGame",
                                           std::string("--gameId=") + local_services::sampleGameId,
                                           std::string("--gameName=") + local_services::sampleGameName};
    const auto into = [&install](const fs::path& folder) {
        std::vector<std::string> arguments = install;
        arguments.push_back("--installDir=" + folder.string());
        return arguments;
    };
    const std::string games = root.gamesFolder().string();

    // Another program holds the job list, and lets go only after the client has answered.
    {
        JobListHold holder(root.jobsDatabase());
        ASSERT_TRUE(holder.held());
        const std::size_t before = root.logLineCount();
        const auto held = root.runClientCapturing(into(root.gamesFolder()));
        holder.release();
        EXPECT_EQ(held.status, 1) << held.output << held.errors;
        EXPECT_NE(held.errors.find("tolvan-client: the running client could not carry out the command: Harbour "
                                   "Lights could not be scheduled: the job list could not be written: "),
                  std::string::npos)
            << held.errors;
        EXPECT_EQ(held.output.find("accepted"), std::string::npos) << held.output;
        // Nothing is left of it: its job is gone before the next command comes.
        EXPECT_TRUE(root.waitForLog("state: Removed", before)) << commandLineLogLinesWith(root, "ProductInstall");
    }

    const auto stored = root.runClientCapturing(into(root.gamesFolder()));
    EXPECT_EQ(stored.status, 0) << stored.errors;
    EXPECT_EQ(stored.output, "The running client (pid " + std::to_string(root.interactiveClient()->pid()) +
                                 ") accepted the command: Harbour Lights is stored and scheduled to install into " +
                                 games + "\n");
    const auto joined = root.runClientCapturing(into(root.gamesFolder() / ""));
    EXPECT_EQ(joined.status, 0) << joined.errors;
    EXPECT_NE(joined.output.find("accepted the command: Harbour Lights is already being installed into " + games +
                                 "; this command joins that install\n"),
              std::string::npos)
        << joined.output;
    const fs::path elsewhere = root.root() / "elsewhere";
    const auto refused = root.runClientCapturing(into(elsewhere));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("tolvan-client: the running client refused the command: Harbour Lights is already "
                                  "being installed into " +
                                  games + ", not into " + elsewhere.string() +
                                  "; cancel that install first to install it elsewhere\n"),
              std::string::npos)
        << refused.errors;
    EXPECT_FALSE(fs::exists(elsewhere));

    const auto shutdown = root.runClientCapturing({"--command=shutdown"});
    EXPECT_EQ(shutdown.status, 0) << shutdown.errors;
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

// A command for the user's games with no client running and nobody signed in does not become an
// interactive client that cannot sign in: it says why and ends with 1.
TEST(CommandLineAcceptanceTest, ACommandForTheGamesWithNobodySignedInSaysWhyItCannotRun)
{
    RunRoot root;
    for (const std::string command : {"runGame", "updateGame", "uninstallStart"}) {
        const auto run = root.runClientCapturing({"--command=" + command, "--gameId=1701"});
        EXPECT_EQ(run.status, 1) << command << run.output << run.errors;
        EXPECT_NE(run.errors.find("tolvan-client: " + command +
                                  " cannot run: no client is running and nobody is signed in; sign in first"),
                  std::string::npos)
            << run.errors;
        EXPECT_EQ(run.errors.find("Could not retrieve"), std::string::npos) << run.errors;
    }
}

// A game whose program cannot be started: the start is taken, and the running client's own
// output names the game and why.
TEST(CommandLineAcceptanceTest, AGameThatCannotStartIsNamedOnTheRunningClientsOutput)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    const std::size_t before = root.logLineCount();
    const auto install =
        root.runClientCapturing({"--command=installGame", std::string("--gameId=") + local_services::sampleOlderGameId,
                                 std::string("--gameName=") + local_services::sampleOlderGameName,
                                 "--installDir=" + root.gamesFolder().string()});
    ASSERT_EQ(install.status, 0) << install.errors;
    const std::string end = root.waitForJobEnd(before, local_services::sampleOlderGameId);
    ASSERT_NE(end.find("state: Completed"), std::string::npos) << end;
    for (const auto& entry : fs::recursive_directory_iterator(
             root.gamesFolder() / (std::string(local_services::sampleOlderGameName) + ".app"))) {
        if (entry.is_regular_file() && (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none) {
            std::ofstream(entry.path(), std::ios::trunc) << "no program of this machine\n";
        }
    }
    const auto started =
        root.runClientCapturing({"--command=runGame", std::string("--gameId=") + local_services::sampleOlderGameId});
    EXPECT_EQ(started.status, 0) << started.errors;
    EXPECT_TRUE(root.waitForOutput(std::string(local_services::sampleOlderGameName) + " could not start: "))
        << commandLineFileText(root.root() / "client.out") << commandLineLogLinesWith(root, "aunch");
    const auto shutdown = root.runClientCapturing({"--command=shutdown"});
    EXPECT_EQ(shutdown.status, 0) << shutdown.errors;
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

// A one-shot command in a fresh home changes no login item; the interactive client's first start
// switches it on, as the first start's defaults say.
TEST(CommandLineAcceptanceTest, OnlyTheInteractiveClientWritesTheLoginItem)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    const fs::path autostart = root.home() / ".config" / "autostart";
    EXPECT_EQ(root.runClient({"--verify"}), 0);
    EXPECT_FALSE(fs::exists(autostart)) << testing::PrintToString(commandLineFilesBelow(autostart.parent_path()));
    ASSERT_EQ(root.signIn(), 0);
    EXPECT_FALSE(fs::exists(autostart)) << testing::PrintToString(commandLineFilesBelow(autostart.parent_path()));
    ASSERT_EQ(root.startInteractiveClient(), "");
    EXPECT_TRUE(fs::exists(autostart / "com.qov.tolvan.autoLauncher.desktop"));
    const auto shutdown = root.runClientCapturing({"--command=shutdown"});
    EXPECT_EQ(shutdown.status, 0) << shutdown.errors;
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

// A client whose stored sign-in is refused has no core, and still ends on a shut-down command. What
// it says to do hands the new token over where no other local user reads it: not on a command line.
TEST(CommandLineAcceptanceTest, AClientThatCouldNotSignInEndsOnShutdown)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.runClient({"--loginUser=refused-token-of-nobody", "--force"}), 0);
    ASSERT_EQ(root.startInteractiveClient(
                  {}, "The stored sign-in was refused: run tolvan-client --refreshTokenFile=<file> --force with a new "
                      "refresh token in a file only you can read (mode 0600)"),
              "");
    const auto started = std::chrono::steady_clock::now();
    const auto shutdown = root.runClientCapturing({"--command=shutdown"});
    EXPECT_EQ(shutdown.status, 0) << shutdown.errors;
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    // A generous bound for a loaded machine: without a core the command used to be ignored.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
    // Taken by the thread that serves the hand-over, whether or not there is a core.
    EXPECT_NE(root.logText().find("Received command=shutdown from another start: the client shuts down."),
              std::string::npos);
}

// Problem reports in flight to a service that hangs are abandoned, not awaited, when the user
// quits: the client ends cleanly (no sanitizer report at its exit) without waiting for them. With
// the usage events hanging too, the closing event holds the metrics step of the shut-down until
// its watchdog, and the end is as clean.
TEST(CommandLineAcceptanceTest, AClientWithReportsInFlightToAHangingServiceEndsCleanlyOnShutdown)
{
    for (const bool eventsToo : {false, true}) {
        SCOPED_TRACE(eventsToo ? "every event hangs" : "the problem reports hang");
        RunRoot root;
        ASSERT_TRUE(root.startServices({eventsToo ? "--events-status=stall" : "--problem-reports-stall"}));
        ASSERT_EQ(root.signIn(), 0);
        // Settings that cannot be read raise a problem report as the client starts.
        const fs::path settings = root.home() / ".local/share/Qovcorp/Tolvan/Configuration/config.json";
        fs::create_directories(settings.parent_path());
        std::ofstream(settings, std::ios::trunc) << "{ not json";
        ASSERT_EQ(root.startInteractiveClient(), "");
        EXPECT_FALSE(root.waitForServedRecords("event problem-report client_initialization_failed stall", 1).empty());
        const auto started = std::chrono::steady_clock::now();
        const auto shutdown = root.runClientCapturing({"--command=shutdown"});
        EXPECT_EQ(shutdown.status, 0) << shutdown.errors;
        EXPECT_EQ(root.interactiveClient()->wait(), 0);
        // A generous bound for a loaded machine, above the metrics step's watchdog.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(2));
        const std::string errors = commandLineFileText(root.root() / "client.err");
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error:"), std::string::npos) << errors;
        const std::string log = root.logText();
        EXPECT_NE(log.find("Client terminated"), std::string::npos);
        // No step of the shut-down waited for a report.
        EXPECT_EQ(log.find("did not complete within") == std::string::npos, !eventsToo);
    }
}

// A display number whose TCP port on 127.0.0.1 (6000 + the number) nothing listens at.
int commandLineFreeTcpDisplay()
{
    for (int number = 917;; ++number) {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::close(descriptor);
        if (free) {
            return number;
        }
    }
}

// Qt aborts the process on a display it cannot open: the start (a one-shot command too) names the
// display first, writes nothing under the home folder and ends with 1. A display of this machine,
// an ssh session's forwarded one whose session has gone, one of an address, a Wayland display.
TEST(CommandLineAcceptanceTest, ADisplayNoServerAnswersIsNamedAndTheStartEnds)
{
    RunRoot root;
    int number = 917;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
        ++number;
    }
    const std::string tcpNumber = std::to_string(commandLineFreeTcpDisplay());
    struct Row {
        std::map<std::string, std::string> variables;
        std::vector<std::string> arguments;
        std::string named;
    };
    const std::vector<Row> rows{
        {{{"DISPLAY", ":" + std::to_string(number)}}, {}, "the display ':" + std::to_string(number) + "'"},
        {{{"DISPLAY", "localhost:" + tcpNumber + ".0"}}, {"--verify"}, "the display 'localhost:" + tcpNumber + ".0'"},
        {{{"DISPLAY", "127.0.0.1:" + tcpNumber}}, {"--verify"}, "the display '127.0.0.1:" + tcpNumber + "'"},
        {{{"WAYLAND_DISPLAY", "wayland-gone"}}, {"--verify"}, "the Wayland display 'wayland-gone'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.named);
        auto environment = root.environment();
        for (const auto& [name, value] : row.variables) {
            environment[name] = value;
        }
        const auto before = commandLineFilesBelow(root.home());
        const fs::path errors = root.root() / ("display-" + std::to_string(&row - rows.data()) + ".err");
        std::vector<std::string> command{root.clientExecutable()};
        command.insert(command.end(), row.arguments.begin(), row.arguments.end());
        ChildProgram client(command, environment, root.root() / "display.out", errors);
        EXPECT_EQ(client.wait(), 1);
        EXPECT_EQ(commandLineFileText(errors).rfind("tolvan-client: cannot open " + row.named, 0), 0U)
            << commandLineFileText(errors);
        EXPECT_EQ(commandLineFilesBelow(root.home()), before);
    }
}

// The services rotate refresh tokens: a one-shot run must neither spend the stored token for
// nothing nor drop the new one, or the next start is signed out.
TEST(CommandLineAcceptanceTest, AOneShotRunLeavesTheStoredSignInValid)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    const fs::path tokens = commandLineTokenFile(root);
    ASSERT_FALSE(tokens.empty());
    const std::string stored = commandLineFileText(tokens);
    const std::vector<std::string> signInsBefore = root.servedRecords("sign-in ");
    const fs::path repository = root.root() / "empty-repository";
    fs::create_directories(repository);
    const auto update = root.runClientCapturing({"--command=updateGameFromRepository",
                                                 std::string("--gameId=") + local_services::sampleGameId,
                                                 "--repositoryPath=" + repository.string()});
    EXPECT_NE(update.status, 0) << update.errors;
    // The run did not sign in (it may end before it would have, or say that it needs none): the
    // services saw no token request and the stored token is the one it started with. The log is
    // read before the next start, which may begin it anew.
    EXPECT_EQ(root.servedRecords("sign-in "), signInsBefore);
    EXPECT_EQ(commandLineFileText(tokens), stored);
    EXPECT_EQ(root.logText().find("Successfully Signed in."), std::string::npos);
    ASSERT_EQ(root.startInteractiveClient(), "");
    EXPECT_EQ(root.logText().find("The stored sign-in was refused"), std::string::npos);
    // Beside the running client the repository update does not run, and says why.
    const auto beside = root.runClientCapturing({"--command=updateGameFromRepository",
                                                 std::string("--gameId=") + local_services::sampleGameId,
                                                 "--repositoryPath=" + repository.string()});
    EXPECT_EQ(beside.status, 1) << beside.errors;
    EXPECT_NE(beside.errors.find("tolvan-client: updateGameFromRepository cannot run while a client is running"),
              std::string::npos)
        << beside.errors;
    // The interactive start signs in with that token, and the services record it.
    const std::vector<std::string> signIns = root.waitForServedRecords("sign-in ", signInsBefore.size() + 1);
    ASSERT_GT(signIns.size(), signInsBefore.size());
    EXPECT_EQ(signIns[signInsBefore.size()], "sign-in 200");
    const auto shutdown = root.runClientCapturing({"--command=shutdown"});
    EXPECT_EQ(shutdown.status, 0) << shutdown.errors;
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    // The token the interactive client was granted is stored for the start after.
    ASSERT_EQ(root.startInteractiveClient(), "");
    EXPECT_EQ(root.runClientCapturing({"--command=shutdown"}).status, 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    EXPECT_EQ(root.logText().find("The stored sign-in was refused"), std::string::npos);
}

// A blank token is refused before anything is written; a stored one is replaced only with --force.
TEST(CommandLineAcceptanceTest, AnEmptyTokenIsRefusedAndAReplacementNeedsForce)
{
    RunRoot root;
    ASSERT_EQ(root.runClient({"--loginUser=first-token-of-the-user"}), 0);
    const fs::path tokens = commandLineTokenFile(root);
    ASSERT_FALSE(tokens.empty());
    const std::string stored = commandLineFileText(tokens);
    ASSERT_NE(stored.find("first-token-of-the-user"), std::string::npos);
    for (const std::string& value : {std::string(""), std::string("   "), std::string(" \t ")}) {
        const auto run = root.runClientCapturing({"--loginUser=" + value});
        EXPECT_EQ(run.status, 2) << "'" << value << "' " << run.errors;
        EXPECT_NE(run.errors.find("tolvan-client: --loginUser needs a refresh token, not an empty value; the stored "
                                  "token is unchanged"),
                  std::string::npos)
            << run.errors;
        EXPECT_EQ(commandLineFileText(tokens), stored);
    }
    const auto kept = root.runClientCapturing({"--loginUser=second-token-of-the-user"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.errors.find("add --force to replace it"), std::string::npos) << kept.errors;
    EXPECT_EQ(commandLineFileText(tokens), stored);
    EXPECT_EQ(root.runClient({"--loginUser=second-token-of-the-user", "--force"}), 0);
    EXPECT_NE(commandLineFileText(tokens).find("second-token-of-the-user"), std::string::npos);
}

// What the running client already knows rules an install out at once, with the reason; with no
// client running the start says when the install begins.
TEST(CommandLineAcceptanceTest, AnInstallTheLibraryRulesOutIsRefusedAtOnce)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_TRUE(root.waitForLog("The library service holds", 0));
    const std::string refused = "tolvan-client: the running client refused the command: ";
    const auto absent = root.runClientCapturing({"--command=installGame", "--gameId=4242", "--gameName=Nothing"});
    EXPECT_EQ(absent.status, 1) << absent.output;
    EXPECT_NE(absent.errors.find(refused + "Nothing is not in your library: product 4242 cannot be installed"),
              std::string::npos)
        << absent.errors;
    // The store's details of the product tell a DLC apart.
    const auto dlc =
        root.runClientCapturing({"--command=installGame", std::string("--gameId=") + local_services::sampleDlcId,
                                 std::string("--gameName=") + local_services::sampleDlcName});
    EXPECT_EQ(dlc.status, 1) << dlc.output;
    EXPECT_NE(dlc.errors.find(refused + local_services::sampleDlcName + " (product " + local_services::sampleDlcId +
                              ") is downloadable content: it is installed with its game"),
              std::string::npos)
        << dlc.errors;
    EXPECT_EQ(root.logText().find("Job 'ProductInstall (4242)"), std::string::npos);
    EXPECT_EQ(root.runClientCapturing({"--command=shutdown"}).status, 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);

    const auto queued = root.runClientCapturing(
        {"--command=installGame", std::string("--gameId=") + local_services::sampleGameId,
         std::string("--gameName=") + local_services::sampleGameName, "--installDir=" + root.gamesFolder().string()});
    EXPECT_EQ(queued.status, 0) << queued.errors;
    EXPECT_NE(queued.output.find(std::string("No client is running: the install of ") + local_services::sampleGameName +
                                 " (product " + local_services::sampleGameId + ") starts with the next client start."),
              std::string::npos)
        << queued.output;
}

// The first start tells the events service that the client was set up, and ends.
TEST(CommandLineAcceptanceTest, AFirstRunSendsItsEventAndEnds)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    const auto run = root.runClientCapturing({"--firstRun", "--installationSource=qov"});
    ASSERT_EQ(run.status, 0) << run.errors;
    // The process ended after its send: the services have the event already.
    const auto events = root.servedRecords("event client-event client_zero_setup_completed ");
    ASSERT_EQ(events.size(), 1U) << root.logText();
    EXPECT_EQ(events[0], "event client-event client_zero_setup_completed 204");
    EXPECT_EQ(root.logText().find("Failed to send first run client metrics"), std::string::npos);
}

// The services down: the first run ends all the same, and every Error of its optional upload names
// its reason.
TEST(CommandLineAcceptanceTest, AFirstRunWithTheServicesDownNamesWhyItsUploadFailed)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    root.stopServices();
    const auto run = root.runClientCapturing({"--firstRun", "--installationSource=qov"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("The settings are set to their first-run defaults."), std::string::npos) << run.output;
    const std::string log = root.logText();
    std::size_t errors = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[Error]") == std::string::npos) {
            continue;
        }
        ++errors;
        // Never an empty reason: "Error: ." or a line ending at its processor.
        EXPECT_EQ(line.find("Error: ."), std::string::npos) << line;
        EXPECT_FALSE(line.ends_with("processor.")) << line;
        EXPECT_TRUE(line.find("Connection refused") != std::string::npos ||
                    line.find("no answer came (the service could not be reached") != std::string::npos)
            << line;
    }
    EXPECT_GE(errors, 1U) << log;
}

// The interactive client on a terminal (a pseudo-terminal of its own, as a person's): the terminal
// shows no line of the log below Warning, while the log file keeps them all.
TEST(CommandLineAcceptanceTest, OnATerminalTheClientShowsItsWarningsAndErrorsAloneAndItsLogFileTheRest)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    // "script" runs the client on a pseudo-terminal (both of its outputs) and copies what the
    // terminal shows to the client's output file.
    ASSERT_EQ(root.startInteractiveClient({"/usr/bin/script", "-qfe", "/dev/null", "-c"}), "");
    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    std::ifstream stream(root.root() / "client.out");
    const std::string terminal((std::istreambuf_iterator<char>(stream)), {});
    for (const char* level : {"[Information]", "[Debug]", "[Notice]", "[Trace]"}) {
        EXPECT_EQ(terminal.find(level), std::string::npos) << terminal;
    }
    EXPECT_NE(root.logText().find("[Information]"), std::string::npos);
    EXPECT_NE(root.logText().find("'onContentPageLoaded' called, application initialized."), std::string::npos);
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
