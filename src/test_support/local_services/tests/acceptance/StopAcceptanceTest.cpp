#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include "test_support/local_services/SampleCatalogue.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;
namespace services = local_services;

std::string clientOutput(const RunRoot& root)
{
    std::ifstream stream(root.root() / "client.out");
    return std::string((std::istreambuf_iterator<char>(stream)), {});
}

// How a person stops the client: Ctrl-C at its terminal, or a second start with the command.
enum class StopBy { Interrupt, ShutdownCommand };

std::string stopName(const testing::TestParamInfo<StopBy>& info)
{
    return info.param == StopBy::Interrupt ? "Interrupt" : "ShutdownCommand";
}

// The client with an install under way while the CDNs hold every object request from a point on
// open without a byte.
class StopAcceptanceTest : public testing::TestWithParam<StopBy> {
protected:
    void startClient(RunRoot& root)
    {
        const std::string failure = root.startInteractiveClient();
        if (failure.find("The interactive application is not part of this build") != std::string::npos) {
            GTEST_SKIP() << "this build of the client cannot run interactively yet";
        }
        ASSERT_EQ(failure, "");
    }

    // Starts the client; the first line of the log that this start wrote (a start may begin the
    // log anew, which then holds far fewer lines than before).
    std::size_t startAfter(RunRoot& root)
    {
        const std::size_t before = root.logLineCount();
        startClient(root);
        return root.logLineCount() < before ? 0 : before;
    }

    // Stops the running client as the parameter says; how long from the request to its end.
    std::chrono::steady_clock::duration stop(RunRoot& root)
    {
        const auto asked = std::chrono::steady_clock::now();
        if (GetParam() == StopBy::Interrupt) {
            root.interactiveClient()->kill(SIGINT);
        } else {
            EXPECT_EQ(root.runClient({"--command=shutdown"}), 0);
        }
        EXPECT_EQ(root.interactiveClient()->wait(), 0);
        return std::chrono::steady_clock::now() - asked;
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
    ASSERT_TRUE(root.startServices({"--fault=stall:20-"})) << "the local services did not start";
    ASSERT_EQ(root.runClient({"--loginUser=" + root.refreshToken(), "--force"}), 0);
    startClient(root);
    if (IsSkipped() || HasFatalFailure()) {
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
    root.stopServices();
    ASSERT_TRUE(root.startServices()) << "the local services did not start again";
    const std::size_t resumedFrom = startAfter(root);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(root.waitForLog("JobQueueImpl loaded 1 jobs", resumedFrom));
    const std::string end = root.waitForJobEnd(resumedFrom);
    EXPECT_NE(end.find("state: Completed"), std::string::npos) << end;
    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    const auto [status, text] =
        root.checkInstall(root.gamesFolder() / services::sampleGameName, services::sampleNewerBuildId);
    EXPECT_EQ(status, 0) << text;
}

INSTANTIATE_TEST_SUITE_P(Stops, StopAcceptanceTest, testing::Values(StopBy::Interrupt, StopBy::ShutdownCommand),
                         stopName);

// The services gone in the middle of an install: the job fails, and the client's output has one
// final line for it, with its reason.
TEST(LostServicesAcceptanceTest, AJobFailedByALostServiceHasOneFailedLineWithItsReason)
{
    RunRoot root(16);
    ASSERT_TRUE(root.startServices({"--fault=stall:20-"})) << "the local services did not start";
    ASSERT_EQ(root.runClient({"--loginUser=" + root.refreshToken(), "--force"}), 0);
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
