#include "product_modification/GameFolderOwnership.h"

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "product_modification/ManageProduct.h"
#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"
#include "test_support/SmallVolume.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Path.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tolvan::product_modification {
namespace {

namespace fs = std::filesystem;
using fundamentals::ProductId;
using test_support::readFileContents;
using test_support::writeFileContents;
using Kind = GameFolderRemoval::Kind;

const ProductId removalProduct("1701");

// The games folder of one row: the folder an install of product 1701 made ("Games/HL", marked
// through the install's own call, with a game file) and the game's support folder.
struct RemovalScene {
    explicit RemovalScene(const fs::path& root) : games(root / "Games"), support(root / "support/1701")
    {
        fs::create_directories(installed);
        EXPECT_EQ(markGameFolderAsOwn(removalProduct, installed.string(), support.string(), true),
                  GameFolderMarking::Marked);
        writeFileContents(installed / "game.dat", "game");
    }

    const fs::path games;
    const fs::path support;
    const fs::path installed = games / "HL";
};

// What the record names when the removal comes, and what must be on the disk after it whatever
// the remover did (the user's files, the copy, the folder installed when the record names another).
struct RemovalRow {
    std::string folderKind;
    std::string moment;
    std::function<fs::path(const RemovalScene&)> arrange;
    Kind whole;      // the uninstall and the roll-back of an aborted install
    Kind onlyEmpty;  // a failed install's clean-up
    std::vector<std::string> kept;
};

fs::path copyOfTheInstalled(const RemovalScene& scene, const std::string& name)
{
    fs::copy(scene.installed, scene.games / name, fs::copy_options::recursive);
    return scene.games / name;
}

// The update's move of the game to the folder of the manifest's name, with the mark following it.
fs::path moveAsTheClientsUpdate(const RemovalScene& scene)
{
    const fs::path moved = scene.games / "Harbour Lights";
    const bool own = isOwnGameFolder(removalProduct, scene.installed.string(), scene.support.string());
    fs::rename(scene.installed, moved);
    followOwnGameFolderMove(removalProduct, own, moved.string(), scene.support.string());
    return moved;
}

std::vector<RemovalRow> removalRows()
{
    return {
        {"the folder installed",
         "idle",
         [](const RemovalScene& scene) { return scene.installed; },
         Kind::Removed,
         Kind::KeptContents,
         {}},
        {"the folder installed, holding only its mark",
         "a failed install's end",
         [](const RemovalScene& scene) {
             fs::remove(scene.installed / "game.dat");
             return scene.installed;
         },
         Kind::Removed,
         Kind::Removed,
         {}},
        {"a copy the user named or imported",
         "the uninstall waiting (the record moved to it)",
         [](const RemovalScene& scene) { return copyOfTheInstalled(scene, "HL-copy"); },
         Kind::Left,
         Kind::Left,
         {"HL/game.dat", "HL-copy/game.dat"}},
        {"a folder of the manifest's name the user made",
         "after an update declined its move",
         [](const RemovalScene& scene) {
             writeFileContents(scene.games / "Harbour Lights/notes.txt", "mine");
             return scene.games / "Harbour Lights";
         },
         Kind::Left,
         Kind::Left,
         {"HL/game.dat", "Harbour Lights/notes.txt"}},
        {"a folder replaced by another of the same name, its mark copied",
         "idle",
         [](const RemovalScene& scene) {
             fs::rename(scene.installed, scene.games / "HL-old");
             fs::create_directories(scene.installed);
             fs::copy_file(scene.games / "HL-old" / std::string(gameFolderMarkName),
                           scene.installed / std::string(gameFolderMarkName));
             writeFileContents(scene.installed / "mine.txt", "mine");
             return scene.installed;
         },
         Kind::Left,
         Kind::Left,
         {"HL/mine.txt", "HL-old/game.dat"}},
        {"a link to the folder installed",
         "idle",
         [](const RemovalScene& scene) {
             fs::create_directory_symlink(scene.installed, scene.games / "HL-link");
             return scene.games / "HL-link";
         },
         Kind::Left,
         Kind::Left,
         {"HL/game.dat", "HL-link"}},
        {"a folder an older client installed (no mark recorded)",
         "idle",
         [](const RemovalScene& scene) {
             fs::remove(scene.support / "game-folder.mark");
             return scene.installed;
         },
         Kind::Left,
         Kind::Left,
         {"HL/game.dat"}},
        {"the folder installed, moved by the client's update",
         "after the update's move",
         [](const RemovalScene& scene) { return moveAsTheClientsUpdate(scene); },
         Kind::Removed,
         Kind::KeptContents,
         {}},
        {"a folder the user made where the client's update moved the game from",
         "after the update's move",
         [](const RemovalScene& scene) {
             moveAsTheClientsUpdate(scene);
             writeFileContents(scene.installed / "mine.txt", "mine");
             return scene.installed;
         },
         Kind::Left,
         Kind::Left,
         {"HL/mine.txt", "Harbour Lights/game.dat"}},
        {"the folder installed, holding another game's install (or a copy of a game folder with its mark)",
         "idle",
         [](const RemovalScene& scene) {
             const fs::path other = scene.installed / "Tiny Lantern";
             fs::create_directories(other);
             EXPECT_EQ(
                 markGameFolderAsOwn(ProductId("1702"), other.string(), (scene.support / "../1702").string(), true),
                 GameFolderMarking::Marked);
             writeFileContents(other / "saves/slot1", "the other game's");
             return scene.installed;
         },
         Kind::Incomplete,
         Kind::KeptContents,
         {"HL/Tiny Lantern/saves/slot1"}},
        {"nothing (the user removed it)",
         "idle",
         [](const RemovalScene& scene) {
             fs::remove_all(scene.installed);
             return scene.installed;
         },
         Kind::Gone,
         Kind::Gone,
         {}},
    };
}

GameFolderRemoval removeAs(const std::string& remover, const fs::path& folder, const RemovalScene& scene)
{
    if (remover == "uninstall") {
        return ManageProduct().uninstall(removalProduct, Poco::Path(folder.string()), fundamentals::nullOpt,
                                         Poco::Path(scene.support.string()), false);
    }
    return removeOwnGameFolder(removalProduct, folder.string(), scene.support.string(),
                               remover == "a failed install's clean-up" ? GameFolderExtent::OnlyEmpty
                                                                        : GameFolderExtent::Whole);
}

TEST(GameFolderRemovalTest, EveryRemoverRemovesOnlyTheFolderTheClientInstalledAndTellsWhatItLeft)
{
    // The folder watcher's removal of a game whose folder went takes it out of the library and
    // removes no file: it has no row here.
    for (const std::string remover :
         {"uninstall", "the roll-back of an aborted install", "a failed install's clean-up"}) {
        for (const RemovalRow& row : removalRows()) {
            const test_support::TemporaryDirectory root;
            const RemovalScene scene(root.path());
            const fs::path named = row.arrange(scene);
            const std::string context = remover + " × " + row.folderKind + " × " + row.moment;
            const service_library::LogCapture capture;
            const GameFolderRemoval removal = removeAs(remover, named, scene);
            const Kind expected = remover == "a failed install's clean-up" ? row.onlyEmpty : row.whole;
            EXPECT_EQ(removal.kind, expected) << context;
            if (expected == Kind::Removed || expected == Kind::Gone) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(named))) << context;
            } else {
                EXPECT_TRUE(fs::exists(fs::symlink_status(named))) << context;
            }
            for (const std::string& kept : row.kept) {
                EXPECT_TRUE(fs::exists(fs::symlink_status(scene.games / kept))) << context << ": " << kept;
            }
            if (expected == Kind::Left) {
                // Told: the log and the user's line name the folder and why it stayed.
                EXPECT_FALSE(removal.reason.empty()) << context;
                EXPECT_TRUE(capture.contains("The folder '" + named.string() +
                                             "' of product '1701' is not removed: " + removal.reason + "."))
                    << context;
                EXPECT_EQ(leftGameFolderText(named.string(), removal),
                          "its folder '" + named.string() + "' was left on the disk: " + removal.reason)
                    << context;
            }
        }
    }
}

