// The file of kept play sessions through the running client: a large one costs a stop nothing, and a
// session kept in it reaches the backend once, also on a main database that is new at the start.
#include "test_support/local_services/tests/acceptance/RunRoot.h"
#include "test_support/local_services/tests/acceptance/StopBound.h"

#include "test_support/AuthServiceStandIn.h"
#include "test_support/FileContents.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

// A session of the sample game that a client kept when it could not store it, beside 10 MB of
// sessions of releases the library does not hold, on a main database removed before the start (as a
// user removes it, or a damaged one is replaced): the termination signal right after the start ends
// the client within its bound, whatever it was doing with the file; a later start uploads the
// sample game's session once the user's library is known, never setting it aside for being unknown
// before, and sets the others aside; the starts after it upload nothing again.
TEST(KeptSessionsAcceptanceTest, ALargeKeptFileOnANewMainDatabaseKeepsTheStopInItsBoundAndItsSessionIsUploadedOnce)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices()) << "the local services did not start";
    ASSERT_EQ(root.signIn(), 0);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(root.mainDatabase().string() + suffix);
    }
    const std::string user = std::to_string(AuthServiceStandIn::userId);
    const fs::path kept = root.mainDatabase().parent_path() / "pending-game-sessions.txt";
    const fs::path setAside = root.mainDatabase().parent_path() / "pending-game-sessions-set-aside.txt";
    const std::string sampleLine = user + "\t2\t1700000000\tqov_1701\n";
    {
        std::string lines = sampleLine;
        for (int release = 1; lines.size() < 10 * 1024 * 1024; ++release) {
            lines += user + "\t1\t" + std::to_string(1600000000 + release) + "\tqov_" +
                     std::to_string(900000 + release) + "\n";
        }
        fs::create_directories(kept.parent_path());
        std::ofstream(kept, std::ios::binary) << lines;
    }

    ASSERT_EQ(root.startInteractiveClient(), "");
    // The stop's bound, told from the client's own account of its steps.
    StopWatch stopWatch(root);
    root.interactiveClient()->kill(SIGTERM);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    stopWatch.expectWithinBound();

    const std::string records = "session 1701 ";
    ASSERT_EQ(root.startInteractiveClient(), "");
    const auto sessions = root.waitForServedRecords(records, 1);
    ASSERT_EQ(sessions.size(), 1U) << root.logText();
    EXPECT_TRUE(sessions.front().starts_with(records + "2 1700000000")) << sessions.front();
    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);

    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    EXPECT_EQ(root.servedRecords(records).size(), 1U);
    EXPECT_TRUE(!fs::exists(kept) || readFileContents(kept).empty()) << readFileContents(kept).substr(0, 200);
    const std::string asideText = readFileContents(setAside);
    EXPECT_GT(asideText.size(), 10U * 1024 * 1024 - 100);
    EXPECT_EQ(asideText.find("\tqov_1701\n"), std::string::npos);
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
