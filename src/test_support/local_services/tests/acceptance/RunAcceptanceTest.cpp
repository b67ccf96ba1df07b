#include "test_support/local_services/tests/acceptance/RunAcceptanceFixture.h"

#include "test_support/BuiltPaths.h"
#include "test_support/FileContents.h"
#include "test_support/local_services/tests/acceptance/LocalReach.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include "test_support/local_services/SampleCatalogue.h"

#include <gmock/gmock.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;
namespace services = local_services;

TEST_F(RunAcceptanceTest, AFreshRootInstallsEveryFileHandedOverAndShutsDown)
{
    RunRoot root;
    startSignedIn(root);
    startClient(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    handInstallAndWaitForCompletion(root);
    // An update of the game just installed has nothing to do, and says so.
    const std::size_t from = root.logLineCount();
    ASSERT_EQ(root.runClient({"--command=updateGame", "--gameId=1701"}), 0);
    const std::string updated = root.waitForJobEnd(from);
    EXPECT_NE(updated.find("state: Completed"), std::string::npos) << updated;
    shutDown(root);
    std::ifstream stream(root.root() / "client.out");
    const std::string output((std::istreambuf_iterator<char>(stream)), {});
    EXPECT_NE(output.find("Harbour Lights is up to date\n"), std::string::npos) << output;
    expectInstalled(root, runNewerBuild);
    EXPECT_EQ(root.logText().find(root.refreshToken()), std::string::npos) << "the log holds the token";
    // Everything of a clean run is expected: nothing of it is an error.
    std::string errors;
    std::istringstream lines(root.logText());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[Error]") != std::string::npos || line.find("[Critical]") != std::string::npos ||
            line.find("[Fatal]") != std::string::npos) {
            errors += line + "\n";
        }
    }
    EXPECT_EQ(errors, "");
    // Nor is what this platform lacks by design: the companion services and the builds of a
    // downloadable content that comes with its game are noted, not warned of.
    std::istringstream again(root.logText());
    for (std::string line; std::getline(again, line);) {
        if (line.find("[Warning]") == std::string::npos) {
            continue;
        }
        for (const char* expected : {"is not installed", "cannot be installed or started on this platform",
                                     "Skipping fixing privileges", "has no builds list"}) {
            EXPECT_EQ(line.find(expected), std::string::npos) << line;
        }
    }
}

