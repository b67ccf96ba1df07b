#include "test_support/local_services/tests/acceptance/RunRoot.h"
#include "test_support/local_services/tests/acceptance/StopBound.h"

#include "test_support/FileContents.h"
#include "test_support/ForeignDatabaseLock.h"
#include "test_support/local_services/SampleCatalogue.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;
namespace services = local_services;

std::string clientOutput(const RunRoot& root)
{
    return readFileContents(root.root() / "client.out");
}

// The services started again without faults and the client after them: it takes the install's job
// back from its job list and completes it, and every file of the game is right.
// How the job had ended when the client did: kept for the next start, failed by the client itself
// (not kept: the install handed again completes), or completed (nothing to resume).
enum class JobAtTheEnd { Kept, Failed, Completed };

void expectTheNextStartCompletesTheKeptJob(RunRoot& root, JobAtTheEnd job = JobAtTheEnd::Kept)
{
    root.stopServices();
    ASSERT_TRUE(root.startServices()) << "the local services did not start again";
    const std::size_t before = root.logLineCount();
    ASSERT_EQ(root.startInteractiveClient(), "");
    // A start may begin the log anew, which then holds far fewer lines than before.
    const std::size_t from = root.logLineCount() < before ? 0 : before;
    if (job == JobAtTheEnd::Kept) {
        EXPECT_TRUE(root.waitForLog("JobQueueImpl loaded 1 jobs", from));
    } else {
        EXPECT_TRUE(root.waitForLog("JobQueueImpl loaded 0 jobs", from));
    }
    if (job == JobAtTheEnd::Failed) {
        ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    }
    if (job != JobAtTheEnd::Completed) {
        const std::string end = root.waitForJobEnd(from);
        EXPECT_NE(end.find("state: Completed"), std::string::npos) << end;
    }
    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    const auto [status, text] =
        root.checkInstall(root.gamesFolder() / services::sampleGameName, services::sampleNewerBuildId);
    EXPECT_EQ(status, 0) << text;
}

// How the client is stopped: Ctrl-C at its terminal, a second start with the command, or the
// termination signal of a session's end or a service manager.
enum class StopBy { Interrupt, ShutdownCommand, Terminate };

std::string stopName(const testing::TestParamInfo<StopBy>& info)
{
    switch (info.param) {
    case StopBy::Interrupt:
        return "Interrupt";
    case StopBy::ShutdownCommand:
        return "ShutdownCommand";
    case StopBy::Terminate:
        return "Terminate";
    }
    return "Unknown";
}

// The client with an install under way while the CDNs hold every object request from a point on
// open without a byte.
class StopAcceptanceTest : public testing::TestWithParam<StopBy> {
protected:
    void startClient(RunRoot& root)
    {
        // The test build always has the interactive client: a client without one fails.
        ASSERT_EQ(root.startInteractiveClient(), "");
    }

    // The services up with `serviceArguments`, the sample user's token stored and the client
    // started; the caller returns when this failed.
    void startSignedInClient(RunRoot& root, const std::vector<std::string>& serviceArguments = {})
    {
        ASSERT_TRUE(root.startServices(serviceArguments)) << "the local services did not start";
        ASSERT_EQ(root.signIn(), 0);
        startClient(root);
    }

    // Starts the client; the first line of the log that this start wrote (a start may begin the
    // log anew, which then holds far fewer lines than before).
    std::size_t startAfter(RunRoot& root)
    {
        const std::size_t before = root.logLineCount();
        startClient(root);
        return root.logLineCount() < before ? 0 : before;
    }

    // Stops the running client as the parameter says; how long from the moment it had the request
    // (the signal sent, the command taken) to its end, in the client's own account of its steps (a
    // starved machine's wait for a processor does not count, a wait for anything else does), each
    // step expected to keep its bound.
    std::chrono::steady_clock::duration stop(RunRoot& root)
    {
        StopWatch stopWatch(root);
        if (GetParam() == StopBy::Interrupt) {
            root.interactiveClient()->kill(SIGINT);
        } else if (GetParam() == StopBy::Terminate) {
            root.interactiveClient()->kill(SIGTERM);
        } else {
            const RunRoot::ShutdownAsked shutdown = root.shutdownByCommand();
            EXPECT_EQ(shutdown.status, 0);
            EXPECT_TRUE(shutdown.taken.has_value()) << "the client did not say it took the command";
            stopWatch.asked = shutdown.taken.value_or(stopWatch.asked);
        }
        EXPECT_EQ(root.interactiveClient()->wait(), 0);
        return stopWatch.expectWithinBound(std::chrono::hours(1));
    }
};

