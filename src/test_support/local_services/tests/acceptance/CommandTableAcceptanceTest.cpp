#include "test_support/FileContents.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include "test_support/local_services/SampleCatalogue.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The rows of the commands' table (docs/commands.md) against a real client and the local services:
// the line each start prints and its exit status, and that nothing is done where the start was told
// that it is not.
namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

std::string commandTableFileText(const fs::path& file)
{
    return readFileContents(file);
}

struct CommandTableRow {
    std::vector<std::string> arguments;
    int status;
    // What the output (status 0) or the error output (else) holds.
    std::string shown;
};

// Runs each row as a start of its own and checks its line and status. A row the running client
// refused with `checkHeld` (a check of the game held it) is started again once the check has ended,
// as a user told so does (RunRoot::runClientPastAChecksHold).
void commandTableRunRows(RunRoot& root, const std::vector<CommandTableRow>& rows, const std::string& checkHeld = {})
{
    for (const auto& row : rows) {
        std::size_t from = 0;
        const auto run = checkHeld.empty() ? root.runClientCapturing(row.arguments)
                                           : root.runClientPastAChecksHold(row.arguments, checkHeld, from);
        const std::string name = testing::PrintToString(row.arguments);
        EXPECT_EQ(run.status, row.status) << name << "\n" << run.output << run.errors;
        const std::string& text = row.status == 0 ? run.output : run.errors;
        EXPECT_NE(text.find(row.shown), std::string::npos) << name << "\n" << text;
        if (row.status != 0) {
            EXPECT_EQ(run.output.find("accepted"), std::string::npos) << name << "\n" << run.output;
        }
    }
}

const std::string commandTableGame = std::string("--gameId=") + local_services::sampleGameId;
const std::string commandTableName = std::string("--gameName=") + local_services::sampleGameName;
const std::string commandTableRefused = "tolvan-client: the running client refused the command: ";