// A fresh install into a folder where the user keeps a file of their own at a game file's path:
// the file is moved aside with a Warning that names it, never deleted, and the game is complete.
TEST_F(RunAcceptanceTest, AFreshRootMovesAsideAUsersOwnFileWhereAGameFileGoes)
{
    RunRoot root;
    startSignedIn(root);
    startClient(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const fs::path own = runGameFolder(root) / runPatchedFiles[1];
    fs::create_directories(own.parent_path());
    std::ofstream(own) << "the user's own notes";
    handInstallAndWaitForCompletion(root);
    shutDown(root);
    expectInstalled(root, runNewerBuild);
    const fs::path aside = own.string() + ".moved-aside";
    std::ifstream kept(aside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own notes");
    EXPECT_NE(root.logText().find("The file '" + own.string() +
                                  "' is not one the client wrote and stands where the "
                                  "game's file goes: it is moved aside to '" +
                                  aside.string() + "'."),
              std::string::npos);
}

// A kill after this many served chunk requests.
class RunKilledTest : public RunAcceptanceTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(RunKilledTest, AKilledInstallResumesFromTheJobListWithoutFetchingACompleteChunkAgain)
{
    RunRoot root(16);
    startForAKilledInstall(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    killDuringInstall(root, GetParam());
    ASSERT_FALSE(HasFatalFailure());
    // What the download had recorded complete when it was killed must not be fetched again.
    const std::set<std::string> complete = root.chunksRecordedComplete(root.root());
    const std::size_t servedBeforeRestart = root.served().size();

    startClient(root);
    ASSERT_FALSE(HasFatalFailure());
    // The job came back from the job list of the killed run.
    EXPECT_NE(root.logText().find("JobQueueImpl loaded 1 jobs"), std::string::npos);
    const std::string end = root.waitForJobEnd();
    EXPECT_NE(end.find("state: Completed"), std::string::npos) << end;
    const auto after = root.served();
    for (std::size_t index = servedBeforeRestart; index < after.size(); ++index) {
        for (const std::string& chunk : complete) {
            EXPECT_FALSE(after[index].path.ends_with(chunk))
                << after[index].path << " " << after[index].range << " was complete before the kill";
        }
    }
    shutDown(root);
    expectInstalled(root, runNewerBuild);
}

INSTANTIATE_TEST_SUITE_P(KillPoints, RunKilledTest, testing::Values(std::size_t{2}, std::size_t{9}));

// A killed install whose job list file is then overwritten with bytes that are no database (the
// journal the kill left beside it may still tell part of the list): the next start sets the list
// aside, and what the client says of it names the install that is lost, with its game and folder,
// so that the user can start it again. Killed as soon as the install was accepted (its job stored,
// the earliest moment the list holds it) or among its chunks: the main database names the product
// and its folder from the job's set-up on.
class RunDamagedJobListTest : public RunAcceptanceTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(RunDamagedJobListTest, ADamagedJobListOfAKilledInstallNamesTheInstallItHeld)
{
    RunRoot root(16);
    startForAKilledInstall(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    killDuringInstall(root, GetParam());
    ASSERT_FALSE(HasFatalFailure());
    {
        std::ofstream damaged(root.jobsDatabase(), std::ios::trunc | std::ios::binary);
        for (int line = 0; line < 256; ++line) {
            damaged << "not a job list any more, ";
        }
    }
    const std::uintmax_t errorsBefore = fs::file_size(root.root() / "client.err");
    startClient(root);
    ASSERT_FALSE(HasFatalFailure());
    shutDown(root);
    std::ifstream stream(root.root() / "client.err");
    const std::string errors((std::istreambuf_iterator<char>(stream)), {});
    const std::string said = errors.substr(std::min<std::size_t>(errorsBefore, errors.size()));
    EXPECT_NE(said.find("is kept as '" + root.jobsDatabase().string() + ".corrupt'"), std::string::npos) << said;
    // Named by the list's own record where the journal the kill left still tells it, else by the
    // main database: with the game's name and its folder either way.
    const std::string folder = " into '" + runGameFolder(root).string() + "'";
    EXPECT_TRUE(said.find("The jobs it held are dropped (start them again): install of Harbour Lights (job 1)" +
                          folder) != std::string::npos ||
                said.find("by the main database they were (start them again): install of Harbour Lights (product "
                          "1701)" +
                          folder) != std::string::npos)
        << said;
}

INSTANTIATE_TEST_SUITE_P(KillPoints, RunDamagedJobListTest, testing::Values(std::size_t{0}, std::size_t{2}),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return info.param == 0 ? std::string("AsAccepted")
                                                    : "After" + std::to_string(info.param) + "Chunks";
                         });

// An install a killed client left is resumed at the next start; an update of the game handed while
// that install is under way joins it (the game is not installed yet, its install brings it).
TEST_F(RunAcceptanceTest, AnUpdateHandedDuringTheResumedInstallOfAKilledClientJoinsIt)
{
    RunRoot root;
    // The install's downloads are held by the CDN from its fourth object request on.
    startSignedIn(root, {"--fault=stall:4-"});
    startClient(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    root.waitForServed(4);
    root.interactiveClient()->kill(SIGKILL);
    ASSERT_EQ(root.interactiveClient()->wait(), 128 + SIGKILL);

    const std::size_t from = root.logLineCount();
    startClient(root);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(root.waitForLog("JobQueueImpl loaded 1 jobs", from));
    const auto joined = root.runClientCapturing(
        {"--command=updateGame", "--gameId=1701", std::string("--gameName=") + services::sampleGameName});
    EXPECT_EQ(joined.status, 0) << joined.errors;
    EXPECT_NE(joined.output.find("Harbour Lights is already being installed; this command joins that install\n"),
              std::string::npos)
        << joined.output;
    shutDown(root);
}

// A CDN fault on one object request: the install still ends with every file right.
class RunFaultTest : public RunAcceptanceTest, public testing::WithParamInterface<const char*> {};

TEST_P(RunFaultTest, AFaultOfTheCdnIsOvercomeAndEveryFileIsRight)
{
    // Sixteen MiB make about 35 chunks: the 25th and 32nd object requests lie past the dozen
    // manifests, which the download needs before its chunks. The installation data that the pages
    // ask for meanwhile fetches a few manifests of its own at a moment of its choosing, so one of
    // the two may be such a manifest; both cannot.
    RunRoot root(16);
    startSignedIn(root, {std::string("--fault=") + GetParam() + ":25", std::string("--fault=") + GetParam() + ":32"});
    startClient(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    handInstallAndWaitForCompletion(root);
    const auto requests = root.served();
    ASSERT_GE(requests.size(), 32U) << "a faulty request was never made";
    EXPECT_TRUE(isChunkRequest(requests[24]) || isChunkRequest(requests[31]))
        << requests[24].path << " " << requests[31].path;
    shutDown(root);
    expectInstalled(root, runNewerBuild);
}

INSTANTIATE_TEST_SUITE_P(Faults, RunFaultTest, testing::Values("reset", "stall", "flipped"));

// The client's output ends the failed install with a final line naming the reason and the log,
// and the game is not recorded as installed.
void expectAFailedLineAndNoInstall(RunRoot& root)
{
    std::ifstream stream(root.root() / "client.out");
    const std::string output((std::istreambuf_iterator<char>(stream)), {});
    EXPECT_TRUE(std::regex_search(
        output, std::regex(R"((^|\n)Harbour Lights failed: [^\n]+ \(log: /[^\n]*/TolvanClient\.log\)\n)")))
        << output;
    EXPECT_NE(
        queryNumber(root.mainDatabase(), "SELECT installation FROM ProductStates WHERE productId = 1701").value_or(0),
        3);
}

// Every object request of the CDNs from the 25th on (past the dozen manifests that come before the
// chunks, as above) answered 500: the job fails, and the client's output keeps a final line for it
// with the reason and where the log is.
TEST_F(RunAcceptanceTest, LaterFaultsOfTheCdnFailTheJobWithAFinalLineNamingTheLog)
{
    RunRoot root(16);
    startSignedIn(root, {"--fault=500:25-"});
    startClient(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    const std::string end = root.waitForJobEnd();
    EXPECT_NE(end.find("state: Failed"), std::string::npos) << end;
    shutDown(root);
    expectAFailedLineAndNoInstall(root);
}

// A folder of the game's that is a symbolic link to another place: nothing is written through it,
// and the user's line says why in one line, without the error's stack trace (the log keeps it).
TEST_F(RunAcceptanceTest, AGameFolderThatIsALinkFailsTheInstallWithTheReasonAloneOnTheUsersLine)
{
    RunRoot root(16);
    startSignedIn(root);
    startClient(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const fs::path elsewhere = root.root() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(runGameFolder(root));
    fs::create_directory_symlink(elsewhere, runGameFolder(root) / "data");
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    const std::string end = root.waitForJobEnd();
    EXPECT_NE(end.find("state: Failed"), std::string::npos) << end;
    shutDown(root);
    expectAFailedLineAndNoInstall(root);
    std::ifstream stream(root.root() / "client.out");
    const std::string output((std::istreambuf_iterator<char>(stream)), {});
    EXPECT_TRUE(std::regex_search(output, std::regex("\nHarbour Lights failed: [^\n]*'data' is a symbolic link; "
                                                     "nothing is written through it; it is not tried again: install "
                                                     "it again to retry \\(log: ")))
        << output;
    for (const std::string trace : {"Stack Trace", "Error Message", "Root Exception", "-----"}) {
        EXPECT_EQ(output.find(trace), std::string::npos) << output;
    }
    EXPECT_NE(root.logText().find("Stack Trace"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Every CDN request failing: the build cannot be chosen and the job is never made. A server error
// is a stall that time may mend: the start that handed the install over hears at once that it is
// stored and goes on later, and the user sees this try end with its reason, what becomes of it and
// the log, as a failed job's.
TEST_F(RunAcceptanceTest, FaultsOfEveryCdnRequestEndTheInstallBeforeItsJobWithAFinalLineNamingTheLog)
{
    RunRoot root(16);
    startSignedIn(root, {"--fault=500"});
    startClient(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const std::size_t from = root.logLineCount();
    const RunRoot::ClientRun handed = root.runClientCapturing(
        {"--command=installGame", std::string("--gameId=") + local_services::sampleGameId,
         std::string("--gameName=") + local_services::sampleGameName, "--installDir=" + root.gamesFolder().string()});
    EXPECT_EQ(handed.status, 0) << handed.output << handed.errors;
    EXPECT_NE(handed.output.find("accepted the command: Harbour Lights is stored and goes on later: no build of it "
                                 "could be chosen: the store's content service or its CDNs did not answer; it is "
                                 "tried again at the next start, try 1 of 3"),
              std::string::npos)
        << handed.output << handed.errors;
    ASSERT_TRUE(root.waitForLog("Error occurred while scheduling install job", from));
    shutDown(root);
    expectAFailedLineAndNoInstall(root);
    // Stored as a start with no client running stores it: waiting for its install.
    EXPECT_EQ(
        queryNumber(root.mainDatabase(), "SELECT installation FROM ProductStates WHERE productId = 1701").value_or(0),
        9);
}

// The local services (and with them the communication service's stand-in) gone while the client
// runs: once it cannot reconnect, the client stops, its output's last line says why and where its
// log is, and its exit status says that it failed.
TEST_F(RunAcceptanceTest, FaultsOfTheCommunicationServiceThatStopTheClientAreItsLastLine)
{
    RunRoot root;
    startSignedIn(root);
    startClient(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    root.stopServices();
    // The client tries to reconnect for a while first; bounded well above that.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!root.interactiveClient()->ended() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(root.interactiveClient()->ended()) << "the client did not stop without its communication service";
    EXPECT_NE(root.interactiveClient()->wait(), 0);
    std::ifstream stream(root.root() / "client.out");
    const std::string output((std::istreambuf_iterator<char>(stream)), {});
    EXPECT_TRUE(
        std::regex_search(output, std::regex(R"((^|\n)Tolvan stops: the connection to the communication )"
                                             R"(service was lost \(the last attempt: [^\n]*Connection refused\) )"
                                             R"(\(log: /[^\n]*/TolvanClient\.log\)\n$)")))
        << output;
}

// A client started without any network (a network namespace of its own, whose loopback is down):
// it cannot reach its communication service, and its last line says that the network is
// unreachable, not only that the service was lost.
TEST_F(RunAcceptanceTest, AClientWithoutAnyNetworkSaysSoInItsLastLine)
{
    RunRoot root;
    {
        ChildProgram probe({"/usr/bin/unshare", "-n", "/bin/true"}, root.environment(), root.root() / "probe.out",
                           root.root() / "probe.out");
        if (probe.wait() != 0) {
            std::ifstream words(root.root() / "probe.out");
            GTEST_SKIP() << "no network namespace of its own can be made here: "
                         << std::string(std::istreambuf_iterator<char>(words), {});
        }
    }
    startSignedIn(root);
    if (HasFatalFailure()) {
        return;
    }
    // It never comes to be initialized: what it says when it ends is the case.
    const std::string early = root.startInteractiveClient({"/usr/bin/unshare", "-n"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!root.interactiveClient()->ended() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(root.interactiveClient()->ended()) << "the client did not stop without any network: " << early;
    EXPECT_NE(root.interactiveClient()->wait(), 0);
    std::ifstream stream(root.root() / "client.out");
    const std::string output((std::istreambuf_iterator<char>(stream)), {});
    EXPECT_TRUE(std::regex_search(output, std::regex(R"((^|\n)Tolvan stops: the connection to the communication )"
                                                     R"(service was lost \(the last attempt: [^\n]*Network is )"
                                                     R"(unreachable\) \(log: /[^\n]*/TolvanClient\.log\)\n$)")))
        << output;
}

// A connection the CDN holds open without a byte: SIGTERM still ends the client at once (the reply
// under way is aborted before the HTTP workers are joined), and the next start finishes the job.
TEST_F(RunAcceptanceTest, ATerminationSignalDuringAStalledDownloadEndsTheClientAndTheJobResumes)
{
    RunRoot root(16);
    startSignedIn(root, {"--fault=stall:25"});
    startClient(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    root.waitForServed(25);
    const auto signalled = std::chrono::steady_clock::now();
    root.interactiveClient()->kill(SIGTERM);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    // Well above the few seconds it takes, for a loaded machine; the stalled reply held it for
    // half a minute and more.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(20));

    // The shut-down takes a moment, in which another CDN may have served the stalled chunk and the
    // job finished before the client ended; then there is nothing left to resume.
    const bool finishedBeforeTheEnd =
        root.logText().find("Job 'ProductInstall (1701) id: 1 state: Completed' state changed") != std::string::npos;
    const std::size_t from = root.logLineCount();
    startClient(root);
    if (!finishedBeforeTheEnd) {
        const std::string end = root.waitForJobEnd(from);
        EXPECT_NE(end.find("state: Completed"), std::string::npos) << end;
    }
    shutDown(root);
    expectInstalled(root, runNewerBuild);
}

// The games folder on a small volume of its own, seen by the client alone (a private mount
// namespace): the install is refused before its job with the room it needs and the room free, and
// goes through once the volume has grown.
TEST_F(RunAcceptanceTest, AFullVolumeRefusesTheInstallWithBothFiguresAndARetryAfterSpaceIsFreedCompletes)
{
    RunRoot root;
    const std::string games = root.gamesFolder().string();
    {
        const fs::path probe = root.root() / "probe";
        fs::create_directories(probe);
        ChildProgram mount(
            {"/usr/bin/unshare", "-m", "/bin/mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", probe.string()},
            root.environment(), root.root() / "probe.out", root.root() / "probe.out");
        if (mount.wait() != 0) {
            std::ifstream words(root.root() / "probe.out");
            GTEST_SKIP() << "no tmpfs can be mounted in a mount namespace of its own here: "
                         << std::string(std::istreambuf_iterator<char>(words), {});
        }
    }
    startSignedIn(root);
    // 4 MiB for a game of 8.
    startClient(root, {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                       "mount -t tmpfs -o size=4m tmpfs \"$0\" && exec \"$1\"", games});
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const std::string inClientNamespace = std::to_string(root.interactiveClient()->pid());
    const std::vector<std::string> enter{"/usr/bin/nsenter", "-t", inClientNamespace, "-m"};
    // The build's size is known before its job is made: the install is refused at once, the start
    // that handed it over ends with 1 and both figures, and no job is made.
    const RunRoot::ClientRun handed =
        root.runClientCapturing({"--command=installGame", std::string("--gameId=") + local_services::sampleGameId,
                                 std::string("--gameName=") + local_services::sampleGameName, "--installDir=" + games});
    EXPECT_EQ(handed.status, 1) << handed.output << handed.errors;
    EXPECT_TRUE(std::regex_search(handed.output + handed.errors,
                                  std::regex("Harbour Lights could not be scheduled: Not enough disk space for "
                                             "installing: needs [0-9.]+ MiB, [0-9.]+ (KiB|MiB) free[.;]")))
        << handed.output << handed.errors;
    EXPECT_NE(
        queryNumber(root.mainDatabase(), "SELECT installation FROM ProductStates WHERE productId = 1701").value_or(0),
        3)
        << "a game that did not fit is recorded installed";

    ChildProgram grow(
        [&] {
            std::vector<std::string> command = enter;
            for (const char* argument : {"/bin/mount", "-o", "remount,size=64m"}) {
                command.emplace_back(argument);
            }
            command.push_back(games);
            return command;
        }(),
        root.environment(), root.root() / "grow.out", root.root() / "grow.out");
    ASSERT_EQ(grow.wait(), 0);
    const std::size_t from = root.logLineCount();
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    const std::string completed = root.waitForJobEnd(from);
    EXPECT_NE(completed.find("state: Completed"), std::string::npos) << completed;
    const auto [status, text] = root.checkInstall(runGameFolder(root), runNewerBuild, enter);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(queryNumber(root.mainDatabase(), "SELECT installation FROM ProductStates WHERE productId = 1701"), 3);
    shutDown(root);
    // The user's line of the failed install names the room it needed and the room there was.
    std::ifstream stream(root.root() / "client.out");
    const std::string output((std::istreambuf_iterator<char>(stream)), {});
    EXPECT_TRUE(std::regex_search(
        output, std::regex("(^|\n)Harbour Lights failed: Not enough disk space for installing: "
                           "needs [0-9.]+ MiB, [0-9.]+ (KiB|MiB) free; nothing is stored, so nothing of it "
                           "runs later: give the command again to try once more \\(log: ")))
        << output;
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
