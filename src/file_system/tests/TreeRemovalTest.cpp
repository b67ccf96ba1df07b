#include "file_system/TreeRemoval.h"

#include "test_support/FileContents.h"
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
    fs::create_directory_symlink(outside, root / "game" / "a" / "linked");
    fs::create_symlink(outside / "keep", root / "game" / "keep-link");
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
    fs::create_directory_symlink(outside, root / "via");

    EXPECT_FALSE(removeTreeBelowRoot(root.string(), (root / "via" / "game").string()));
    EXPECT_FALSE(removeTreeBelowRoot(root.string(), (root / ".." / "outside" / "game").string()));
    EXPECT_FALSE(removeTreeBelowRoot(root.string(), root.string()));
    EXPECT_EQ(test_support::readFileContents(outside / "game" / "keep"), "keep");
    EXPECT_TRUE(removeTreeBelowRoot(root.string(), (root / "via").string())) << "the link itself may go";
    EXPECT_TRUE(fs::exists(outside / "game" / "keep"));
}

}  // namespace
}  // namespace tolvan::file_system
