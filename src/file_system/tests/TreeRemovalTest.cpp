/*
 * Checks how far the removal functions may reach: first the path rule on plain strings, then
 * removal of real trees below a root, then removal of a folder that a caller's proof has to
 * accept. The trees are built with links, a read-only folder and a mounted volume, and each test
 * looks both at the reported result and at what is left on disk. Files outside the removed folder,
 * or on another volume, act as witnesses that must survive.
 */
#include "file_system/TreeRemoval.h"
#include "file_system/tests/FileSystemTestSupport.h"

#include "test_support/FileContents.h"
#include "test_support/SmallVolume.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tolvan::file_system {
namespace {

namespace fs = std::filesystem;

TEST(TreeRemovalTest, OnlyPlacesStrictlyBelowTheRootCount)
{
    struct Row {
        std::string path;
        std::string root;
        bool below;
    };
    // The rule works on whole path components: "/gamesX/a" shares the letters of "/games" but is
    // not below it. A trailing slash makes no difference, and the root is not below itself.
    // Relative or empty paths are refused, and so is a "." or ".." component, even where
    // "/games/./a" would resolve to a place below.
    const std::vector<Row> rows{
        {"/games/Tolvan", "/games", true},
        {"/games/a/b", "/games/", true},
        {"/games", "/games", false},
        {"/games/", "/games", false},
        {"/gamesX/a", "/games", false},
        {"/games/../etc", "/games", false},
        {"/games/./a", "/games", false},
        {"games/a", "games", false},
        {"", "/games", false},
        {"/games/a", "", false},
        {"/", "/", false},
        {"/a", "/", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isStrictlyBelowRoot(row.path, row.root), row.below) << row.path << " below " << row.root;
    }
}

TEST(TreeRemovalTest, RemovesTheTreeAndTheLinksInItButNeverWhatTheyPointTo)
{
    const test_support::TemporaryDirectory folder;
    const fs::path root = folder / "root";
    const fs::path outside = folder / "outside";
    test_support::writeFileContents(outside / "keep", "keep");
    test_support::writeFileContents(root / "game" / "a" / "b" / "file", "f");
    test_support::writeFileContents(root / "game" / "top", "t");
    // One link to a folder and one to a file, both leading out of the root: a removal that
    // followed either would destroy "outside/keep".
    fs::create_directory_symlink(outside, root / "game" / "a" / "linked");
    fs::create_symlink(outside / "keep", root / "game" / "keep-link");
    // Deleting "file" needs write permission on its folder, so for a user other than root the
    // removal has to restore that permission first.
    fs::permissions(root / "game" / "a" / "b", fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_TRUE(removeTreeBelowRoot(root.string(), (root / "game").string()));
    EXPECT_FALSE(fs::exists(root / "game"));
    EXPECT_TRUE(fs::exists(root));
    EXPECT_EQ(test_support::readFileContents(outside / "keep"), "keep");
    EXPECT_TRUE(removeTreeBelowRoot(root.string(), (root / "game").string())) << "a missing path counts as removed";
}

TEST(TreeRemovalTest, ALinkOnTheWayOrAPathOutsideTheRootIsRefused)
{
    const test_support::TemporaryDirectory folder;
    const fs::path root = folder / "root";
    const fs::path outside = folder / "outside";
    test_support::writeFileContents(outside / "game" / "keep", "keep");
    fs::create_directories(root);
    // As text, "root/via/game" lies below the root, but on disk it is "outside/game"; a check of
    // the path string alone would let it through.
    fs::create_directory_symlink(outside, root / "via");

    EXPECT_FALSE(removeTreeBelowRoot(root.string(), (root / "via" / "game").string()));
    EXPECT_FALSE(removeTreeBelowRoot(root.string(), (root / ".." / "outside" / "game").string()));
    EXPECT_FALSE(removeTreeBelowRoot(root.string(), root.string()));
    EXPECT_EQ(test_support::readFileContents(outside / "game" / "keep"), "keep");
    // A link is refused as a step on the way, yet accepted as the last component, where removing
    // it leaves its target alone.
    EXPECT_TRUE(removeTreeBelowRoot(root.string(), (root / "via").string())) << "the link itself may go";
    EXPECT_TRUE(fs::exists(outside / "game" / "keep"));
}

// The folder is removed only once the proof has accepted the very folder opened: a link is never
// followed, a missing path removes nothing, a refused proof removes nothing, and "only if empty"
// keeps a folder that holds anything but the names allowed.
TEST(TreeRemovalTest, AFolderGoesOnlyOnceTheProofAcceptsTheFolderOpened)
{
    const test_support::TemporaryDirectory root;
    const auto accept = [](int) { return true; };
    const auto refuse = [](int) { return false; };
    const std::vector<std::string> onlyMark{".mark"};

    test_support::writeFileContents(root / "game/data/file", "f");
    // The cases that must leave the tree intact come first, since they share it; the successful
    // removal comes after them.
    EXPECT_EQ(removeFolderOnceProven((root / "game").string(), refuse), ProvenFolderRemoval::Unproven);
    EXPECT_TRUE(fs::exists(root / "game/data/file"));
    fs::create_directory_symlink(root / "game", root / "link");
    // The proof would accept here, so it is the link itself that stops the removal; the plain file
    // two checks further on gets the same answer.
    EXPECT_EQ(removeFolderOnceProven((root / "link").string(), accept), ProvenFolderRemoval::NoFolder);
    EXPECT_TRUE(fs::exists(root / "game/data/file"));
    EXPECT_EQ(removeFolderOnceProven((root / "game/data/file").string(), accept), ProvenFolderRemoval::NoFolder);
    // "game" holds "data", which is not in the allowed list, so an accepting proof is not enough.
    EXPECT_EQ(removeFolderOnceProven((root / "game").string(), accept, &onlyMark), ProvenFolderRemoval::Unproven);
    EXPECT_TRUE(fs::exists(root / "game/data/file"));
    // A missing path has its own result, distinct from a path where something other than a folder
    // stands.
    EXPECT_EQ(removeFolderOnceProven((root / "missing").string(), accept), ProvenFolderRemoval::Missing);
    EXPECT_EQ(removeFolderOnceProven("relative/game", accept), ProvenFolderRemoval::NoFolder);
    EXPECT_EQ(removeFolderOnceProven("/", accept), ProvenFolderRemoval::NoFolder);

    EXPECT_EQ(removeFolderOnceProven((root / "game").string(), accept), ProvenFolderRemoval::Removed);
    EXPECT_FALSE(fs::exists(root / "game"));
    // The link now dangles, so fs::exists would report false; is_symlink looks at the link and not
    // at its target.
    EXPECT_TRUE(fs::is_symlink(root / "link")) << "the link itself is no folder of the proof's";

    test_support::writeFileContents(root / "made/.mark", "m");
    // The same list that held back "game" lets this folder go, because ".mark" is all it contains.
    EXPECT_EQ(removeFolderOnceProven((root / "made").string(), accept, &onlyMark), ProvenFolderRemoval::Removed);
    EXPECT_FALSE(fs::exists(root / "made"));
}

// A volume mounted inside the folder (a disk or a bind mount of the user's) is no part of what
// was proven: its files stay, and the removal says it could not remove the folder whole. The
// mount lives in a child of its own, which reports what it found.
TEST(TreeRemovalTest, AVolumeMountedInsideTheFolderKeepsItsFiles)
{
    const test_support::TemporaryDirectory root;
    test_support::writeFileContents(root / "game/bin/run", "r");
    fs::create_directories(root / "game/saves");
    // The volume's child runs the removal: forked, as a process of one thread only may be.
    ASSERT_EQ(test::threadsOfThisProcess(), 1U);
    // Both removal functions have to stop at the mount, so the same scene is played once for each.
    for (const bool proven : {true, false}) {
        const auto outcome = test_support::runOnSmallVolume(root / "game/saves", 1 << 20, [&root, proven] {
            // Written after mounting, so the file lies on the mounted volume and not in the
            // "saves" folder beneath it.
            test_support::writeFileContents(root / "game/saves/mine", "the user's");
            // removeTreeBelowRoot answers with a bool; its false is mapped to Incomplete so that
            // both rounds can expect the same text.
            const ProvenFolderRemoval removal =
                proven
                    ? removeFolderOnceProven((root / "game").string(), [](int) { return true; })
                    : (removeTreeBelowRoot(root.string(), (root / "game").string()) ? ProvenFolderRemoval::Removed
                                                                                    : ProvenFolderRemoval::Incomplete);
            return std::string(removal == ProvenFolderRemoval::Incomplete ? "incomplete" : "other") + " " +
                   (fs::exists(root / "game/saves/mine") ? "kept" : "gone");
        });
        // Without a mount the text says nothing about the removal, so this is checked before the
        // comparison.
        ASSERT_TRUE(outcome.mounted) << outcome.text;
        EXPECT_EQ(outcome.text, "incomplete kept") << (proven ? "proven removal" : "removal below a root");
        // "bin/run" is not on the volume and may have been removed, so it is put back for the next
        // round.
        test_support::writeFileContents(root / "game/bin/run", "r");
    }
}

}  // namespace
}  // namespace tolvan::file_system