// A volume the user mounted inside the folder installed (a disk, or a bind mount of a folder of
// theirs as the game's saves) was never installed: the folder proven goes but for it, and the user
// is told the folder stays. The mount lives in a child of its own, which reports what it found.
TEST(GameFolderRemovalTest, AVolumeMountedInTheFolderInstalledStaysAndIsTold)
{
    const test_support::TemporaryDirectory root;
    const RemovalScene scene(root.path());
    fs::create_directories(scene.installed / "saves");
    const auto outcome = test_support::runOnSmallVolume(scene.installed / "saves", 1 << 20, [&scene] {
        writeFileContents(scene.installed / "saves/slot1", "the user's");
        const GameFolderRemoval removal = removeOwnGameFolder(removalProduct, scene.installed.string(),
                                                              scene.support.string(), GameFolderExtent::Whole);
        const bool kept = fs::exists(scene.installed / "saves/slot1");
        const bool gameGone = !fs::exists(scene.installed / "game.dat");
        return std::string(removal.kind == Kind::Incomplete ? "incomplete" : "other") + (kept ? " kept" : " gone") +
               (gameGone ? " game-gone" : " game-kept") + (removal.leftOnTheDisk() ? " told: " : " untold: ") +
               leftGameFolderText(scene.installed.string(), removal);
    });
    ASSERT_TRUE(outcome.mounted) << outcome.text;
    EXPECT_EQ(outcome.text, "incomplete kept game-gone told: its folder '" + scene.installed.string() +
                                "' was left on the disk: not all it holds could be removed (a volume mounted in it "
                                "stays, so does another install's folder in it, and what the client may not "
                                "remove)");
}

TEST(GameFolderRemovalTest, AFolderFoundWithFilesIsNotMarkedAndAResumedInstallKeepsItsMark)
{
    const test_support::TemporaryDirectory root;
    const fs::path folder = root / "Games/HL";
    const fs::path support = root / "support/1701";
    writeFileContents(folder / "mine.txt", "mine");
    EXPECT_EQ(markGameFolderAsOwn(removalProduct, folder.string(), support.string(), false),
              GameFolderMarking::NotMarked);
    EXPECT_FALSE(isOwnGameFolder(removalProduct, folder.string(), support.string()));
    EXPECT_EQ(removeOwnGameFolder(removalProduct, folder.string(), support.string(), GameFolderExtent::Whole).kind,
              Kind::Left);
    EXPECT_EQ(readFileContents(folder / "mine.txt"), "mine");

    fs::remove(folder / "mine.txt");
    EXPECT_EQ(markGameFolderAsOwn(removalProduct, folder.string(), support.string(), false), GameFolderMarking::Marked);
    writeFileContents(folder / "part.download", "p");
    EXPECT_EQ(markGameFolderAsOwn(removalProduct, folder.string(), support.string(), false),
              GameFolderMarking::AlreadyOwn);
    EXPECT_TRUE(isOwnGameFolder(removalProduct, folder.string(), support.string()));
    // Another product's install is not this one's.
    EXPECT_FALSE(isOwnGameFolder(ProductId("1702"), folder.string(), support.string()));
}

}  // namespace
}  // namespace tolvan::product_modification
