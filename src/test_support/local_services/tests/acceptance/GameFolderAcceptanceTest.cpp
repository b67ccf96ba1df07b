#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include "test_support/FileContents.h"
#include "test_support/local_services/SampleCatalogue.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;
namespace services = local_services;

const std::string folderGameOption = std::string("--gameId=") + services::sampleGameId;

// The services and a signed-in client that has installed the sample game's newest build into the
// games folder, under the manifest's name.
void folderInstallTheSampleGame(RunRoot& root)
{
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.runClient({"--loginUser=" + root.refreshToken(), "--force"}), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    const std::string installed = root.waitForJobEnd();
    ASSERT_NE(installed.find("state: Completed"), std::string::npos) << installed;
}

// A copy of the game taken in with `installed` while a folder of the user's has the manifest's
// name: the update that follows declines the move, and the record keeps naming the copy, the
// folder the files are in. The game's uninstall then removes neither the user's folder nor the
// copy it cannot prove it installed: it leaves the library and says which folder stays and why.
TEST(GameFolderAcceptanceTest, AnUninstallAfterADeclinedMoveRemovesNoFolderOfTheUsers)
{
    RunRoot root(2);
    folderInstallTheSampleGame(root);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path harbour = root.gamesFolder() / services::sampleGameName;
    const fs::path copy = root.gamesFolder() / "HL-copy";
    fs::copy(harbour, copy, fs::copy_options::recursive);
    const auto first = root.runClientCapturing({"--command=uninstallStart", folderGameOption});
    EXPECT_EQ(first.status, 0) << first.errors;
    ASSERT_TRUE(root.waitForOutput("Harbour Lights uninstalled\n"));
    EXPECT_FALSE(fs::exists(harbour));
    writeFileContents(harbour / "notes.txt", "the user's own");

    std::size_t from = root.logLineCount();
    const auto added = root.runClientCapturing(
        {"--command=installed", folderGameOption, "--path=" + copy.string()});
    EXPECT_EQ(added.status, 0) << added.errors;
    const std::string updated = root.waitForJobEnd(from);
    ASSERT_NE(updated.find("state: Completed"), std::string::npos) << updated;
    EXPECT_TRUE(root.waitForLog("The game folder '" + harbour.string() + "' already exists; the game stays in '" +
                                    copy.string() + "'.",
                                from));

    from = root.logLineCount();
    const auto second = root.runClientCapturing({"--command=uninstallStart", folderGameOption});
    EXPECT_EQ(second.status, 0) << second.errors;
    EXPECT_TRUE(root.waitForOutput("Harbour Lights left the library; its folder '" + copy.string() +
                                   "' was left on the disk: the client holds no mark of having installed it"))
        << root.logText();
    EXPECT_TRUE(root.waitForLog("The product '1701' was removed from the database.", from));
    EXPECT_EQ(readFileContents(harbour / "notes.txt"), "the user's own");
    EXPECT_TRUE(fs::exists(copy / services::sampleGameExecutable));

    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

// The game's folder removed by the user while its update waits in the queue (a shell holds the
// folder as its working folder, so the update waits for it): the update makes no folder again and
// writes no file of the build anywhere; it ends failed, saying why.
TEST(GameFolderAcceptanceTest, AFolderRemovedWhileItsUpdateWaitsIsNotWrittenAgain)
{
    RunRoot root(2);
    folderInstallTheSampleGame(root);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path harbour = root.gamesFolder() / services::sampleGameName;
    ChildProgram shell({"/bin/sh", "-c", "cd '" + harbour.string() + "' && exec sleep 600"}, root.environment(),
                       root.root() / "shell.out", root.root() / "shell.err");
    std::size_t from = root.logLineCount();
    const auto asked = root.runClientCapturing(
        {"--command=updateGame", folderGameOption, "--buildId=" + std::to_string(services::sampleOlderBuildId)});
    EXPECT_EQ(asked.status, 0) << asked.errors;
    ASSERT_TRUE(root.waitForLog("Product 1701 waits to be updated until nothing holds its folder", from))
        << root.logText();
    fs::remove_all(harbour);
    shell.kill(SIGTERM);
    shell.wait();
    const std::string ended = root.waitForJobEnd(from);
    EXPECT_NE(ended.find("state: Failed"), std::string::npos) << ended;
    EXPECT_TRUE(root.waitForLog("its folder '" + harbour.string() + "' is gone (moved or removed); nothing of it is "
                                                                   "written",
                                from))
        << root.logText();
    EXPECT_FALSE(fs::exists(harbour)) << "the update made the folder the user removed again";

    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

// The game's folder renamed away by the user while its repair downloads (the CDN holds the
// requests of the file to mend until the folder has gone): the repair makes no folder at the old
// name again and writes nothing into the folder moved; it ends failed, and the game's state is what
// it was before the repair, not "updating" with no job.
TEST(GameFolderAcceptanceTest, AFolderRenamedWhileItsRepairDownloadsIsNotMadeAgain)
{
    RunRoot root(2);
    folderInstallTheSampleGame(root);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    root.stopServices();
    const std::set<std::string> chunks = chunkPathEnds(root.servicesData(), {"data/world.pak"});
    ASSERT_FALSE(chunks.empty());
    std::vector<std::string> faults;
    for (const std::string& chunk : chunks) {
        faults.push_back("--fault=stall:/" + chunk);
    }
    ASSERT_TRUE(root.startServices(faults));
    ASSERT_EQ(root.startInteractiveClient(), "");

    const fs::path harbour = root.gamesFolder() / services::sampleGameName;
    const fs::path moved = root.gamesFolder() / "Harbour Lights (mine)";
    ASSERT_TRUE(fs::remove(harbour / "data/world.pak"));
    const std::size_t from = root.logLineCount();
    const std::size_t servedBefore = root.served().size();
    const auto patched = root.runClientCapturing({"--command=gamePatchedExternally", folderGameOption});
    EXPECT_EQ(patched.status, 0) << patched.errors;
    // The download of the file to mend has begun, and the CDN holds it.
    const auto isChunk = [&chunks](const ServedRequest& request) {
        return std::any_of(chunks.begin(), chunks.end(),
                           [&request](const std::string& chunk) { return request.path.ends_with(chunk); });
    };
    bool held = false;
    for (std::size_t count = servedBefore + 1; !held; ++count) {
        const auto served = root.waitForServed(count);
        ASSERT_GE(served.size(), count) << root.logText();
        held = isChunk(served[count - 1]);
    }
    fs::rename(harbour, moved);
    ASSERT_TRUE(root.setCdnFailing(false));
    const std::string ended = root.waitForJobEnd(from);
    EXPECT_NE(ended.find("state: Failed"), std::string::npos) << ended;
    EXPECT_TRUE(root.waitForLog("its folder '" + harbour.string() + "' is gone (moved or removed); nothing of it is "
                                                                   "written",
                                from))
        << root.logText();
    EXPECT_FALSE(fs::exists(harbour)) << "the repair made the folder the user moved away again";
    EXPECT_FALSE(fs::exists(moved / "data/world.pak")) << "the repair wrote into the folder the user moved";
    EXPECT_TRUE(fs::exists(moved / services::sampleGameExecutable));
    EXPECT_EQ(queryNumber(root.mainDatabase(), "SELECT operation FROM ProductStates WHERE productId = 1701"),
              std::optional<std::int64_t>(0));

    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
