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

constexpr std::uint64_t runNewerBuild = services::sampleNewerBuildId;
// The files of the sample game that the newer build changes and its diff patch brings.
const std::vector<std::string> runPatchedFiles{"bin/harbour-lights", "data/levels.pak"};

fs::path runGameFolder(const RunRoot& root)
{
    return root.gamesFolder() / services::sampleGameName;
}

bool isChunkRequest(const ServedRequest& request)
{
    return request.path.starts_with("/content-system/v2/store/");
}

std::size_t chunkRequestCount(const std::vector<ServedRequest>& requests)
{
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), isChunkRequest));
}

// Whatever is left of the download (its folder below the client's data, the state files) or of
// the install's own working files below the games folder.
std::vector<std::string> downloadLeftovers(const RunRoot& root)
{
    std::vector<std::string> left;
    for (const fs::path& folder : {root.home(), root.gamesFolder()}) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string path = entry.path().generic_string();
            if (entry.is_regular_file() && (path.ends_with(".state") || path.ends_with(".download") ||
                                            path.find("/!Temp/") != std::string::npos)) {
                left.push_back(path);
            }
        }
    }
    return left;
}

// The client signed in against fresh services, in a root of its own.
class RunAcceptanceTest : public testing::Test {
protected:
    void startSignedIn(RunRoot& root, const std::vector<std::string>& serviceOptions = {})
    {
        ASSERT_TRUE(root.startServices(serviceOptions)) << "the local services did not start";
        ASSERT_EQ(root.signIn(), 0);
    }

    // Starts the interactive client; the test build always has it, so a client without one fails.
    void startClient(RunRoot& root, const std::vector<std::string>& launcher = {})
    {
        ASSERT_EQ(root.startInteractiveClient(launcher), "");
    }

    void expectInstalled(RunRoot& root, std::uint64_t build)
    {
        const auto [status, text] = root.checkInstall(runGameFolder(root), build);
        EXPECT_EQ(status, 0) << text;
        EXPECT_EQ(queryNumber(root.mainDatabase(), "SELECT installation FROM ProductStates WHERE productId = 1701"), 3);
        EXPECT_EQ(queryNumber(root.mainDatabase(), "SELECT operation FROM ProductStates WHERE productId = 1701"), 0);
        EXPECT_EQ(queryNumber(root.jobsDatabase(), "SELECT COUNT(*) FROM InstallProductJobs").value_or(0), 0);
        EXPECT_EQ(downloadLeftovers(root), std::vector<std::string>{});
    }

    // Hands the sample game's install over and waits for its job to complete.
    void handInstallAndWaitForCompletion(RunRoot& root)
    {
        ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
        const std::string end = root.waitForJobEnd();
        EXPECT_NE(end.find("state: Completed"), std::string::npos) << end;
    }

    // The services and the client of a case that kills an install (below): the CDN holds every
    // object request from the 35th on, past the kill points (a dozen manifests, a few more the
    // pages ask for, then the chunks) and well before the last of the sixteen MiB's chunks, so
    // that the install is still under way at its kill however late the test sees the kill point.
    void startForAKilledInstall(RunRoot& root)
    {
        startSignedIn(root, {"--fault=stall:35-"});
        startClient(root);
    }

    // Hands the sample game's install over and kills the client once this many chunk requests
    // were served (at once for none); then starts the services again without the fault, for the
    // next start of the client.
    void killDuringInstall(RunRoot& root, std::size_t chunks)
    {
        ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
        std::vector<ServedRequest> before;
        for (std::size_t count = 1; chunkRequestCount(before) < chunks; ++count) {
            ASSERT_LT(count, 35U) << "the kill point lies past the requests the CDN answers";
            before = root.waitForServed(count);
            ASSERT_TRUE(root.interactiveClient()->running()) << "the install ended before the kill point";
        }
        root.interactiveClient()->kill(SIGKILL);
        ASSERT_EQ(root.interactiveClient()->wait(), 128 + SIGKILL);
        root.stopServices();
        ASSERT_TRUE(root.startServices()) << "the local services did not start again";
    }

    void shutDown(RunRoot& root)
    {
        ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
        EXPECT_EQ(root.interactiveClient()->wait(), 0);
    }
};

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

// The longest the run plays the game in the case below: the case ends the play itself.
constexpr std::chrono::seconds runPlayBound{600};

