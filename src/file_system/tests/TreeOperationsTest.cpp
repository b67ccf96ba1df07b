/*
 * Moves and deletes real files in a temporary directory to pin down moveDirectoryContents and
 * deleteCorrespondingDirectoryFiles. The fixture builds the same source tree before each test and
 * leaves the target absent, so a test writes just the target entries that should collide. Results
 * are read as the full set of names in a tree, and by file contents where a name cannot tell whose
 * file it is. Captured log lines and a child process with fewer rights cover skipped, missing and
 * failing input.
 */
#include "file_system/TreeOperations.h"

#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "file_system/tests/FileSystemTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace tolvan::file_system {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;
using Names = std::set<std::string>;

class TreeOperations : public ::testing::Test {
protected:
    TreeOperations()
    {
        writeFile(source / "a", "source a");
        writeFile(source / "b", "source b");
        // No folder "sub" is made first, so the fixture relies on writeFile creating missing
        // parents.
        writeFile(source / "sub/c", "source c");
        writeFile(source / ".hidden", "source hidden");
        fs::create_directories(source / "emptydir");
    }

    Path sourcePath() const { return Path(source.string()); }
    Path targetPath() const { return Path(target.string()); }

    // Every entry of a tree, directories with a trailing "/".
    static Names treeOf(const fs::path& root)
    {
        Names result;
        // The iterator below would throw on a missing root; an empty set lets a test compare a
        // tree that was never made.
        if (!fs::exists(root)) {
            return result;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string relative = entry.path().lexically_relative(root).string();
            // is_directory follows links, so without the symlink check a link to a folder would be
            // listed as a folder.
            result.insert(entry.is_directory() && !entry.is_symlink() ? relative + "/" : relative);
        }
        return result;
    }

    // Must stay declared before source and target, which are initialized from it in declaration
    // order.
    test_support::TemporaryDirectory directory;
    const fs::path source = directory / "source";
    const fs::path target = directory / "target";
};

TEST_F(TreeOperations, MoveWithoutReplacingLeavesTakenPlaces)
{
    writeFile(target / "a", "target a");
    moveDirectoryContents(sourcePath(), targetPath(), ShouldReplace(false));
    // "a" stays because its place is taken. "sub/" stays as an emptied folder, and neither
    // ".hidden" nor "emptydir/" is carried over.
    EXPECT_EQ(treeOf(source), (Names{"a", ".hidden", "sub/", "emptydir/"}));
    EXPECT_EQ(treeOf(target), (Names{"a", "b", "sub/", "sub/c"}));
    EXPECT_EQ(readFile(target / "a"), "target a");
    EXPECT_EQ(readFile(target / "sub/c"), "source c");
}

TEST_F(TreeOperations, MoveWithReplacingReplaces)
{
    writeFile(target / "a", "target a");
    // The source's "b" is a file, so replacing here means clearing a folder that still has
    // content, which a plain rename cannot do.
    writeFile(target / "b/old/content", "in the way");
    moveDirectoryContents(sourcePath(), targetPath(), ShouldReplace(true));
    EXPECT_EQ(treeOf(source), (Names{".hidden", "sub/", "emptydir/"}));
    EXPECT_EQ(treeOf(target), (Names{"a", "b", "sub/", "sub/c"}));
    EXPECT_EQ(readFile(target / "a"), "source a");
    EXPECT_EQ(readFile(target / "b"), "source b");
}

TEST_F(TreeOperations, MoveWithoutReplacingSkipsADirectoryWhosePlaceIsAFile)
{
    writeFile(target / "sub", "a file named like the folder");
    service_library::LogCapture capture(8, {"FileSystem"});
    moveDirectoryContents(sourcePath(), targetPath(), ShouldReplace(false));
    // One file in the folder's place holds back everything below that folder, and the skip shows
    // up only in the log.
    EXPECT_TRUE(fs::exists(source / "sub/c"));
    EXPECT_EQ(readFile(target / "sub"), "a file named like the folder");
    EXPECT_TRUE(capture.contains("Skipping moving contents of directory '"));
    EXPECT_TRUE(capture.contains("Files will not be replaced."));
}

TEST_F(TreeOperations, DeleteCorrespondingFilesOnly)
{
    writeFile(target / "a", "target a");
    writeFile(target / "sub/c", "target c");
    writeFile(target / "sub/other", "stays");
    // The names match but the kinds differ, so the deletion must pass this folder by.
    writeFile(target / "b/inside", "a folder named like a source file stays");
    writeFile(target / ".hidden", "hidden stays");
    deleteCorrespondingDirectoryFiles(sourcePath(), targetPath());
    // "sub/" survives the loss of "sub/c", and ".hidden" survives although the source has a file
    // of that name.
    EXPECT_EQ(treeOf(target), (Names{"sub/", "sub/other", "b/", "b/inside", ".hidden"}));
    EXPECT_EQ(treeOf(source), (Names{"a", "b", ".hidden", "sub/", "sub/c", "emptydir/"}));
}

TEST_F(TreeOperations, MissingSourceLogsItsFirstLineOnly)
{
    service_library::LogCapture capture(8, {"FileSystem"});
    const Path missing((directory / "missing").string());
    moveDirectoryContents(missing, targetPath(), ShouldReplace(true));
    deleteCorrespondingDirectoryFiles(missing, targetPath());
    // Two calls with a missing source give one line each, hence 2; records from other channels are
    // not counted.
    std::size_t channelLines = 0;
    for (const auto& record : capture.records()) {
        channelLines += record.source == "FileSystem" ? 1 : 0;
    }
    EXPECT_EQ(channelLines, 2U);
    EXPECT_TRUE(capture.contains("Moving directory contents from '"));
    EXPECT_TRUE(capture.contains("Deleting corresponding directory files found in '"));
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(TreeOperations, FailureIsWrappedInDirectoryError)
{
    // The unprivileged child may read the source but not remove its files.
    ::chmod(directory.path().c_str(), 0755);
    fs::create_directories(target);
    test::giveToUnprivileged(directory.path(), target);
    const Path from = sourcePath();
    const Path to = targetPath();
    // The child's result tells the outcomes apart: 0 for a DirectoryError with the expected text,
    // 2 for one with another text, 1 when nothing was thrown.
    EXPECT_EQ(test::runUnprivileged([&] {
                  try {
                      moveDirectoryContents(from, to, ShouldReplace(true));
                  } catch (const DirectoryError& error) {
                      return error.message().find("Could not move directory contents from '") != std::string::npos ? 0
                                                                                                                   : 2;
                  }
                  return 1;
              }),
              0);
}

}  // namespace
}  // namespace tolvan::file_system