// A resumed install whose first request (the build's manifest) the CDN never answers: the stop
// aborts it with every other request under way, the client ends within a few seconds, and the job
// is still there for the next start, which completes it once the CDN answers again.
TEST_P(StopAcceptanceTest, AStopDuringAResumedInstallsHangingRequestEndsTheClientAtOnce)
{
    RunRoot root(16);
    // The dozen manifests come first: the 20th object request and all after it are chunks of the
    // first run, and the manifest requests of the second.
    startSignedInClient(root, {"--fault=stall:20-"});
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    root.waitForServed(20);
    stop(root);

    // The second start resumes the job from the job list; its first CDN request hangs.
    const std::size_t servedBefore = root.served().size();
    const std::size_t from = startAfter(root);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(root.waitForLog("JobQueueImpl loaded 1 jobs", from));
    root.waitForServed(servedBefore + 1);
    ASSERT_TRUE(root.interactiveClient()->running());
    const std::size_t outputBefore = clientOutput(root).size();
    const auto took = stop(root);
    // The job was stopped, not failed: the output says nothing of a failure.
    EXPECT_EQ(clientOutput(root).substr(outputBefore).find(" failed"), std::string::npos) << clientOutput(root);
    // A bound on the state "ended", well above what the stop takes: the hanging request alone
    // would hold it for its time-out of 100 s.
    EXPECT_LT(took, std::chrono::seconds(5)) << root.logText();

    // The job is kept: the next start, with a CDN that answers, completes it.
    expectTheNextStartCompletesTheKeptJob(root);
}

// Another program holds the job list while a second start hands an install: the client waits in the
// job's store, and a stop then ends it within a few seconds, not after the store's minute. The
// install was told it was not carried out, and the next start, the list free again, holds no job of
// it and installs nothing.
TEST_P(StopAcceptanceTest, AStopWhileAnotherProgramHoldsTheJobListEndsAtOnceAndTheUnscheduledInstallStaysUndone)
{
    RunRoot root;
    startSignedInClient(root);
    if (HasFatalFailure()) {
        return;
    }
    auto holder = std::make_unique<JobListHold>(root.jobsDatabase());
    ASSERT_TRUE(holder->held());
    const std::size_t before = root.logLineCount();
    ChildProgram sender(
        {root.clientExecutable(), "--command=installGame", std::string("--gameId=") + services::sampleGameId,
         std::string("--gameName=") + services::sampleGameName, "--installDir=" + root.gamesFolder().string()},
        root.oneShotEnvironment(), root.root() / "sender.out", root.root() / "sender.err");
    ASSERT_TRUE(root.waitForLog("The job list is locked by another program; waiting up to", before)) << root.logText();
    const auto took = stop(root);
    EXPECT_LT(took, std::chrono::seconds(5)) << root.logText();
    EXPECT_EQ(sender.wait(), 1) << readFileContents(root.root() / "sender.err");
    EXPECT_EQ(readFileContents(root.root() / "sender.out").find("accepted"), std::string::npos);
    holder->release();
    holder.reset();

    const std::size_t from = startAfter(root);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(root.waitForLog("JobQueueImpl loaded 0 jobs", from)) << root.logText();
    stop(root);
    EXPECT_FALSE(fs::exists(root.gamesFolder() / services::sampleGameName));
}

// Another program holds the main database while the client starts: a stop during the start's
// stores ends the client within a few seconds, and the next start, the file free again, runs.
TEST_P(StopAcceptanceTest, AStopDuringAStartBesideAnotherProgramsLockOnTheMainDatabaseEndsAtOnce)
{
    RunRoot root;
    // A first start makes the database that the other program then holds.
    startSignedInClient(root);
    if (HasFatalFailure()) {
        return;
    }
    stop(root);
    auto lock = std::make_unique<ForeignDatabaseLock>(root.mainDatabase().string());
    ASSERT_TRUE(lock->holds());
    // Up as far as taking commands: the start's stores come next, and wait for the other program.
    ASSERT_EQ(root.startInteractiveClient({}, "Inter-process connection open"), "");
    const auto took = stop(root);
    EXPECT_LT(took, std::chrono::seconds(5)) << root.logText();
    ASSERT_TRUE(lock->holds());
    lock->release();
    lock.reset();
    startClient(root);
    ASSERT_FALSE(HasFatalFailure());
    stop(root);
}