// A signed-in client with the library read: every command it cannot carry out is refused with its
// reason and 1, never accepted by default.
TEST(CommandTableAcceptanceTest, ARunningClientRefusesWhatItCannotCarryOut)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_TRUE(root.waitForLog("The library service holds", 0));
    // Links are followed from here on, not held for the page.
    ASSERT_TRUE(root.waitForLog("'onContentPageLoaded' called, application initialized.", 0));
    const std::string harbour = std::string(local_services::sampleGameName);
    commandTableRunRows(
        root,
        {
            {{"--command=installedDlc", commandTableGame, commandTableName,
              std::string("--dlcId=") + local_services::sampleDlcId},
             1,
             commandTableRefused + harbour + " is not installed"},
            {{"--command=gamePatchedExternally", commandTableGame},
             1,
             commandTableRefused + "product " + local_services::sampleGameId + " is not installed"},
            {{"--command=launch", commandTableGame, commandTableName},
             1,
             commandTableRefused + harbour + " is not installed"},
            {{"--command=installationScreen", "--gameId=4242", "--gameName=Nothing"},
             1,
             commandTableRefused + "Nothing is not in your library: its installation screen is not shown"},
            {{"--command=requestLimitedInstallation", "--gameId=4242", "--gameName=Nothing"},
             1,
             commandTableRefused + "Nothing is not in your library: product 4242 cannot be installed"},
            {{"--loginUser=another-token-of-the-user"},
             1,
             commandTableRefused + "a running client does not take a sign-in token"},
            {{"--urlProtocol=qovtolvan://installGame/1801"},
             1,
             commandTableRefused +
                 "the link qovtolvan://installGame/1801 is refused: links that install or start software are off"},
            {{"--urlProtocol=qovtolvan://unknownCommand/1"},
             1,
             commandTableRefused + "the link qovtolvan://unknownCommand/1 names no command this client knows"},
            {{"--urlProtocol=qovtolvan://openGameView"},
             1,
             commandTableRefused +
                 "the link qovtolvan://openGameView is not in the form qovtolvan://<command>/<value>"},
            {{"--urlProtocol=qovtolvan://openGameView/notakey"},
             1,
             commandTableRefused + "the link qovtolvan://openGameView/notakey names no game"},
            {{"--urlProtocol=qovtolvan://focusGame/notakey"},
             1,
             commandTableRefused + "the link qovtolvan://focusGame/notakey is not valid: "},
            {{"--urlProtocol=qovtolvan://openGameView/qov_1701"}, 0, "accepted the command: the link "},
            {{"--showWindow=main"}, 0, "accepted the arguments."},
            // What only a start with no client running does is refused, not accepted and dropped.
            {{"--migrateDataFrom=2.0.12"},
             1,
             commandTableRefused + "--migrateDataFrom is carried out only by a start with no client running"},
            {{"--enablePreviewUpdates"},
             1,
             commandTableRefused + "--enablePreviewUpdates is carried out only by a start with no client running"},
            // A command line with a mistake is the start's usage error: nothing is handed over.
            {{"--loginUser=another-token-of-the-user", "--urlProtocol=qovtolvan://openGameView/qov_1701"},
             2,
             "tolvan-client: --loginUser only stores a sign-in token"},
            {{"help"}, 2, "tolvan-client: 'help' is no option"},
            {{"--command=runGame", "--gameId=abc"},
             2,
             "tolvan-client: gameId 'abc' names no game: a product id is a number from 1 up"},
            {{"--command=launch", "--gameId=abc"},
             2,
             "tolvan-client: gameId 'abc' names no game: a product id is a number from 1 up"},
            {{"--command=installGame", commandTableGame, commandTableName, "--language=klingon"},
             2,
             "tolvan-client: language 'klingon' is no language this client knows"},
        });
    // The reason of a link that is not valid is one line, without the error's trace: the refusal is
    // the last of the start's error output.
    const auto focus = root.runClientCapturing({"--urlProtocol=qovtolvan://focusGame/notakey"});
    const std::string answer =
        focus.errors.substr(std::min(focus.errors.find(commandTableRefused), focus.errors.size()));
    EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n'), 1) << answer;

    // Installed, the records of another program's change are taken.
    const std::size_t before = root.logLineCount();
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    ASSERT_NE(root.waitForJobEnd(before).find("state: Completed"), std::string::npos);
    commandTableRunRows(root,
                        {
                            {{"--command=gamePatchedExternally", commandTableGame},
                             0,
                             std::string("accepted the command: the change of its files of product ") +
                                 local_services::sampleGameId + " is recorded"},
                            {{"--command=launch", commandTableGame}, 0, "accepted the command: the view of game "},
                        },
                        RunRoot::changeRefusedForACheck);
    EXPECT_EQ(root.runClientCapturing({"--command=shutdown"}).status, 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

// uninstallComplete (another program removed the game's files) in each state a running client
// meets: refused for a game never in the library and while the game's first install runs (which
// then ends with the game in the library), taken for the installed, idle game, which then leaves
// the library.
TEST(CommandTableAcceptanceTest, UninstallCompleteTakesOnlyAnInstalledIdleGameOutOfTheLibrary)
{
    RunRoot root;
    // Every object request from the 20th on stalls: the install stays under way.
    ASSERT_TRUE(root.startServices({"--fault=stall:20-"}));
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_TRUE(root.waitForLog("The library service holds", 0));
    const std::string removed = "--command=uninstallComplete";
    const std::string product = std::string("product ") + local_services::sampleGameId;
    commandTableRunRows(
        root, {{{removed, "--gameId=4242"},
                1,
                commandTableRefused + "product 4242 is not installed: there is nothing to remove from the library"}});
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    root.waitForServed(20);
    commandTableRunRows(root, {{{removed, commandTableGame},
                                1,
                                commandTableRefused + product +
                                    " is being installed: its removal from the library is not scheduled; try again "
                                    "once that has ended"}});
    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);

    // The kept install completes with a CDN that answers: the refused command took nothing from it.
    root.stopServices();
    ASSERT_TRUE(root.startServices());
    const std::size_t before = root.logLineCount();
    ASSERT_EQ(root.startInteractiveClient(), "");
    const std::size_t from = root.logLineCount() < before ? 0 : before;
    ASSERT_NE(root.waitForJobEnd(from).find("state: Completed"), std::string::npos);
    commandTableRunRows(root,
                        {{{"--command=launch", commandTableGame}, 0, "accepted the command: the view of game "},
                         {{removed, commandTableGame},
                          0,
                          "accepted the command: " + product + " is scheduled for removal from the library"}},
                        "The removal of product '" + std::string(local_services::sampleGameId) +
                            "' from the library is refused: " + product + " is being changed");
    ASSERT_TRUE(root.waitForLog(
        "The product '" + std::string(local_services::sampleGameId) + "' was removed from the database.", from));
    commandTableRunRows(
        root, {{{"--command=runGame", commandTableGame}, 1, commandTableRefused + product + " is not installed"},
               {{removed, commandTableGame},
                1,
                commandTableRefused + product +
                    " is not installed: there is nothing to remove from the "
                    "library"}});
    EXPECT_EQ(root.runClientCapturing({"--command=shutdown"}).status, 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

// With no client running a command either runs in that start, makes it the client, or is refused
// in one line; nothing is left behind for a sign-in nobody gave.
TEST(CommandTableAcceptanceTest, WithNoClientEveryCommandSaysWhatBecomesOfIt)
{
    RunRoot root;
    const std::string install = "--command=installGame";
    commandTableRunRows(
        root,
        {
            {{install, commandTableGame, commandTableName},
             1,
             "tolvan-client: installGame cannot run: no client is running and nobody is signed in; sign in first"},
            {{"--command=installationScreen", commandTableGame},
             1,
             "tolvan-client: installationScreen cannot run: no client is running and nobody is signed in"},
        });
    EXPECT_FALSE(fs::exists(root.jobsDatabase())) << root.jobsDatabase();
    ASSERT_EQ(root.runClient({"--loginUser=token-of-the-user"}), 0);
    const std::string onlyRunning = " needs a running client and none is running: start tolvan-client, then give the "
                                    "command again";
    commandTableRunRows(
        root,
        {
            {{"--command=uninstallStart", commandTableGame}, 1, "tolvan-client: uninstallStart" + onlyRunning},
            {{"--command=uninstallComplete", commandTableGame}, 1, "tolvan-client: uninstallComplete" + onlyRunning},
            {{"--command=installed", commandTableGame, "--path=/nowhere"}, 1, "tolvan-client: installed" + onlyRunning},
            {{"--command=requestLimitedInstallation", commandTableGame},
             1,
             "tolvan-client: requestLimitedInstallation" + onlyRunning},
            {{"--command=gamePatchedExternally", commandTableGame},
             1,
             std::string("tolvan-client: the change of the files of product ") + local_services::sampleGameId +
                 " could not be recorded"},
            {{install, commandTableGame, commandTableName},
             0,
             std::string("No client is running: the install of ") + local_services::sampleGameName + " (product " +
                 local_services::sampleGameId + ") starts with the next client start."},
            // Stored once: not again, nor into another folder.
            {{install, commandTableGame, commandTableName},
             1,
             std::string("tolvan-client: ") + local_services::sampleGameName + " (product " +
                 local_services::sampleGameId + ") is installed or waits for its install already"},
            {{install, commandTableGame, commandTableName, "--installDir=/elsewhere"},
             1,
             "is installed or waits for its install already"},
            {{install, "--gameId=0", commandTableName},
             2,
             "tolvan-client: gameId '0' names no game: a product id is a number from 1 up"},
            {{"--loginUser=other-token-of-the-user", "--force", install, commandTableGame, commandTableName},
             2,
             "tolvan-client: --loginUser only stores a sign-in token"},
            // A start that only checks that the client starts, or only resets the settings, takes
            // no command and no token: refused, not dropped.
            {{"--command=uninstallStart", commandTableGame, "--verify"},
             2,
             "tolvan-client: --verify only checks that the client starts: give a command or a link in a start of "
             "its own; nothing is done"},
            {{"--command=runGame", commandTableGame, "--verify"}, 2, "tolvan-client: --verify only checks"},
            {{"--loginUser=third-token-of-the-user", "--force", "--firstRun"},
             2,
             "tolvan-client: --loginUser only stores a sign-in token (with --force, over a stored one): give "
             "--firstRun in a start of its own; nothing is stored"},
            {{"--loginUser=third-token-of-the-user", "--force", "--verify"},
             2,
             "give --verify in a start of its own; nothing is stored"},
            {{"--loginUser=other-token-of-the-user", "--force"},
             0,
             "The stored refresh token is replaced; the next client start signs in with it."},
        });
}

// A start with no client running whose command makes it the client says so, and the client's
// output then says what became of the command.
TEST(CommandTableAcceptanceTest, AStartThatBecomesTheClientSaysWhatBecomesOfItsCommand)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    struct Row {
        std::vector<std::string> arguments;
        std::string notice;
        std::string end;
    };
    const std::string harbour = local_services::sampleGameName;
    const std::vector<Row> rows{
        {{"--command=runGame", commandTableGame, commandTableName},
         "No client is running: this start becomes the client, which starts " + harbour + " once it has signed in.",
         harbour + " could not start: it is not installed"},
        {{"--command=updateGame", commandTableGame, commandTableName},
         "No client is running: this start becomes the client, which updates " + harbour + " once it has signed in.",
         "The update this start asked for is not done: " + harbour + " is not installed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.notice);
        ASSERT_EQ(root.startInteractiveClient({}, {}, row.arguments), "");
        EXPECT_TRUE(root.waitForOutput(row.notice));
        EXPECT_TRUE(root.waitForOutput(row.end)) << commandTableFileText(root.root() / "client.out");
        EXPECT_EQ(root.logText().find("Could not retrieve primary play task"), std::string::npos);
        EXPECT_EQ(root.runClientCapturing({"--command=shutdown"}).status, 0);
        EXPECT_EQ(root.interactiveClient()->wait(), 0);
    }
}

// A client that is stopped while a start hands it a command: the start is told that the command is
// not carried out, and the client, once it runs on, does not carry it out.
TEST(CommandTableAcceptanceTest, ACommandWhoseSenderGaveUpIsNotCarriedOutLater)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    const std::size_t earlier = root.logText().size();
    ASSERT_EQ(root.startInteractiveClient(), "");
    root.interactiveClient()->kill(SIGSTOP);
    // Stopped, every thread of it, before the start below hands its command over: no answer can
    // come until it runs again.
    ASSERT_TRUE(root.interactiveClient()->waitUntilStopped(true)) << root.logText();
    const auto stopped = root.runClientCapturing({"--command=shutdown"});
    const std::size_t before = root.logLineCount();
    root.interactiveClient()->kill(SIGCONT);
    ASSERT_TRUE(root.interactiveClient()->waitUntilStopped(false)) << root.logText();
    EXPECT_EQ(stopped.status, 1) << stopped.output << stopped.errors << root.logText();
    EXPECT_NE(stopped.errors.find("tolvan-client: the arguments could not be handed to the running client: the "
                                  "running instance did not answer in time; the command is not carried out"),
              std::string::npos)
        << stopped.errors;
    EXPECT_TRUE(root.waitForLog("that handed arguments over is gone; its arguments are dropped.", before));
    // Nothing began a stop of the client meanwhile: the start below meets it running, not stopping.
    const std::string lines = root.logText();
    EXPECT_EQ(lines.find("Starting shutdown procedure.", earlier), std::string::npos) << lines;
    // Still running: the next start is answered.
    const auto shown = root.runClientCapturing({"--showWindow=main"});
    EXPECT_EQ(shown.status, 0) << shown.errors << root.logText();
    EXPECT_TRUE(root.interactiveClient()->running());
    EXPECT_EQ(root.runClientCapturing({"--command=shutdown"}).status, 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

// A client that ends while it decides a command (killed while another program holds its job list)
// leaves the start with 1: the end of the connection is no acceptance.
TEST(CommandTableAcceptanceTest, AClientThatEndsWhileItDecidesFailsTheCommand)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    JobListHold holder(root.jobsDatabase());
    ASSERT_TRUE(holder.held());
    const std::size_t before = root.logLineCount();
    std::vector<std::string> command{root.clientExecutable(), "--command=installGame", commandTableGame,
                                     commandTableName, "--installDir=" + root.gamesFolder().string()};
    ChildProgram sender(command, root.oneShotEnvironment(), root.root() / "sender.out", root.root() / "sender.err");
    // Taken, and its store waits for the job list's lock: the decision is not made yet.
    ASSERT_TRUE(root.waitForLog("comes from a second start of the client", before));
    root.interactiveClient()->kill(SIGKILL);
    EXPECT_EQ(sender.wait(), 1);
    holder.release();
    const std::string errors = commandTableFileText(root.root() / "sender.err");
    EXPECT_NE(errors.find("tolvan-client: the arguments could not be handed to the running client: the running "
                          "client ended before it decided the command"),
              std::string::npos)
        << errors;
    EXPECT_EQ(commandTableFileText(root.root() / "sender.out").find("accepted"), std::string::npos);
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance

namespace tolvan::test_support::run_acceptance {
namespace {

// The game's folder moved away by the user, with the client stopped: the next client names the
// game and says that its folder is gone, for every command that needs the game's files.
TEST(CommandTableAcceptanceTest, AGameWhoseFolderIsGoneIsNamedWithItsFolder)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_TRUE(root.waitForLog("'onContentPageLoaded' called, application initialized.", 0));
    const std::size_t before = root.logLineCount();
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    ASSERT_NE(root.waitForJobEnd(before).find("state: Completed"), std::string::npos);
    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    const fs::path moved = root.root() / "moved-away";
    fs::rename(root.gamesFolder(), moved);
    fs::create_directories(root.gamesFolder());

    const std::size_t from = root.logLineCount();
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_TRUE(root.waitForLog("'onContentPageLoaded' called, application initialized.", from));
    // The start forgets the game; each command then names it and its folder.
    ASSERT_TRUE(root.waitForLog(
        std::string("LoadProductsTask failed to load mini-manifest for game ") + local_services::sampleGameId, from));
    const std::string gone = commandTableRefused + std::string(local_services::sampleGameName) +
                             " is not installed: its folder '" +
                             (root.gamesFolder() / local_services::sampleGameName).string() +
                             "' is gone (moved or removed); put it back and restart the client, or install the game "
                             "again\n";
    commandTableRunRows(root, {{{"--command=runGame", commandTableGame}, 1, gone},
                               {{"--command=updateGame", commandTableGame, commandTableName}, 1, gone},
                               {{"--command=uninstallStart", commandTableGame}, 1, gone}});
    EXPECT_EQ(root.runClientCapturing({"--command=shutdown"}).status, 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
