#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include "test_support/FileContents.h"
#include "test_support/local_services/SampleCatalogue.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;
namespace services = local_services;

fs::path filesGameFolder(const RunRoot& root)
{
    return root.gamesFolder() / services::sampleGameName;
}

fs::path filesProgram(const RunRoot& root)
{
    return filesGameFolder(root) / services::sampleGameExecutable;
}

bool filesExecutable(const fs::path& file)
{
    return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// The client's own partial files below the game's folder (while the install goes on too: what
// vanishes during the walk is passed over).
std::vector<std::string> filesPartialFiles(const RunRoot& root)
{
    std::vector<std::string> partial;
    std::error_code error;
    fs::recursive_directory_iterator entry(filesGameFolder(root), error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const std::string path = entry->path().string();
        if (path.ends_with(".download") || path.ends_with(".state")) {
            partial.push_back(path);
        }
    }
    return partial;
}

// Tells the running client that the game's files were changed by hand, again where a check of
// the game held it (RunRoot::runClientPastAChecksHold); `from` becomes the line the last tell began
// at.
RunRoot::ClientRun filesTellPatchedExternally(RunRoot& root, std::size_t& from)
{
    return root.tellPatchedExternallyPastAChecksHold(services::sampleGameId, from);
}

// Hands the game's start over and waits until the game runs (the sample game says so in its data
// folder), then ends it and waits until the client has closed its session.
void filesStartAndEndTheGame(RunRoot& root)
{
    const fs::path control = root.home() / ".local/share" / services::sampleGameName / "control";
    fs::remove(control / "running");
    const std::size_t from = root.logLineCount();
    const auto started =
        root.runClientCapturing({"--command=runGame", std::string("--gameId=") + services::sampleGameId});
    EXPECT_EQ(started.status, 0) << started.errors;
    ASSERT_TRUE(root.waitForLog("Tracking game session for 'Harbour Lights' (qov_1701) under PID ", from));
    ASSERT_TRUE(waitUntilExists(control / "running")) << readFileContents(root.root() / "client.out");
    std::ofstream(control / "quit") << "";
    EXPECT_TRUE(root.waitForLog("The game 'qov_1701' is closed.", from));
}

// What an install that failed half way leaves in the game's folder (finished files without their
// execute bits, which the placement at the end gives; partial ".download" and ".state" files), taken
// into the library with `installed --path`: the update that follows completes the build, gives its
// programs their bits and removes the partial files, and the game starts. Then a program's execute
// bit removed by hand and told with `gamePatchedExternally`: the update that follows gives it back,
// and the game starts again.
TEST(GameFilesAcceptanceTest, AFailedInstallsFolderAndAProgramsModeChangedByHandEndWithAGameThatStarts)
{
    RunRoot root(16);
    // The services' first start makes the catalogue; the second holds the request of one of a large
    // file's chunks unanswered until the program is finished (whatever order the client asks the
    // files in), then answers every request of that file's chunks with 500 until the install
    // has failed: the program lies at its name without the execute bits the placement at the end
    // of an install gives, and the large file is left as the client's partial files. No other
    // request fails, so the client holds back none of its own for the update that follows.
    ASSERT_TRUE(root.startServices());
    root.stopServices();
    const std::set<std::string> chunks = chunkPathEnds(root.servicesData(), {"data/world.pak"});
    ASSERT_FALSE(chunks.empty());
    std::vector<std::string> faults{"--fault=stall:/" + *chunks.begin()};
    for (const std::string& chunk : chunks) {
        faults.push_back("--fault-on-signal=500:/" + chunk);
    }
    ASSERT_TRUE(root.startServices(faults));
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    ASSERT_TRUE(waitUntilExists(filesProgram(root))) << root.logText();
    ASSERT_TRUE(root.setCdnFailing(true));
    const std::string failed = root.waitForJobEnd();
    ASSERT_TRUE(root.setCdnFailing(false));
    ASSERT_NE(failed.find("state: Failed"), std::string::npos) << failed;
    ASSERT_FALSE(filesPartialFiles(root).empty()) << "the install left no partial file";
    ASSERT_TRUE(fs::is_regular_file(filesProgram(root)));
    ASSERT_FALSE(filesExecutable(filesProgram(root))) << "the failed install made its program executable";

    std::size_t from = root.logLineCount();
    auto added = root.runClientCapturing({"--command=installed", std::string("--gameId=") + services::sampleGameId,
                                          "--path=" + filesGameFolder(root).string()});
    if (added.status == 1 &&
        (added.output + added.errors).find("is busy with another operation") != std::string::npos) {
        // The client's own retry of the failed install, once the CDN answers again, may take the
        // game first (on a busy machine the second start comes later): the folder is added once
        // that retry has ended.
        const std::string retried = root.waitForJobEnd(from);
        ASSERT_NE(retried.find("state: "), std::string::npos) << retried;
        from = root.logLineCount();
        added = root.runClientCapturing({"--command=installed", std::string("--gameId=") + services::sampleGameId,
                                         "--path=" + filesGameFolder(root).string()});
    }
    EXPECT_EQ(added.status, 0) << added.errors;
    const std::string completed = root.waitForJobEnd(from);
    ASSERT_NE(completed.find("state: Completed"), std::string::npos) << completed;
    EXPECT_TRUE(filesExecutable(filesProgram(root)));
    EXPECT_EQ(filesPartialFiles(root), std::vector<std::string>{});
    const auto [status, text] = root.checkInstall(filesGameFolder(root), services::sampleNewerBuildId);
    EXPECT_EQ(status, 0) << text;
    filesStartAndEndTheGame(root);

    fs::permissions(filesProgram(root), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove);
    const auto patched = filesTellPatchedExternally(root, from);
    EXPECT_EQ(patched.status, 0) << patched.errors;
    const std::string checked = root.waitForJobEnd(from);
    ASSERT_NE(checked.find("state: Completed"), std::string::npos) << checked;
    EXPECT_TRUE(filesExecutable(filesProgram(root)));
    filesStartAndEndTheGame(root);

    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

// The services and a signed-in client that has installed the sample game's latest build.
void filesInstallTheSampleGame(RunRoot& root)
{
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    ASSERT_EQ(root.startInteractiveClient(), "");
    ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
    const std::string installed = root.waitForJobEnd();
    ASSERT_NE(installed.find("state: Completed"), std::string::npos) << installed;
}

// What a repair after `gamePatchedExternally` mends, one damage after the other in one game's
// folder: a program's execute bits taken by hand, then a file of the build removed.
struct FilesDamage {
    const char* name;
    void (*apply)(const fs::path& folder);
};

const FilesDamage filesDamages[] = {
    {"a program's mode changed by hand",
     [](const fs::path& folder) {
         fs::permissions(folder / services::sampleGameExecutable,
                         fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                         fs::perm_options::remove);
     }},
    {"a file removed", [](const fs::path& folder) { ASSERT_TRUE(fs::remove(folder / "data/world.pak")); }},
};

// The game's automatic updates on (the update goes to the latest build) and off (an `updateGame
// --buildId` of the older build turns them off: the repair mends the installed build, and never
// waits for the automatic-update setting): after each damage told with `gamePatchedExternally`
// the check's job ends well, the build is whole and the game starts.
class FilesRepairAcceptanceTest : public testing::TestWithParam<bool> {};

TEST_P(FilesRepairAcceptanceTest, ARepairAfterAChangeByHandEndsWithAGameThatStarts)
{
    const bool updatesOn = GetParam();
    RunRoot root;
    filesInstallTheSampleGame(root);
    ASSERT_FALSE(HasFatalFailure());
    std::uint64_t build = services::sampleNewerBuildId;
    if (!updatesOn) {
        build = services::sampleOlderBuildId;
        const std::size_t from = root.logLineCount();
        const auto pinned =
            root.runClientCapturing({"--command=updateGame", std::string("--gameId=") + services::sampleGameId,
                                     "--buildId=" + std::to_string(build)});
        EXPECT_EQ(pinned.status, 0) << pinned.errors;
        const std::string moved = root.waitForJobEnd(from);
        ASSERT_NE(moved.find("state: Completed"), std::string::npos) << moved;
    }
    ASSERT_EQ(root.checkInstall(filesGameFolder(root), build).first, 0);
    for (const FilesDamage& damage : filesDamages) {
        SCOPED_TRACE(damage.name);
        damage.apply(filesGameFolder(root));
        std::size_t from = 0;
        const auto patched = filesTellPatchedExternally(root, from);
        EXPECT_EQ(patched.status, 0) << patched.errors;
        const std::string checked = root.waitForJobEnd(from);
        ASSERT_NE(checked.find("state: Completed"), std::string::npos) << checked << "\n" << root.logText();
        EXPECT_TRUE(filesExecutable(filesProgram(root)));
        const auto [status, text] = root.checkInstall(filesGameFolder(root), build);
        EXPECT_EQ(status, 0) << text;
        filesStartAndEndTheGame(root);
        if (HasFailure()) {
            break;
        }
    }
    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(AutomaticUpdates, FilesRepairAcceptanceTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// A program of the build that the user replaced by a link to a copy outside the game's folder (a
// mod's program, say), with the build's bytes: the check takes the link for the program. The
// client never changes a mode through the link: a target that can run is left as it is, the
// update ends well and the game starts through the link; a target that cannot run fails the
// update, and the target outside keeps its mode.
TEST(GameFilesAcceptanceTest, AProgramLinkedOutsideTheFolderIsNeverChangedThroughTheLink)
{
    RunRoot root;
    filesInstallTheSampleGame(root);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path outside = root.root() / "mods" / "harbour-lights-game";
    fs::create_directories(outside.parent_path());
    fs::copy_file(filesProgram(root), outside);
    fs::remove(filesProgram(root));
    fs::create_symlink(outside, filesProgram(root));
    const auto checkAgain = [&root](fs::perms mode) {
        fs::permissions(root.root() / "mods" / "harbour-lights-game", mode);
        std::size_t from = 0;
        const auto patched = filesTellPatchedExternally(root, from);
        EXPECT_EQ(patched.status, 0) << patched.errors;
        return root.waitForJobEnd(from);
    };

    const std::string kept = checkAgain(fs::perms(0755));
    EXPECT_NE(kept.find("state: Completed"), std::string::npos) << kept;
    EXPECT_TRUE(fs::is_symlink(filesProgram(root)));
    filesStartAndEndTheGame(root);

    const std::string refused = checkAgain(fs::perms(0644));
    EXPECT_NE(refused.find("state: Failed"), std::string::npos) << refused;
    EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, fs::perms(0644)) << "changed through the link";
    EXPECT_TRUE(fs::is_symlink(filesProgram(root)));

    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

const std::string filesGameOption = std::string("--gameId=") + services::sampleGameId;

// Asks the running client to uninstall the game, again where a check of the game held it.
RunRoot::ClientRun filesUninstallStart(RunRoot& root)
{
    std::size_t from = 0;
    return root.uninstallStartPastAChecksHold(services::sampleGameId, from);
}

// The update or repair of a game whose folder went ends failed and says why.
void filesExpectTheGoneFolderTold(RunRoot& root, const fs::path& folder, std::size_t from)
{
    const std::string ended = root.waitForJobEnd(from);
    EXPECT_NE(ended.find("state: Failed"), std::string::npos) << ended;
    EXPECT_TRUE(root.waitForLog(
        "its folder '" + folder.string() + "' is gone (moved or removed); nothing of it is written", from))
        << root.logText();
}

// A copy of the game taken in with `installed` while a folder of the user's has the manifest's
// name: the update that follows declines the move, and the record keeps naming the copy, the
// folder the files are in. The game's uninstall then removes neither the user's folder nor the
// copy it cannot prove it installed: it leaves the library and says which folder stays and why.
TEST(GameFilesAcceptanceTest, AnUninstallAfterADeclinedMoveRemovesNoFolderOfTheUsers)
{
    RunRoot root(2);
    filesInstallTheSampleGame(root);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path harbour = root.gamesFolder() / services::sampleGameName;
    const fs::path copy = root.gamesFolder() / "HL-copy";
    fs::copy(harbour, copy, fs::copy_options::recursive);
    const auto first = filesUninstallStart(root);
    EXPECT_EQ(first.status, 0) << first.errors;
    ASSERT_TRUE(root.waitForOutput("Harbour Lights uninstalled\n"));
    EXPECT_FALSE(fs::exists(harbour));
    writeFileContents(harbour / "notes.txt", "the user's own");

    std::size_t from = root.logLineCount();
    const auto added = root.runClientCapturing({"--command=installed", filesGameOption, "--path=" + copy.string()});
    EXPECT_EQ(added.status, 0) << added.errors;
    const std::string updated = root.waitForJobEnd(from);
    ASSERT_NE(updated.find("state: Completed"), std::string::npos) << updated;
    EXPECT_TRUE(root.waitForLog(
        "The game folder '" + harbour.string() + "' already exists; the game stays in '" + copy.string() + "'.", from));

    from = root.logLineCount();
    const auto second = filesUninstallStart(root);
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
TEST(GameFilesAcceptanceTest, AFolderRemovedWhileItsUpdateWaitsIsNotWrittenAgain)
{
    RunRoot root(2);
    filesInstallTheSampleGame(root);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path harbour = root.gamesFolder() / services::sampleGameName;
    ChildProgram shell({"/bin/sh", "-c", "cd '" + harbour.string() + "' && exec sleep 600"}, root.environment(),
                       root.root() / "shell.out", root.root() / "shell.err");
    std::size_t from = root.logLineCount();
    const auto asked = root.runClientCapturing(
        {"--command=updateGame", filesGameOption, "--buildId=" + std::to_string(services::sampleOlderBuildId)});
    EXPECT_EQ(asked.status, 0) << asked.errors;
    ASSERT_TRUE(root.waitForLog("Product 1701 waits to be updated until nothing holds its folder", from))
        << root.logText();
    fs::remove_all(harbour);
    shell.kill(SIGTERM);
    shell.wait();
    filesExpectTheGoneFolderTold(root, harbour, from);
    EXPECT_FALSE(fs::exists(harbour)) << "the update made the folder the user removed again";

    ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
}

// The game's folder renamed away by the user while its repair downloads (the CDN holds the
// requests of the file to mend until the folder has gone): the repair makes no folder at the old
// name again and writes nothing into the folder moved; it ends failed, and the game's state is what
// it was before the repair, not "updating" with no job.
TEST(GameFilesAcceptanceTest, AFolderRenamedWhileItsRepairDownloadsIsNotMadeAgain)
{
    RunRoot root(2);
    filesInstallTheSampleGame(root);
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
    const std::size_t servedBefore = root.served().size();
    std::size_t from = 0;
    const auto patched = filesTellPatchedExternally(root, from);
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
    filesExpectTheGoneFolderTold(root, harbour, from);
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