// The local services stop answering (stopped, as a hung server is): a stop of the idle client
// ends it within a few seconds, not after a request's time-out, and the next start, the services
// answering again, runs.
TEST_P(StopAcceptanceTest, AStopWhileTheServicesHangEndsAtOnce)
{
    RunRoot root;
    startSignedInClient(root);
    if (HasFatalFailure()) {
        return;
    }
    root.services()->kill(SIGSTOP);
    const auto took = stop(root);
    root.services()->kill(SIGCONT);
    EXPECT_LT(took, std::chrono::seconds(5)) << root.logText();
    startClient(root);
    ASSERT_FALSE(HasFatalFailure());
    stop(root);
}

// Every wait of the running client's background work at once: the services stopped (each request
// under way, an upload among them, gets no answer) and another program holding the main database
// (each reader and writer of it waits in its busy handler). The stop ends the client within a few
// seconds all the same, abandoning what does not return in its bound, and the next start, the
// services answering and the file free again, is signed in with what the first one kept.
TEST_P(StopAcceptanceTest, AStopWhileTheServicesHangAndAnotherProgramHoldsTheMainDatabaseEndsAtOnce)
{
    RunRoot root;
    startSignedInClient(root);
    if (HasFatalFailure()) {
        return;
    }
    auto lock =
        std::make_unique<ForeignDatabaseLock>(root.mainDatabase().string(), ForeignDatabaseLock::Kind::Exclusive);
    ASSERT_TRUE(lock->holds());
    root.services()->kill(SIGSTOP);
    const auto took = stop(root);
    root.services()->kill(SIGCONT);
    EXPECT_LT(took, std::chrono::seconds(5)) << root.logText();
    ASSERT_TRUE(lock->holds());
    lock->release();
    lock.reset();
    const std::size_t from = startAfter(root);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(root.waitForLog("Authentication success.", from)) << root.logText();
    stop(root);
}

// A hang-up stops the client as SIGTERM does, and its log names the sender; a start told to ignore
// hang-ups (nohup, a service manager, a program run in the background) keeps ignoring them: a
// SIGHUP then comes from no terminal of its own (the kernel sends one to every process of a group
// it finds orphaned while one of them is stopped), and the client goes on until it is stopped.
TEST(HangUpAcceptanceTest, AHangUpStopsTheClientUnlessItsStartIgnoredHangUps)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices()) << "the local services did not start";
    ASSERT_EQ(root.runClient({"--loginUser=" + root.refreshToken(), "--force"}), 0);

    ASSERT_EQ(root.startInteractiveClient({"/usr/bin/nohup"}), "");
    EXPECT_TRUE(root.waitForLog("The client was started with hang-ups ignored: SIGHUP does not stop it.", 0));
    root.interactiveClient()->kill(SIGHUP);
    const auto stopped = root.runClientCapturing({"--command=shutdown"});
    EXPECT_EQ(stopped.status, 0) << stopped.errors;
    EXPECT_NE(stopped.output.find("accepted the command: the running client shuts down\n"), std::string::npos)
        << stopped.output << stopped.errors;
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    EXPECT_EQ(root.logText().find("(SIGHUP from process"), std::string::npos) << root.logText();

    const std::size_t from = root.logLineCount();
    ASSERT_EQ(root.startInteractiveClient(), "");
    root.interactiveClient()->kill(SIGHUP);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    EXPECT_TRUE(root.waitForLog(
        "A termination signal (SIGHUP from process " + std::to_string(::getpid()) + ") was received.", from));
}

INSTANTIATE_TEST_SUITE_P(Stops, StopAcceptanceTest,
                         testing::Values(StopBy::Interrupt, StopBy::ShutdownCommand, StopBy::Terminate), stopName);

// How the CDN goes away in the middle of an install, from which object request on.
struct CdnLoss {
    const char* fault;
    int fromRequest;
    // When the signal comes after that request reached the CDN: at once, or once the client has
    // had a while to meet the loss (its attempts again, the links it fetches anew). A moment of
    // the case, not a wait for a state: whatever the client did meanwhile, its stop keeps the bound.
    std::chrono::milliseconds signalAfter{0};
};

std::string cdnLossName(const testing::TestParamInfo<CdnLoss>& info)
{
    return std::string(info.param.fault) + "From" + std::to_string(info.param.fromRequest) +
           (info.param.signalAfter.count() > 0 ? "Later" : "");
}