// Once the run's client tracks the sample game, moves the client's play clock a minute and tells
// the game to quit (its control file, in the run's home), as a minute of play would end; gives up
// when the run has ended first.
void runPlayAMinute(RunRoot& root, const fs::path& runRoot, const std::atomic<bool>& runEnded)
{
    const fs::path log = runRoot / "home/.local/share/Qovcorp/Tolvan/Shared/Logs/TolvanClient.log";
    const fs::path control = runRoot / "home/.local/share" / services::sampleGameName / "control";
    while (!runEnded) {
        if (readFileContents(log).find("Tracking game session for 'Harbour Lights'") != std::string::npos) {
            root.movePlayClock(std::chrono::minutes(1));
            fs::create_directories(control);
            std::ofstream(control / "quit") << "";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The run command twice: an install of the older build with the game played for a minute, then
// the update (alone, --quick) through the diff patch.
TEST_F(RunAcceptanceTest, ASecondRunUpdatesTheGameThroughItsDiffPatch)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    const auto run = [&](const char* name, std::vector<std::string> options) {
        const fs::path output = root.root() / name;
        std::map<std::string, std::string> environment = root.environment();
        environment["TOLVAN_RUN_BUILD"] = fs::path(TOLVAN_CLIENT_EXECUTABLE).parent_path().parent_path().string();
        environment["TOLVAN_RUN_ROOT"] = runRoot.string();
        environment["TOLVAN_RUN_GAME_SIZE_MIB"] = "8";
        environment["TOLVAN_RUN_SERVED_LOG"] = (root.root() / "run-served.log").string();
        // The play ends when the game is told to quit (below), long before this.
        environment["TOLVAN_RUN_PLAY_SECONDS"] = std::to_string(runPlayBound.count());
        std::vector<std::string> arguments{"/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ChildProgram script(arguments, environment, output, output);
        const int status = script.wait();
        std::ifstream stream(output);
        return std::pair{status, std::string(std::istreambuf_iterator<char>(stream), {})};
    };
    // While the first run connects the sample store from the client's pages, no port of the client's
    // engine answers and another local user cannot drive the page.
    ClientReachWatch watch(root.root(), runRoot);
    // The minute of play is the client's play clock moved a minute once it tracks the game, and the
    // game told to quit then: the session counts its minute without a minute's wait.
    std::atomic<bool> runEnded{false};
    std::thread player([&root, &runRoot, &runEnded] { runPlayAMinute(root, runRoot, runEnded); });
    const auto [firstStatus, first] = run("first.txt", {});
    runEnded = true;
    player.join();
    watch.expectOthersKeptOut();
    ASSERT_EQ(firstStatus, 0) << first;
    EXPECT_NE(first.find("Summary: Harbour Lights (build 5001)"), std::string::npos) << first;
    // The install's time and its phases come from the client's log: every line they need is there.
    EXPECT_TRUE(std::regex_search(first, std::regex(R"(installed in [0-9.]+ s, [0-9.]+ MiB/s on average)"))) << first;
    EXPECT_TRUE(std::regex_search(first, std::regex(R"(start of the job [0-9.]+ s, download and install [0-9.]+ s .*)"
                                                    R"(the downloader [0-9.]+ s .*, end of the job [0-9.]+ s)")))
        << first;
    // The client's own line of the install names the game's size as the summary does (not its
    // compressed download).
    std::smatch installed;
    ASSERT_TRUE(
        std::regex_search(first, installed, std::regex(R"(Harbour Lights installed in [0-9.]+ s \(([0-9.]+) MiB\))")))
        << first;
    EXPECT_NE(first.find("  size " + installed[1].str() + " MiB, installed in "), std::string::npos) << first;
    // The play: a minute recorded and stored by the services, the save synchronised.
    EXPECT_NE(first.find("Playing Harbour Lights for " + std::to_string(runPlayBound.count()) +
                         " s, launched through the client"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("play time: 1 min recorded by the client and uploaded (1701 1 min)"), std::string::npos)
        << first;
    EXPECT_NE(first.find("Harbour Lights ended (exit status 0)\n"), std::string::npos) << first;
    EXPECT_TRUE(std::regex_search(first, std::regex(R"(cloud save: .*/slot-1\.sav synchronised \(success\))")))
        << first;
    // Meanwhile the sample store was connected through its plug-in from the client's pages.
    EXPECT_NE(first.find("Imported from Lighthouse Store (itch): 3 games (1 installed)"), std::string::npos) << first;

    // A sample game left running in the run's root, as by a killed client: the next run ends it
    // first, naming it, and goes on.
    const fs::path strayGame = runRoot / "home" / "Games" / services::sampleGameName / services::sampleGameExecutable;
    ASSERT_TRUE(fs::exists(strayGame)) << strayGame;
    std::map<std::string, std::string> strayEnvironment = root.environment();
    strayEnvironment["HOME"] = (runRoot / "home").string();
    ChildProgram stray({strayGame.string()}, strayEnvironment, root.root() / "stray-game.txt",
                       root.root() / "stray-game.txt");
    const auto strayRuns = [&] {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(stray.pid()) + "/exe", error) == strayGame;
    };
    const auto strayStart = std::chrono::steady_clock::now();
    while (!strayRuns() && std::chrono::steady_clock::now() - strayStart < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(strayRuns()) << "the sample game started by hand did not run";
    const auto [secondStatus, second] = run("second.txt", {"--quick"});
    ASSERT_EQ(secondStatus, 0) << second;
    EXPECT_NE(second.find("Ending Harbour Lights left running by an earlier run (pid " + std::to_string(stray.pid()) +
                          ", " + strayGame.string() + ")"),
              std::string::npos)
        << second;
    EXPECT_TRUE(stray.ended()) << "the stray sample game still runs";
    EXPECT_NE(second.find("Updating Harbour Lights from build 5001 to build 5002"), std::string::npos) << second;
    EXPECT_NE(second.find("Summary: Harbour Lights (build 5002)"), std::string::npos) << second;
    EXPECT_TRUE(std::regex_search(second, std::regex(R"(updated in [0-9.]+ s)"))) << second;
    // The client's line of the update names what it fetched (and patched).
    EXPECT_TRUE(
        std::regex_search(second, std::regex(R"(Harbour Lights updated in [0-9.]+ s \(fetched [0-9.]+ [KM]iB)")))
        << second;
    EXPECT_EQ(second.find("Playing Harbour Lights"), std::string::npos) << second;
    // The update took the diff patch and no chunk of a file the patch brings (the services of each
    // run begin their log anew).
    const auto patched = chunkPathEnds(runRoot / "services", runPatchedFiles);
    ASSERT_FALSE(patched.empty());
    const auto requests = servedRequests(root.root() / "run-served.log");
    bool patchFetched = false;
    for (std::size_t index = 0; index < requests.size(); ++index) {
        patchFetched = patchFetched || requests[index].path.starts_with("/content-system/v2/patches/");
        for (const std::string& chunk : patched) {
            EXPECT_FALSE(requests[index].path.ends_with(chunk)) << requests[index].path << " of a patched file";
        }
    }
    EXPECT_TRUE(patchFetched);

    // The user deletes the game's folder, which the client still records at the newer build: the
    // next run installs the game again, at the build the client records.
    fs::remove_all(runRoot / "home" / "Games" / services::sampleGameName);
    const auto [thirdStatus, third] = run("third.txt", {"--quick"});
    ASSERT_EQ(thirdStatus, 0) << third;
    EXPECT_NE(third.find("Harbour Lights is no longer in "), std::string::npos) << third;
    EXPECT_NE(third.find("Summary: Harbour Lights (build 5002)"), std::string::npos) << third;
}

// The client killed just as the run command's second start hands it --command=updateGame: the
// script ends with a clear message and exit status 1 instead of waiting, and the next run completes
// the update.
TEST_F(RunAcceptanceTest, AClientKilledDuringTheHandOverEndsTheRunAndTheNextRunUpdates)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    std::map<std::string, std::string> environment = root.environment();
    environment["TOLVAN_RUN_BUILD"] = fs::path(TOLVAN_CLIENT_EXECUTABLE).parent_path().parent_path().string();
    environment["TOLVAN_RUN_ROOT"] = runRoot.string();
    environment["TOLVAN_RUN_GAME_SIZE_MIB"] = "8";
    const std::vector<std::string> script{"/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run", "--quick"};
    const auto printed = [&](const char* name) {
        std::ifstream stream(root.root() / name);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    };
    {
        ChildProgram first(script, environment, root.root() / "first.txt", root.root() / "first.txt");
        ASSERT_EQ(first.wait(), 0) << printed("first.txt");
    }
    const fs::path log = runRoot / "home/.local/share/Qovcorp/Tolvan/Shared/Logs/TolvanClient.log";
    const auto logHolds = [&log](const std::string& text) {
        std::ifstream stream(log);
        return std::string(std::istreambuf_iterator<char>(stream), {}).find(text) != std::string::npos;
    };
    ASSERT_FALSE(logHolds("Passing arguments (--command=updateGame"));
    // Every object request of the second run's CDNs is held: its update is under way at the kill,
    // however late the test sees the hand-over, and the second run cannot end by itself first.
    std::map<std::string, std::string> held = environment;
    held["TOLVAN_RUN_SERVICES_FAULT"] = "--fault=stall:1-";
    ChildProgram second(script, held, root.root() / "second.txt", root.root() / "second.txt");
    // The second start says in the log that it hands the command over: then the client goes.
    while (!logHolds("Passing arguments (--command=updateGame") && !second.ended()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(second.ended()) << printed("second.txt");
    std::ifstream pidFile(runRoot / "client.pid");
    pid_t client = 0;
    pidFile >> client;
    ASSERT_GT(client, 0);
    ASSERT_EQ(::kill(client, SIGKILL), 0);
    EXPECT_EQ(second.wait(), 1) << printed("second.txt");
    EXPECT_TRUE(std::regex_search(printed("second.txt"), std::regex("\\nscripts/run: [^\\n]*client")))
        << printed("second.txt");

    ChildProgram third(script, environment, root.root() / "third.txt", root.root() / "third.txt");
    ASSERT_EQ(third.wait(), 0) << printed("third.txt");
    EXPECT_NE(printed("third.txt").find("Summary: Harbour Lights (build 5002)"), std::string::npos)
        << printed("third.txt");
}

// With --keep the client and the services go on, and the lines the script prints stop them when
// pasted as printed into a shell of the user's own environment.
TEST_F(RunAcceptanceTest, AKeptRunPrintsStopLinesThatWorkAsPrinted)
{
    RunRoot root;
    const fs::path output = root.root() / "kept.txt";
    std::map<std::string, std::string> environment = root.environment();
    environment["TOLVAN_RUN_BUILD"] = fs::path(TOLVAN_CLIENT_EXECUTABLE).parent_path().parent_path().string();
    environment["TOLVAN_RUN_ROOT"] = (root.root() / "run").string();
    environment["TOLVAN_RUN_GAME_SIZE_MIB"] = "8";
    ChildProgram script({"/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run", "--keep", "--quick"},
                        environment, output, output);
    ASSERT_EQ(script.wait(), 0);
    std::ifstream stream(output);
    const std::string printed((std::istreambuf_iterator<char>(stream)), {});
    std::smatch client;
    ASSERT_TRUE(std::regex_search(printed, client, std::regex(R"(the client \(pid ([0-9]+); stop it with:\n  (.*)\n)")))
        << printed;
    std::smatch services;
    ASSERT_TRUE(std::regex_search(printed, services, std::regex(R"(pid ([0-9]+); stop them with: (kill [0-9]+))")))
        << printed;
    // The user's own environment: the variables of the root are not set in it.
    std::map<std::string, std::string> own = root.environment();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        own.erase(name);
    }
    own["HOME"] = (root.root() / "elsewhere").string();
    fs::create_directories(own["HOME"]);
    for (const std::string& line : {client[2].str(), services[2].str()}) {
        ChildProgram pasted({"/bin/bash", "-c", line}, own, root.root() / "pasted.txt", root.root() / "pasted.txt");
        EXPECT_EQ(pasted.wait(), 0) << line;
    }
    for (const std::string& pid : {client[1].str(), services[1].str()}) {
        const fs::path process = fs::path("/proc") / pid;
        // Both end at once; a minute is for a loaded machine.
        for (int tries = 0; tries < 600 && fs::exists(process); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_FALSE(fs::exists(process)) << "process " << pid << " still runs";
    }
}

std::string fileText(const fs::path& file)
{
    std::ifstream stream(file);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

bool processRuns(const std::string& pid)
{
    return fs::exists(fs::path("/proc") / pid);
}

// A run after a kept one: the kept client and services are stopped first, each named, and the run
// completes with its own; nothing of the kept run is handed this run's commands.
TEST_F(RunAcceptanceTest, ARunAfterAKeptOneStopsTheKeptClientAndServicesFirstAndCompletes)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    const std::map<std::string, std::string> environment = runCommandEnvironment(root, runRoot);
    const std::string script = std::string(TOLVAN_SOURCE_DIR) + "/scripts/run";
    {
        ChildProgram kept({"/bin/bash", script, "--keep", "--quick"}, environment, root.root() / "kept.txt",
                          root.root() / "kept.txt");
        ASSERT_EQ(kept.wait(), 0) << fileText(root.root() / "kept.txt");
    }
    const std::string keptText = fileText(root.root() / "kept.txt");
    std::smatch client;
    ASSERT_TRUE(std::regex_search(keptText, client, std::regex(R"(the client \(pid ([0-9]+); stop it with)")))
        << keptText;
    std::smatch services;
    ASSERT_TRUE(std::regex_search(keptText, services, std::regex(R"(services keep running \(pid ([0-9]+);)")))
        << keptText;
    ASSERT_TRUE(processRuns(client[1].str()));
    ChildProgram next({"/bin/bash", script, "--quick"}, environment, root.root() / "next.txt",
                      root.root() / "next.txt");
    const int status = next.wait();
    const std::string nextText = fileText(root.root() / "next.txt");
    ASSERT_EQ(status, 0) << nextText;
    EXPECT_NE(
        nextText.find("Stopping the client left running in this root by an earlier run (pid " + client[1].str() + ")"),
        std::string::npos)
        << nextText;
    EXPECT_NE(
        nextText.find("Stopping the local services left running by an earlier run (pid " + services[1].str() + ")"),
        std::string::npos)
        << nextText;
    EXPECT_FALSE(processRuns(client[1].str()));
    EXPECT_FALSE(processRuns(services[1].str()));
    EXPECT_NE(nextText.find("Summary: Harbour Lights (build 5002)"), std::string::npos) << nextText;
    // The run's own client took its commands: no start of this run handed them to the kept one.
    EXPECT_EQ(nextText.find("accepted the arguments"), std::string::npos) << nextText;
}

// A second run in a root while the first goes: refused in one line naming the first, which
// completes with every file right.
TEST_F(RunAcceptanceTest, ASecondRunWhileTheFirstGoesIsRefusedInOneLineAndTheFirstCompletes)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    const std::map<std::string, std::string> environment = runCommandEnvironment(root, runRoot);
    const std::string script = std::string(TOLVAN_SOURCE_DIR) + "/scripts/run";
    ChildProgram first({"/bin/bash", script, "--quick"}, environment, root.root() / "first.txt",
                       root.root() / "first.txt");
    // The first run holds the root once its lock file names it.
    const fs::path lock = runRoot / "run.lock";
    const std::string firstPid = std::to_string(first.pid());
    const auto start = std::chrono::steady_clock::now();
    while (fileText(lock) != firstPid + "\n" && !first.ended() &&
           std::chrono::steady_clock::now() - start < std::chrono::minutes(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(fileText(lock), firstPid + "\n") << fileText(root.root() / "first.txt");
    // The first run is held still meanwhile, so that it is surely going whatever the machine's
    // speed (its programs go on).
    first.kill(SIGSTOP);
    for (const std::string options : {"--quick", "--keep"}) {
        const fs::path printed = root.root() / ("second" + options + ".txt");
        ChildProgram second({"/bin/bash", script, options}, environment, printed, printed);
        EXPECT_EQ(second.wait(), 1) << options;
        EXPECT_EQ(fileText(printed), "scripts/run: another scripts/run uses " + runRoot.string() + " (pid " + firstPid +
                                         "); nothing was started.\n")
            << options;
    }
    first.kill(SIGCONT);
    ASSERT_EQ(first.wait(), 0) << fileText(root.root() / "first.txt");
    const std::string firstText = fileText(root.root() / "first.txt");
    EXPECT_NE(firstText.find("Summary: Harbour Lights (build 5001)"), std::string::npos) << firstText;
    EXPECT_NE(firstText.find(", 0 wrong"), std::string::npos) << firstText;
}

// Ctrl-C at the terminal during the play (SIGINT to the whole foreground group: the script, the
// client and the game) ends the run with one line and 130, and nothing of the client's log.
TEST_F(RunAcceptanceTest, AnInterruptedRunSaysSoInOneLineAndEndsWith130)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    std::map<std::string, std::string> environment = runCommandEnvironment(root, runRoot);
    // The play lasts until the interrupt.
    environment["TOLVAN_RUN_PLAY_SECONDS"] = "600";
    const fs::path printed = root.root() / "printed.txt";
    // A group of its own, as a terminal's foreground job.
    ChildProgram run({"/usr/bin/setsid", "/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run"}, environment,
                     printed, printed);
    const auto start = std::chrono::steady_clock::now();
    while (fileText(printed).find("Harbour Lights runs (start ") == std::string::npos && !run.ended() &&
           std::chrono::steady_clock::now() - start < std::chrono::minutes(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(fileText(printed).find("Harbour Lights runs (start "), std::string::npos) << fileText(printed);
    const std::size_t before = fileText(printed).size();
    ASSERT_EQ(::kill(-run.pid(), SIGINT), 0);
    EXPECT_EQ(run.wait(), 130) << fileText(printed);
    const std::string after = fileText(printed).substr(before);
    EXPECT_NE(after.find("scripts/run: interrupted\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("scripts/run: the client ended before"), std::string::npos) << after;
    EXPECT_EQ(after.find("[Information]"), std::string::npos) << after;
    EXPECT_EQ(after.find("[Error]"), std::string::npos) << after;
    EXPECT_EQ(after.find("[Warning]"), std::string::npos) << after;
    // Nothing of the run is left running: the next run starts as after any other end.
    ChildProgram next({"/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run", "--quick"},
                      runCommandEnvironment(root, runRoot), root.root() / "next.txt", root.root() / "next.txt");
    EXPECT_EQ(next.wait(), 0) << fileText(root.root() / "next.txt");
}

// The lines of a client's log that tell what became of its jobs, for a failure's message.
std::string runJobLines(const std::string& logText)
{
    std::istringstream lines(logText);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        for (const char* told : {"Job '", "JobQueueImpl loaded", "its job stays for the next start",
                                 "Error occurred while updating", "termination signal", "job list"}) {
            if (line.find(told) != std::string::npos) {
                kept += line + "\n";
                break;
            }
        }
    }
    return kept;
}

// A run stopped (Ctrl-C) while its update is under way leaves the update in the job list, and the
// client resumes it at its next start: the next run's update joins it (or follows it, when it has
// ended first) instead of failing on its lock, and that run completes at the newer build.
TEST_F(RunAcceptanceTest, ARunAfterOneStoppedDuringItsUpdateJoinsTheResumedUpdateAndCompletes)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    const std::string script = std::string(TOLVAN_SOURCE_DIR) + "/scripts/run";
    {
        ChildProgram first({"/bin/bash", script, "--quick"}, runCommandEnvironment(root, runRoot),
                           root.root() / "first.txt", root.root() / "first.txt");
        ASSERT_EQ(first.wait(), 0) << fileText(root.root() / "first.txt");
    }
    std::map<std::string, std::string> environment = runCommandEnvironment(root, runRoot);
    // Every object request of the CDNs is held: the update stays under way until the stop.
    environment["TOLVAN_RUN_SERVICES_FAULT"] = "--fault=stall:1-";
    const fs::path printed = root.root() / "second.txt";
    const fs::path log = runRoot / "home/.local/share/Qovcorp/Tolvan/Shared/Logs/TolvanClient.log";
    const std::string updating = "Product 1701 is being updated: a launch of it through the client is refused";
    {
        ChildProgram second({"/usr/bin/setsid", "/bin/bash", script, "--quick"}, environment, printed, printed);
        const auto start = std::chrono::steady_clock::now();
        while (fileText(log).find(updating) == std::string::npos && !second.ended() &&
               std::chrono::steady_clock::now() - start < std::chrono::minutes(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_NE(fileText(log).find(updating), std::string::npos) << fileText(printed);
        ASSERT_EQ(::kill(-second.pid(), SIGINT), 0);
        EXPECT_EQ(second.wait(), 130) << fileText(printed);
    }
    const std::size_t logBefore = fileText(log).size();
    ChildProgram third({"/bin/bash", script, "--quick"}, runCommandEnvironment(root, runRoot),
                       root.root() / "third.txt", root.root() / "third.txt");
    ASSERT_EQ(third.wait(), 0) << fileText(root.root() / "third.txt");
    const std::string thirdText = fileText(root.root() / "third.txt");
    EXPECT_NE(thirdText.find("Summary: Harbour Lights (build 5002)"), std::string::npos) << thirdText;
    // The stopped update came back from the job list (the update handed over joined it, or came
    // after its end, whichever was first).
    EXPECT_NE(fileText(log).substr(logBefore).find("JobQueueImpl loaded 1 jobs"), std::string::npos)
        << runJobLines(fileText(log));
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
