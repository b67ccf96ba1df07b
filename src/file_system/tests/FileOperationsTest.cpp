/*
 * Checks creating, deleting, moving, renaming and copying files and folders on a real file system.
 * What the cases guard above all is that data survives: links are not followed when deleting,
 * overlapping sources and targets are refused or left alone, and a failed copy keeps the old
 * target. Tests build a small tree, run one operation and then look at contents, names, modes and
 * log lines, often listing the parent folder to show that no temporary entry stayed behind. Cases
 * about permissions hand the tree to an unprivileged user and run the operation as that user,
 * because root passes by the mode bits.
 */
#include "file_system/FileOperations.h"
#include "file_system/FileSystemChannel.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "file_system/tests/FileSystemTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace tolvan::file_system {
namespace {

using service_library::LogCapture;
using test::CaseSensitivityOverride;
using test::entryExists;
using test::modeOf;
using test::readFile;
using test::writeFile;
namespace fs = std::filesystem;

// `at` gives the Path handed to the functions under test, and `real` the std::filesystem path for
// preparing and checking. The checks thus do not rely on the code being tested.
class FileOperationsTest : public testing::Test {
protected:
    Path at(const std::string& relative) const { return Path((folder / relative).string()); }
    fs::path real(const std::string& relative) const { return folder / relative; }