// SIGTERM as the CDN stops answering (every request taken and held open without a byte) or is shut
// down (every later connection refused), early among the chunks or late: whatever state each
// request is in (waiting for its link, connecting, answered in part), the client ends within
// 5 s, and the next start, with a CDN that answers again, takes the job back and completes it.
// From the fault on the CDN serves no object, so the install cannot complete before the signal:
// every run tests a stop.
class CdnLossStopTest : public testing::TestWithParam<CdnLoss> {};

TEST_P(CdnLossStopTest, ATerminationSignalAsTheCdnGoesEndsTheClientWithinItsBoundAndTheNextStartResumes)
{
    RunRoot root(16);
    const std::string fault = std::string(GetParam().fault) + ":" + std::to_string(GetParam().fromRequest) +
                              (std::string(GetParam().fault) == "stall" ? "-" : "");
    ASSERT_TRUE(root.startServices({"--fault=" + fault})) << "the local services did not start";
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    root.waitForServed(static_cast<std::size_t>(GetParam().fromRequest));
    ASSERT_TRUE(root.interactiveClient()->running()) << root.logText();
    std::this_thread::sleep_for(GetParam().signalAfter);

    const std::string completedLine = "ProductInstall (1701) id: 1 state: Completed";
    ASSERT_EQ(root.logText().find(completedLine), std::string::npos)
        << "the install completed before the signal: the CDN's fault did not hold it\n"
        << root.logText();
    StopWatch stopWatch(root);
    root.interactiveClient()->kill(SIGTERM);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    // The bound a stop keeps whatever the network does, told from the client's own account of its
    // steps.
    stopWatch.expectWithinBound();
    const std::string log = root.logText();
    // The stop let the job's last step finish after the signal: the next start has nothing to resume.
    const bool completed = log.find(completedLine) != std::string::npos;
    // The stop keeps the job. A CDN that refuses every connection fails it by itself, as the
    // client gives up on a file whose every link is refused: that may come before the stop.
    const bool failedByTheCdn = log.find("state: Failed") != std::string::npos;
    if (failedByTheCdn) {
        EXPECT_EQ(std::string(GetParam().fault), "refused") << log;
        // The log's line holds the error's whole text, its trace after the message.
        const std::size_t failedAt = log.find("Error occurred while installing game 1701: ");
        ASSERT_NE(failedAt, std::string::npos) << log;
        EXPECT_NE(log.substr(failedAt, log.find('\n', failedAt) - failedAt)
                      .find("Server problem after trying to get the URL"),
                  std::string::npos)
            << log;
    }
    expectTheNextStartCompletesTheKeptJob(root, failedByTheCdn ? JobAtTheEnd::Failed
                                                : completed    ? JobAtTheEnd::Completed
                                                               : JobAtTheEnd::Kept);
}

// The dozen manifests come first: the 20th object request is among the first chunks, the 30th
// among the last of the sixteen MiB.
INSTANTIATE_TEST_SUITE_P(CdnLosses, CdnLossStopTest,
                         testing::Values(CdnLoss{"stall", 20}, CdnLoss{"stall", 30},
                                         CdnLoss{"stall", 20, std::chrono::seconds(2)}, CdnLoss{"refused", 20},
                                         CdnLoss{"refused", 30}, CdnLoss{"refused", 20, std::chrono::seconds(2)}),
                         cdnLossName);

// The services gone in the middle of an install: the job fails, and the client's output has one
// final line for it, with its reason.
TEST(LostServicesAcceptanceTest, AJobFailedByALostServiceHasOneFailedLineWithItsReason)
{
    RunRoot root(16);
    ASSERT_TRUE(root.startServices({"--fault=stall:20-"})) << "the local services did not start";
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    root.waitForServed(20);
    root.killServices();
    // The client stops once the communication service cannot be reached again; the job fails
    // before or as it does.
    root.interactiveClient()->wait();
    std::ifstream stream(root.root() / "client.out");
    const std::string output((std::istreambuf_iterator<char>(stream)), {});
    std::size_t failedLines = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(std::string(services::sampleGameName) + " failed") != std::string::npos) {
            ++failedLines;
            EXPECT_TRUE(std::regex_search(line, std::regex(R"(failed: [^(]+ \(log: )"))) << line;
        }
    }
    EXPECT_LE(failedLines, 1U) << output;
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
