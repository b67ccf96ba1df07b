#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include "test_support/local_services/SampleCatalogue.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

// The local services (the CDN, the content and communication services) stopped by SIGSTOP in
// the middle of an install, as a network that goes away for a while, with the client's own
// receive time-out of 5 s: the install waits and says so in the client's output, and completes
// once the services answer again, with every file as the build has it and no CDN dropped.
TEST(StallAcceptanceTest, AnInstallWhoseServicesStopForAWhileWaitsForTheNetworkAndCompletes)
{
    RunRoot root(64);
    ASSERT_TRUE(root.startServices({})) << "the local services did not start";
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    const std::size_t from = root.logLineCount();
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    // Among the chunks: the manifests come first. The stop comes once the DLC's chunks have begun
    // too, so that it stops the CDN's answers, which the wait below is of: before that, it may
    // stop the content service's answer of the DLC's secure link, a wait of another kind.
    const std::string dlcStore = std::string("/store/") + local_services::sampleDlcId + "/";
    const auto served = root.waitForServedWhere(
        [&dlcStore](const std::vector<ServedRequest>& served) {
            return served.size() >= 30 &&
                   std::any_of(served.begin(), served.end(), [&dlcStore](const ServedRequest& r) {
                       return r.path.find(dlcStore) != std::string::npos;
                   });
        },
        "30 object requests served, one of them of the DLC");
    ASSERT_TRUE(served) << root.logText();
    root.services()->kill(SIGSTOP);
    const bool waited = root.waitForLog("Waiting for the network: no CDN answered for", from);
    // Long enough for a plain progress line (one every 5 s) to tell of the wait.
    const bool said = waited && root.waitForOutput("waiting for the network: no CDN answered for");
    root.services()->kill(SIGCONT);
    ASSERT_TRUE(waited) << root.logText();
    EXPECT_TRUE(said);
    const std::string end = root.waitForJobEnd(from);
    EXPECT_NE(end.find("state: Completed"), std::string::npos) << end << root.logText();
    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);

    const std::string log = root.logText();
    EXPECT_NE(log.find("A CDN answers again after"), std::string::npos);
    EXPECT_EQ(log.find("It will be removed from the pool."), std::string::npos) << log;
    const auto [status, text] =
        root.checkInstall(root.gamesFolder() / local_services::sampleGameName, local_services::sampleNewerBuildId);
    EXPECT_EQ(status, 0) << text;
    std::ifstream stream(root.root() / "client.out");
    const std::string output((std::istreambuf_iterator<char>(stream)), {});
    EXPECT_NE(output.find("Harbour Lights installed in"), std::string::npos) << output;
}

// The local services stopped by SIGSTOP before an install command is handed to the running
// client, as a store that answers nothing for a while: the start that handed it over is answered
// within the client's own bound (long before the start's), that the install is stored and goes on
// later, and the install completes once the services answer again.
TEST(StallAcceptanceTest, AnInstallCommandHandedOverWhileTheServicesStallIsStoredAndCompletesOnceTheyAnswer)
{
    RunRoot root(8);
    ASSERT_TRUE(root.startServices({})) << "the local services did not start";
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_TRUE(root.waitForLog("The library service holds", 0));
    const std::size_t from = root.logLineCount();
    root.services()->kill(SIGSTOP);
    const RunRoot::ClientRun handed = root.runClientCapturing(
        {"--command=installGame", std::string("--gameId=") + local_services::sampleGameId,
         std::string("--gameName=") + local_services::sampleGameName, "--installDir=" + root.gamesFolder().string()});
    root.services()->kill(SIGCONT);
    EXPECT_EQ(handed.status, 0) << handed.output << handed.errors;
    EXPECT_NE(handed.output.find("accepted the command: Harbour Lights is stored and goes on later: the store has not "
                                 "answered within 30 s; it is installed into " +
                                 root.gamesFolder().string() + " once it answers, else the next start tries it again"),
              std::string::npos)
        << handed.output << handed.errors;
    EXPECT_EQ(handed.errors.find("has not decided"), std::string::npos) << handed.errors;
    const std::string end = root.waitForJobEnd(from);
    EXPECT_NE(end.find("state: Completed"), std::string::npos) << end << root.logText();
    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    const auto [status, text] =
        root.checkInstall(root.gamesFolder() / local_services::sampleGameName, local_services::sampleNewerBuildId);
    EXPECT_EQ(status, 0) << text;
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