    // The names directly inside a folder of the test folder.
    std::set<std::string> namesIn(const std::string& relative) const
    {
        // Hidden names are included, while the entries for the folder itself and its parent are
        // left out by the iterator. An empty `relative` lists the test folder, which is how
        // leftovers of a move or copy are found.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(real(relative))) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    test_support::TemporaryDirectory folder;
};

TEST_F(FileOperationsTest, CreateDirectoryMakesMissingParentsAndRefusesFiles)
{
    createDirectory(at("a/b/c"));
    EXPECT_TRUE(fs::is_directory(real("a/b/c")));
    EXPECT_EQ(modeOf(real("a")), 0755u);

    LogCapture capture;
    // An existing folder is no error: the call only logs and returns.
    createDirectory(at("a/b"));
    EXPECT_TRUE(capture.contains("Directory paths: '" + real("a/b").string() + "' already exists."));

    writeFile(real("file"), "keep");
    try {
        createDirectory(at("file"));
        FAIL() << "a folder replaced a file";
    } catch (const DirectoryError& error) {
        EXPECT_EQ(error.message(), "Failed performing an operation upon the directory '" + real("file").string() +
                                       "'.\nSpecific Reason: The 'directory' already exists as a file.");
    }
    EXPECT_EQ(readFile(real("file")), "keep");
    // The file is in the way as a parent here, not as the last part, and that is refused as well.
    EXPECT_THROW(createDirectory(at("file/below")), DirectoryError);
}

TEST_F(FileOperationsTest, CreateDirectoryForFileReplacesAFileInTheWay)
{
    writeFile(real("parent"), "x");
    // Unlike createDirectory, this function gives way to the path it needs: the file "parent" and
    // its content are lost and a folder stands there instead.
    EXPECT_TRUE(createDirectoryForFile(at("parent/child.txt")));
    EXPECT_TRUE(fs::is_directory(real("parent")));
    EXPECT_TRUE(createDirectoryForFile(at("new/deeper/child.txt")));
    EXPECT_TRUE(fs::is_directory(real("new/deeper")));
}

TEST_F(FileOperationsTest, CreateNewFileGivesExactlyTheSize)
{
    createNewFile(at("sub/empty"), 0);
    EXPECT_EQ(fs::file_size(real("sub/empty")), 0u);
    EXPECT_EQ(modeOf(real("sub/empty")), 0644u);

    // 64 MiB, enough for the difference between reserving a size and writing it out to show
    // clearly.
    const unsigned long long big = 64ull * 1024 * 1024;
    createNewFile(at("big"), big);
    EXPECT_EQ(fs::file_size(real("big")), big);
    struct stat status {};
    ASSERT_EQ(::stat(real("big").c_str(), &status), 0);
    // st_blocks counts units of 512 bytes whatever block size the file system uses. Less than 32
    // MiB may be allocated for the 64 MiB file.
    EXPECT_LT(static_cast<unsigned long long>(status.st_blocks) * 512, big / 2);  // not written out

    writeFile(real("same"), "12345");
    LogCapture capture;
    // Only the size is compared, so a file of the right size keeps its old content and is not
    // filled with zeros.
    createNewFile(at("same"), 5);
    EXPECT_EQ(readFile(real("same")), "12345");
    EXPECT_TRUE(capture.contains("which already exists with the proper size (5 B); skipping."));

    writeFile(real("other"), "123");
    // A file of the wrong size is replaced, not extended: the result is four zero bytes and not
    // "123" followed by one.
    createNewFile(at("other"), 4);
    EXPECT_EQ(readFile(real("other")), std::string(4, '\0'));
    EXPECT_TRUE(capture.contains("which already exists with the wrong size: 3 B, expected 4 B."));
}

TEST_F(FileOperationsTest, CreateNewFileReplacesLinksWithoutTouchingTheirTargets)
{
    writeFile(real("target"), "precious");
    fs::create_symlink(real("target"), real("link"));
    fs::create_symlink(real("missing"), real("dangling"));
    LogCapture capture;
    // The size asked for equals the 8 bytes of "precious". A check that followed the link would
    // find the proper size and skip the work, leaving the link in place.
    createNewFile(at("link"), 8);
    // Writing through this link would create "missing", so the link has to go first; the check
    // below confirms that nothing appeared there.
    createNewFile(at("dangling"), 0);
    EXPECT_EQ(readFile(real("target")), "precious");
    EXPECT_FALSE(fs::is_symlink(real("link")));
    EXPECT_EQ(readFile(real("link")), std::string(8, '\0'));
    EXPECT_FALSE(fs::is_symlink(real("dangling")));
    EXPECT_FALSE(entryExists(real("missing")));
    EXPECT_EQ(capture.count("which already exists, but is a symbolic link. Will remove the symbolic link first."), 2u);
}

TEST_F(FileOperationsTest, DeleteFileOfEachKindOfPath)
{
    try {
        // A relative path is refused outright, so what is deleted never depends on the current
        // folder.
        deleteFile(Path("relative/file"));
        FAIL() << "a relative path was deleted";
    } catch (const FileError& error) {
        EXPECT_EQ(error.message(),
                  "Failed performing an operation upon the file 'relative/file'.\nSpecific Reason: Path is not "
                  "absolute.");
    }
    Path moved("/x");
    const Path keeper(std::move(moved));
    EXPECT_THROW(deleteFile(moved), FileError);  // NOLINT(bugprone-use-after-move): an empty Path is the point

    LogCapture capture(8, {std::string(fileSystemChannel)});
    // The goal of a deletion is that nothing is there, so a missing file counts as success.
    deleteFile(at("missing"));
    EXPECT_TRUE(capture.contains("does not exist. Treat as successful delete."));

    writeFile(real("target"), "keep");
    fs::create_symlink(real("target"), real("link"));
    fs::create_symlink(real("nothing"), real("dangling"));
    // For both links only the link itself is removed, whether or not its target exists.
    deleteFile(at("link"));
    deleteFile(at("dangling"));
    EXPECT_FALSE(entryExists(real("link")));
    EXPECT_FALSE(entryExists(real("dangling")));
    EXPECT_EQ(readFile(real("target")), "keep");

    deleteFile(Path("file://" + real("target").string()));
    EXPECT_FALSE(entryExists(real("target")));
}

TEST_F(FileOperationsTest, DeleteFileLiftsTheLocksThatBlockIt)
{
    writeFile(real("locked/file"), "x");
    ::chmod(real("locked/file").c_str(), 0444);
    ::chmod(real("locked").c_str(), 0555);
    // Removing a file takes write permission on its folder, which is 0555 here. The new owner has
    // no such permission at first but, being the owner, may change the mode, and deleteFile has to
    // do that.
    test::giveToUnprivileged(folder.path(), real("locked"));
    const Path file = at("locked/file");
    // Run as root, this would pass even if no lock were lifted.
    EXPECT_EQ(test::runUnprivileged([&] {
                  deleteFile(file);
                  return entryExists(file.string()) ? 1 : 0;
              }),
              0);
    EXPECT_FALSE(entryExists(real("locked/file")));
}

TEST_F(FileOperationsTest, DeleteDirectoryRefusesRelativeAndToleratesMissing)
{
    EXPECT_THROW(deleteDirectory(Path("relative"), false), DirectoryError);
    deleteDirectory(at("missing"), false);
    // Following this link finds nothing, so treating the path as simply missing would leave the
    // link behind.
    fs::create_symlink(real("gone"), real("dangling"));
    deleteDirectory(at("dangling"), false);
    EXPECT_FALSE(entryExists(real("dangling")));

    writeFile(real("file"), "keep");
    // A file is not deleted in passing: the caller asked for a folder and gets an error.
    EXPECT_THROW(deleteDirectory(at("file"), false), DirectoryError);
    EXPECT_EQ(readFile(real("file")), "keep");
}

// A deletion that is told of progress hears every time its interval has passed (here always) how
// many entries are gone so far, the last count being every file, link and folder of the tree.
TEST_F(FileOperationsTest, DeleteDirectoryTellsHowManyEntriesAreGoneAsItGoes)
{
    for (int folder = 0; folder < 3; ++folder) {
        for (int file = 0; file < 4; ++file) {
            writeFile(real("tree/f" + std::to_string(folder) + "/g" + std::to_string(file)), "x");
        }
    }
    // The link points to a folder of the same tree. It counts as one entry; if it were followed,
    // the files of f0 would be counted or removed by two routes.
    fs::create_symlink(real("tree/f0"), real("tree/link"));
    std::vector<std::uint64_t> told;
    deleteDirectory(at("tree"), false, {std::chrono::steady_clock::duration::zero(), [&told](std::uint64_t removed) {
                                            told.push_back(removed);
                                        }});
    EXPECT_FALSE(entryExists(real("tree")));
    // An ASSERT, since calling back() on an empty vector below would be undefined.
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    // Twelve files, one link, three folders and the tree itself.
    EXPECT_EQ(told.back(), 17U);
}

TEST_F(FileOperationsTest, DeleteDirectoryOnlyIfEmptyCountsHiddenEntries)
{
    // The hidden file is the only entry, so a check for emptiness that skips hidden names would
    // delete it.
    writeFile(real("dir/.hidden"), "x");
    try {
        deleteDirectory(at("dir"), true);
        FAIL() << "a non-empty folder was deleted";
    } catch (const DirectoryError& error) {
        EXPECT_EQ(error.message(), "Failed performing an operation upon the directory '" + real("dir").string() +
                                       "'.\nSpecific Reason: Directory is not empty.");
    }
    EXPECT_TRUE(entryExists(real("dir/.hidden")));

    LogCapture capture;
    // The second argument limits the deletion to empty folders. With false the same folder goes
    // with all it holds.
    deleteDirectory(at("dir"), false);
    EXPECT_FALSE(entryExists(real("dir")));
    EXPECT_TRUE(capture.contains("The directory '" + real("dir").string() + "' was deleted recursively."));

    fs::create_directory(real("empty"));
    deleteDirectory(at("empty"), true);
    EXPECT_FALSE(entryExists(real("empty")));
    EXPECT_TRUE(capture.contains("was deleted (it was empty)."));
}

TEST_F(FileOperationsTest, DeleteDirectoryNeverFollowsLinks)
{
    writeFile(real("outside/precious"), "keep");
    writeFile(real("tree/sub/file"), "x");
    // Three kinds of link leave the tree: one to a folder, one to a file and one to nothing. Each
    // must be removed as an entry without touching its target.
    fs::create_directory_symlink(real("outside"), real("tree/sub/toOutside"));
    fs::create_symlink(real("outside/precious"), real("tree/fileLink"));
    fs::create_symlink(real("gone"), real("tree/dangling"));
    ::chmod(real("tree/sub").c_str(), 0555);
    ::chmod(real("outside").c_str(), 0555);
    ::chmod(real("outside/precious").c_str(), 0444);

    // The deletion has to make tree/sub writable to empty it. The targets outside are read-only
    // too, so a chmod that went through a link would show in their modes even if no file were
    // lost.
    deleteDirectory(at("tree"), false);
    EXPECT_FALSE(entryExists(real("tree")));
    EXPECT_EQ(readFile(real("outside/precious")), "keep");
    EXPECT_EQ(modeOf(real("outside")), 0555u);  // nothing was made writable through the links
    EXPECT_EQ(modeOf(real("outside/precious")), 0444u);
    ::chmod(real("outside").c_str(), 0755);

    // Given a link to a folder, only the link goes.
    fs::create_directory_symlink(real("outside"), real("linkToOutside"));
    deleteDirectory(at("linkToOutside"), false);
    EXPECT_FALSE(entryExists(real("linkToOutside")));
    EXPECT_EQ(readFile(real("outside/precious")), "keep");
}

TEST_F(FileOperationsTest, DeleteDirectoryOfReadOnlyTreeAsUnprivilegedUser)
{
    writeFile(real("work/tree/a/b/file"), "x");
    ::chmod(real("work/tree/a/b/file").c_str(), 0444);
    ::chmod(real("work/tree/a/b").c_str(), 0555);
    ::chmod(real("work/tree/a").c_str(), 0555);
    // The whole of "work" changes owner and not only the tree, because removing the tree itself
    // needs write permission on the folder that holds it.
    test::giveToUnprivileged(folder.path(), real("work"));
    const Path tree = at("work/tree");
    // Both "a" and "b" are 0555, so each has to be made writable before its entry can be removed.
    // The mode of the file itself does not prevent its removal.
    EXPECT_EQ(test::runUnprivileged([&] {
                  deleteDirectory(tree, false);
                  return entryExists(tree.string()) ? 1 : 0;
              }),
              0);
    EXPECT_FALSE(entryExists(real("work/tree")));
}

TEST_F(FileOperationsTest, DeleteFileOrDirectoryAnswersWhetherNothingIsLeft)
{
    writeFile(real("full/file"), "x");
    fs::create_directory(real("empty"));
    writeFile(real("file"), "x");
    LogCapture capture;
    // With false a folder that has content is kept, and the error is turned into a false result
    // and a log line. True means that nothing is left at the path, which includes a path that was
    // missing from the start.
    EXPECT_FALSE(deleteFileOrDirectory(at("full"), false));
    EXPECT_TRUE(capture.contains("Could not remove '" + real("full").string() + "'. Error: "));
    EXPECT_TRUE(entryExists(real("full/file")));
    EXPECT_TRUE(deleteFileOrDirectory(at("empty"), false));
    EXPECT_TRUE(deleteFileOrDirectory(at("file"), false));
    EXPECT_TRUE(deleteFileOrDirectory(at("missing"), false));
    EXPECT_TRUE(deleteFileOrDirectory(at("full"), true));
    EXPECT_FALSE(entryExists(real("full")));
    EXPECT_FALSE(entryExists(real("empty")));
    EXPECT_FALSE(entryExists(real("file")));
}

// A path the caller found missing is deleted as a missing one, without looking again; any other
// deletion looks.
TEST_F(FileOperationsTest, DeletingAPathKnownMissingActsAsForAMissingOne)
{
    std::vector<std::vector<std::string>> lines;
    // The order matters: lines[0] becomes the result for Unknown and lines[1] the one for Missing.
    for (const KnownPresence presence : {KnownPresence::Unknown, KnownPresence::Missing}) {
        LogCapture capture(8, {std::string(fileSystemChannel)});
        EXPECT_TRUE(deleteFileOrDirectory(at("missing"), true, presence));
        const std::vector<std::string> captured = capture.lines();
        lines.emplace_back();
        // Keeps only lines of the file system channel, so messages of other channels cannot upset
        // the comparison.
        std::copy_if(captured.begin(), captured.end(), std::back_inserter(lines.back()),
                     [](const std::string& line) { return line.find("[FileSystem]") != std::string::npos; });
    }
    // An ASSERT, because the next check reads the first line directly.
    ASSERT_EQ(lines[0].size(), 1U);
    EXPECT_NE(lines[0][0].find("Attempted to delete a non-existent file or directory. Acting as if delete was "
                               "successful: " +
                               real("missing").string()),
              std::string::npos);
    EXPECT_EQ(lines[1], lines[0]);

    writeFile(real("redist/setup.pkg"), "x");
    // The caller's word is taken here: the call answers true and the folder stays. Pass Missing
    // only when the absence has just been established, since a stale answer leaves the entry
    // behind.
    EXPECT_TRUE(deleteFileOrDirectory(at("redist"), true, KnownPresence::Missing));
    EXPECT_TRUE(entryExists(real("redist/setup.pkg"))) << "a path known missing is not looked at";
    EXPECT_TRUE(deleteFileOrDirectory(at("redist"), true, KnownPresence::Unknown));
    EXPECT_FALSE(entryExists(real("redist")));
}

TEST_F(FileOperationsTest, MoveOntoItselfDoesNothing)
{
    writeFile(real("file"), "keep");
    LogCapture capture;
    // The extra "./" names the same file in other letters. Replacing the target first would delete
    // the source, so the move has to notice this before it changes anything.
    moveFileOrDirectory(at("file"), Path(real("./file").string()));
    EXPECT_EQ(readFile(real("file")), "keep");
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(FileOperationsTest, MoveReplacesAnExistingTargetWithItsContent)
{
    writeFile(real("source/a"), "new");
    writeFile(real("target/old"), "old");
    writeFile(real("target/sub/old"), "old");
    // The target is replaced and not merged: "old" and "sub" must be gone, and only "a" remains.
    moveFileOrDirectory(at("source"), at("target"));
    EXPECT_FALSE(entryExists(real("source")));
    EXPECT_EQ(namesIn("target"), (std::set<std::string>{"a"}));
    EXPECT_EQ(readFile(real("target/a")), "new");
    EXPECT_EQ(namesIn(""), (std::set<std::string>{"target"}));  // nothing staged is left

    writeFile(real("file"), "moved");
    // The missing parent folders of the target are created for the move.
    moveFileOrDirectory(at("file"), at("deeper/still/file"));
    EXPECT_EQ(readFile(real("deeper/still/file")), "moved");
}

TEST_F(FileOperationsTest, MoveLosesNothingWhenSourceAndTargetOverlap)
{
    writeFile(real("dir/inner/file"), "keep");
    fs::create_directory_symlink(real("dir"), real("alias"));

    // The target is the source through a link: left alone.
    moveFileOrDirectory(at("dir"), at("alias"));
    EXPECT_EQ(readFile(real("dir/inner/file")), "keep");
    EXPECT_TRUE(fs::is_symlink(real("alias")));

    // Into its own subtree, and onto a folder that holds it: refused.
    EXPECT_THROW(moveFileOrDirectory(at("dir"), at("dir/inner/moved")), FileError);
    // alias/inner does not look as if it were inside "dir", but through the link it is. The
    // comparison therefore has to resolve links and cannot work on the text alone.
    EXPECT_THROW(moveFileOrDirectory(at("dir"), at("alias/inner")), FileError);
    // Making room for the move would mean deleting "dir", and the source along with it.
    EXPECT_THROW(moveFileOrDirectory(at("dir/inner"), at("dir")), FileError);
    EXPECT_THROW(moveFileOrDirectory(at("dir/inner/file"), at("dir/inner/file/below")), FileError);
    EXPECT_EQ(readFile(real("dir/inner/file")), "keep");

    // A source that does not exist leaves the target alone.
    writeFile(real("target"), "keep");
    // The source has to be checked before the target is cleared away; otherwise a mistyped source
    // would cost the target.
    EXPECT_THROW(moveFileOrDirectory(at("missing"), at("target")), FileError);
    EXPECT_EQ(readFile(real("target")), "keep");
}

// A rename that never replaces: whatever stands at the target (an empty folder, a folder with
// files, a file, a link) stays as it is and so does the source; a free target takes the folder.
TEST_F(FileOperationsTest, ARenameWithoutReplacingKeepsWhatIsAtTheTarget)
{
    writeFile(real("game/game.dat"), "game");
    fs::create_directories(real("empty"));
    writeFile(real("full/mine.txt"), "mine");
    writeFile(real("file"), "mine");
    fs::create_directory_symlink(real("full"), real("link"));
    for (const char* taken : {"empty", "full", "file", "link"}) {
        // The result is an error number and not an exception. The empty folder is the row that
        // matters most: the ordinary POSIX rename replaces an empty folder with a folder without
        // complaint, so it would not do here.
        EXPECT_EQ(renameWithoutReplacing(at("game"), at(taken)), EEXIST) << taken;
        EXPECT_EQ(readFile(real("game/game.dat")), "game") << taken;
    }
    EXPECT_TRUE(fs::is_directory(real("empty")));
    EXPECT_EQ(readFile(real("full/mine.txt")), "mine");
    EXPECT_EQ(readFile(real("file")), "mine");
    EXPECT_TRUE(fs::is_symlink(real("link")));
    // A missing source is reported as ENOENT even though the target is free, and 0 stands for
    // success.
    EXPECT_EQ(renameWithoutReplacing(at("missing"), at("free")), ENOENT);
    EXPECT_EQ(renameWithoutReplacing(at("game"), at("moved")), 0);
    EXPECT_EQ(readFile(real("moved/game.dat")), "game");
    EXPECT_FALSE(fs::exists(real("game")));
}

TEST_F(FileOperationsTest, MoveAcrossFileSystemsCopiesThenRemovesTheSource)
{
    struct stat shared {};
    struct stat here {};
    // A rename works only within one file system, so the copying path is reached only if /dev/shm
    // is a different device from the temporary folder and can be written to. Otherwise the test is
    // skipped, not failed.
    if (::stat("/dev/shm", &shared) != 0 || ::stat(folder.path().c_str(), &here) != 0 || shared.st_dev == here.st_dev ||
        ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second file system is at hand";
    }
    test_support::TemporaryDirectory unused;  // keeps names apart from other tests
    // The random part of the temporary folder's name is borrowed to get a name of its own in the
    // shared /dev/shm.
    const fs::path other = fs::path("/dev/shm") / ("tolvan-move-" + unused.path().filename().string());
    writeFile(other / "tree/file", "payload");
    // The link text is relative, and it has to arrive as "file", neither resolved nor replaced by
    // a copy of the content.
    fs::create_symlink("file", other / "tree/link");
    ::chmod((other / "tree/file").c_str(), 0640);
    writeFile(real("target/old"), "old");

    moveFileOrDirectory(Path((other / "tree").string()), at("target"));
    EXPECT_FALSE(entryExists(other / "tree"));
    EXPECT_EQ(readFile(real("target/file")), "payload");
    // The mode 0640 must survive the copy, which a plain rename would have given for free.
    EXPECT_EQ(modeOf(real("target/file")), 0640u);
    EXPECT_EQ(fs::read_symlink(real("target/link")), "file");
    EXPECT_EQ(namesIn("target"), (std::set<std::string>{"file", "link"}));
    // This folder is not owned by a TemporaryDirectory, so it has to be removed by hand.
    fs::remove_all(other);
}

TEST_F(FileOperationsTest, MoveThatOnlyChangesLetterCaseOnCaseInsensitiveSystems)
{
    writeFile(real("dir/name"), "x");
    // Makes the code act as on a system that ignores case, even if the real file system tells
    // "name" from "NAME".
    CaseSensitivityOverride insensitive(false);
    LogCapture capture;
    moveFileOrDirectory(at("dir/name"), at("dir/NAME"));
    EXPECT_EQ(namesIn("dir"), (std::set<std::string>{"NAME"}));
    // Where case is ignored, old and new name are the same entry, so the move goes through an
    // interim name. The expected text stops at the dash because the rest of that name is not fixed
    // here.
    EXPECT_TRUE(capture.contains("Detected file/directory move on case insensitive platform with the same name. Will "
                                 "first rename the old path to '" +
                                 real("dir/name").string() + "-"));
}

TEST_F(FileOperationsTest, CopyFileReplacesTheTargetAndKeepsLinksAsLinks)
{
    writeFile(real("source"), "content");
    ::chmod(real("source").c_str(), 0640);
    writeFile(real("target"), "old");
    // Content and mode both come from the source: the target ends as 0640, whatever mode it had
    // before.
    copyFile(at("source"), at("target"));
    EXPECT_EQ(readFile(real("target")), "content");
    EXPECT_EQ(modeOf(real("target")), 0640u);
    EXPECT_EQ(readFile(real("source")), "content");

    copyFile(at("source"), at("new/folder/copy"));
    EXPECT_EQ(readFile(real("new/folder/copy")), "content");

    fs::create_symlink("source", real("link"));
    // The link is copied as a link with its text unchanged; the content of "source" is not copied.
    copyFile(at("link"), at("linkCopy"));
    EXPECT_EQ(fs::read_symlink(real("linkCopy")), "source");

    // The same file through a link: nothing happens to either.
    copyFile(at("source"), at("link"));
    EXPECT_TRUE(fs::is_symlink(real("link")));
    EXPECT_EQ(readFile(real("source")), "content");
}

TEST_F(FileOperationsTest, CopyDirectoryReplacesTheTargetExactly)
{
    writeFile(real("source/a"), "a");
    writeFile(real("source/.hidden"), "h");
    writeFile(real("source/sub/b"), "b");
    // An empty folder holds no file that would cause it to be created, so it has to be copied for
    // its own sake.
    fs::create_directory(real("source/emptySub"));
    writeFile(real("target/stale"), "stale");
    writeFile(real("target/sub/b"), "old b");

    // "stale" must vanish, so the copy replaces the folder and does not merge into it. The later
    // listing of the test folder shows that no interim copy is left.
    copyFileOrDirectory(at("source"), at("target"));
    EXPECT_EQ(namesIn("target"), (std::set<std::string>{"a", ".hidden", "sub", "emptySub"}));
    EXPECT_EQ(readFile(real("target/sub/b")), "b");
    EXPECT_EQ(namesIn("source"), (std::set<std::string>{"a", ".hidden", "sub", "emptySub"}));
    EXPECT_EQ(namesIn(""), (std::set<std::string>{"source", "target"}));

    copyFileOrDirectory(at("source"), at("fresh/copy"));
    EXPECT_EQ(readFile(real("fresh/copy/a")), "a");
}

TEST_F(FileOperationsTest, CopyDirectoryLosesNothingWhenSourceAndTargetOverlap)
{
    writeFile(real("dir/inner/file"), "keep");
    fs::create_directory_symlink(real("dir"), real("alias"));

    // Nothing is to be done, and the link must not be replaced by a real folder.
    copyFileOrDirectory(at("dir"), at("alias"));  // the same folder through a link
    EXPECT_TRUE(fs::is_symlink(real("alias")));
    EXPECT_EQ(readFile(real("dir/inner/file")), "keep");

    try {
        // A copy placed inside its own source could meet its own output while it walks the tree.
        // The error names the target, not the source.
        copyFileOrDirectory(at("dir"), at("dir/inner/copy"));
        FAIL() << "a folder was copied into itself";
    } catch (const DirectoryError& error) {
        EXPECT_EQ(error.message(), "Failed performing an operation upon the directory '" +
                                       real("dir/inner/copy").string() +
                                       "'.\nSpecific Reason: The target lies inside the source.");
    }
    // The target holds the source, so replacing it would delete what is about to be copied.
    EXPECT_THROW(copyFileOrDirectory(at("dir/inner"), at("dir")), DirectoryError);
    EXPECT_EQ(readFile(real("dir/inner/file")), "keep");
    // The refused copy must not have created "copy" or anything else inside the source.
    EXPECT_EQ(namesIn("dir/inner"), (std::set<std::string>{"file"}));
}

TEST_F(FileOperationsTest, FailedCopyKeepsTheOldTarget)
{
    writeFile(real("work/source/readable"), "a");
    writeFile(real("work/source/unreadable"), "b");
    ::chmod(real("work/source/unreadable").c_str(), 0000);
    writeFile(real("work/target/old"), "old");
    // Root could read the file of mode 0000 and the copy would succeed, so the tree is handed over
    // and copied without privileges.
    test::giveToUnprivileged(folder.path(), real("work"));
    const Path source = at("work/source");
    const Path target = at("work/target");
    // Gives 0 only if the copy fails with a FileError; a copy that succeeds gives 1 and fails the
    // test.
    EXPECT_EQ(test::runUnprivileged([&] {
                  try {
                      copyFileOrDirectory(source, target);
                      return 1;
                  } catch (const FileError&) {
                      return 0;
                  }
              }),
              0);
    EXPECT_EQ(readFile(real("work/target/old")), "old");
    // The half-made copy has to be gone too: only the two original folders may stand in "work".
    EXPECT_EQ(namesIn("work"), (std::set<std::string>{"source", "target"}));
}

// A new folder in the temporary folder whose whole name is in lower case (the random part of a
// TemporaryDirectory's is not), made exclusively: a name another program has (one of another pid
// namespace, one a killed run left behind with this pid) is never taken for this case's.
fs::path makeLowerCaseTemporaryFolder()
{
    std::random_device source;
    std::uniform_int_distribution<int> letter('a', 'z');
    // Tries new random names until one is free. With 12 letters a clash is very unlikely, so the
    // loop is hardly ever run twice.
    for (;;) {
        std::string name = "tolvan-lowercase-";
        for (int index = 0; index < 12; ++index) {
            name += static_cast<char>(letter(source));
        }
        const fs::path folder = fs::temp_directory_path() / name;
        // mkdir tests and creates in one step and fails if the name exists, so success means that
        // this call made the folder. Looking first and creating afterwards would leave a gap for
        // another program.
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return folder;
        }
        // Only a taken name is worth another try. Any other failure, such as a missing or
        // unwritable parent folder, would come back each time and the loop would never end.
        if (errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), "cannot make " + folder.string());
        }
    }
}

TEST_F(FileOperationsTest, CopyDirectoryOnCaseInsensitiveSystemsLowerCasesNewFolders)
{
    // Lower-casing applies to the whole absolute path, so the test needs a folder spelt in lower case.
    const fs::path base = makeLowerCaseTemporaryFolder();
    // Removes the folder when the test ends, also when an exception leaves it early. It is
    // declared before the override below, so it is destroyed after it.
    struct Cleanup {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{base};
    writeFile(base / "source/Mixed/File.TXT", "x");
    CaseSensitivityOverride insensitive(false);
    // The new folders "New/Target" are created as "new/target", while the names copied from the
    // source, "Mixed/File.TXT", keep their letters.
    copyFileOrDirectory(Path((base / "source").string()), Path((base / "New/Target").string()));
    EXPECT_EQ(readFile(base / "new/target/Mixed/File.TXT"), "x");
    EXPECT_FALSE(entryExists(base / "New"));
}

}  // namespace
}  // namespace tolvan::file_system
