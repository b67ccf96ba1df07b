/*
 * Runs the listing and search functions on real folders, links and a pipe in a temporary folder.
 * The tests build a tree, call a function and compare the paths it delivers as sets, mostly
 * relative to that folder, because directory order is not defined. Several share one standard
 * tree; those on limits, breadth-first search, cycles and pattern positions build their own. One
 * test takes its expected results from the standard library instead of a written list.
 */
#include "file_system/DirectoryListing.h"

#include "file_system/Path.h"
#include "file_system/tests/FileSystemTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tolvan::file_system {
namespace {

namespace fs = std::filesystem;
using test::writeFile;
using Names = std::set<std::string>;

// GoogleTest makes a new fixture object for each test, so every test gets its own `directory` and
// leftovers of one cannot reach another.
class DirectoryListing : public ::testing::Test {
protected:
    Path root() const { return Path(directory.string()); }
    Path at(const std::string& name) const { return Path((directory / name).string()); }

    // Paths relative to the temporary folder; directory order is not defined, so compare sets.
    Names names(const std::vector<Path>& paths) const
    {
        Names result;
        for (const auto& path : paths) {
            // Works on the text alone and resolves no links, so a file reached through "linkdir"
            // keeps that name in the result.
            result.insert(fs::path(path.string()).lexically_relative(directory.path()).string());
        }
        // A set swallows duplicates; comparing the sizes brings them to light.
        EXPECT_EQ(result.size(), paths.size()) << "a path was delivered twice";
        return result;
    }

    // Holds one entry for each case the listings must tell apart: visible and hidden folders,
    // visible and hidden files, an ending in capitals, a link that leads nowhere and a link to a
    // folder.
    void makeListingTree()
    {
        writeFile(directory / "Alpha/inner.txt", "1");
        fs::create_directories(directory / "beta");
        writeFile(directory / ".hidden/secret.txt", "2");
        writeFile(directory / "file.txt", "3");
        writeFile(directory / "Upper.TXT", "4");
        writeFile(directory / ".hiddenfile", "5");
        // "nowhere" is not created, so the link stays broken; no expected set in the tests that
        // use this tree names it.
        fs::create_symlink(directory / "nowhere", directory / "dangling");
        fs::create_directory_symlink(directory / "Alpha", directory / "linkdir");
    }

    test_support::TemporaryDirectory directory;
};

TEST_F(DirectoryListing, ListingsFilterKindsAndHiddenEntries)
{
    makeListingTree();
    // A link to a folder counts as a folder, while the hidden folder is left out.
    EXPECT_EQ(names(listSubDirectories(root())), (Names{"Alpha", "beta", "linkdir"}));
    // The same folders one by one, each with its name and the listed folder to read below.
    std::vector<Path> found;
    forEachSubDirectory(root(), [&](const SubDirectoryEntry& entry) {
        struct stat status {};
        // The name is looked up relative to the open folder, so this also shows that the
        // descriptor is usable during the callback. Flag 0 follows links, which lets "linkdir"
        // pass as well.
        EXPECT_EQ(::fstatat(entry.listedFolder, entry.name, &status, 0), 0) << entry.name;
        EXPECT_TRUE(entry.path.ends_with(std::string("/") + entry.name)) << entry.path;
        found.emplace_back(entry.path);
    });
    // Compares vectors, so both functions must deliver the same order too.
    EXPECT_EQ(found, listSubDirectories(root()));
    EXPECT_EQ(names(listContents(root(), IncludeHidden(false))),
              (Names{"Alpha", "beta", "linkdir", "file.txt", "Upper.TXT"}));
    EXPECT_EQ(names(listContents(root(), IncludeHidden(true))),
              (Names{"Alpha", "beta", "linkdir", "file.txt", "Upper.TXT", ".hidden", ".hiddenfile"}));
    // The recursive listing enters neither hidden folders nor links to folders: "secret.txt" is
    // missing and "inner.txt" comes once, by its real path.
    EXPECT_EQ(names(listFilesRecursively(root())), (Names{"file.txt", "Upper.TXT", "Alpha/inner.txt"}));
}

TEST_F(DirectoryListing, PatternsIgnoreCase)
{
    makeListingTree();
    // An entry needs to match just one of the patterns: "alpha" finds "Alpha" and "B*" finds
    // "beta".
    EXPECT_EQ(names(listSubDirectories(root(), {"alpha", "B*"})), (Names{"Alpha", "beta"}));
    EXPECT_EQ(names(listContents(root(), {"*.txt"}, IncludeHidden(false))), (Names{"file.txt", "Upper.TXT"}));
    EXPECT_EQ(names(listContents(root(), {"?pper.*", "[f]ile.*"}, IncludeHidden(false))),
              (Names{"file.txt", "Upper.TXT"}));
}

TEST_F(DirectoryListing, MissingDirectoryGivesEmptyResults)
{
    const Path missing = at("missing");
    EXPECT_TRUE(listSubDirectories(missing).empty());
    EXPECT_TRUE(listSubDirectories(missing, {"*"}).empty());
    EXPECT_TRUE(listContents(missing, IncludeHidden(true)).empty());
    EXPECT_TRUE(listFilesRecursively(missing).empty());
    // Each policy has to cope with a missing start folder.
    for (const auto policy :
         {FindFilesPolicy::NonRecursive, FindFilesPolicy::Recursive, FindFilesPolicy::BreadthFirst}) {
        EXPECT_TRUE(findFiles(missing, "*", policy, 0).empty());
    }
    EXPECT_FALSE(findFile(missing, "x", true).hasValue());
}

TEST_F(DirectoryListing, FindFilesByPolicy)
{
    makeListingTree();
    // The folder ".hidden" fits the pattern as well, but only files are returned. Hidden files are
    // found without asking for them, unlike with listContents.
    EXPECT_EQ(names(findFiles(root(), ".hidden*", FindFilesPolicy::NonRecursive, 0)), (Names{".hiddenfile"}));
    EXPECT_EQ(names(findFiles(root(), "*.txt", FindFilesPolicy::NonRecursive, 0)), (Names{"file.txt", "Upper.TXT"}));
    // Recursive enters hidden folders and follows links to folders, but walks each real folder
    // once: Alpha's file comes either through Alpha or through the link, whichever comes first.
    auto recursive = names(findFiles(root(), "*.txt", FindFilesPolicy::Recursive, 0));
    // erase returns how many elements it removed, so a sum of 1 demands exactly one of the two
    // paths; both would mean that the folder was walked twice.
    EXPECT_EQ(recursive.erase("Alpha/inner.txt") + recursive.erase("linkdir/inner.txt"), 1U);
    EXPECT_EQ(recursive, (Names{"file.txt", "Upper.TXT", ".hidden/secret.txt"}));
    // With a direct match, breadth-first is the same as non-recursive.
    EXPECT_EQ(names(findFiles(root(), "*.txt", FindFilesPolicy::BreadthFirst, 0)), (Names{"file.txt", "Upper.TXT"}));
}

TEST_F(DirectoryListing, MaximumStopsTheSearch)
{
    for (int i = 0; i < 5; ++i) {
        writeFile(directory / ("m" + std::to_string(i) + ".log"), "x");
    }
    EXPECT_EQ(findFiles(root(), "*.log", FindFilesPolicy::NonRecursive, 2).size(), 2U);
    EXPECT_EQ(findFiles(root(), "*.log", FindFilesPolicy::Recursive, 3).size(), 3U);
    // Here 0 means no limit, not no results.
    EXPECT_EQ(findFiles(root(), "*.log", FindFilesPolicy::NonRecursive, 0).size(), 5U);
}

TEST_F(DirectoryListing, BreadthFirstStopsAtTheFirstMatchingLevelOfEachBranch)
{
    // Does not match, so the top folder is no matching level and the search goes on into "A" and
    // "B".
    writeFile(directory / "top.txt", "no match");
    writeFile(directory / "A/m.log", "1");
    writeFile(directory / "A/deeper/m2.log", "not returned");
    writeFile(directory / "B/x/y/m3.log", "3");
    writeFile(directory / "B/x/y/m4.log", "4");
    writeFile(directory / "B/x/y/z/m5.log", "not returned");
    fs::create_directories(directory / "B/w");
    // "A" matches at once and "A/deeper" is not searched. "B" has its first match in "B/x/y",
    // which gives both of its files, and "z" below it is left alone.
    EXPECT_EQ(names(findFiles(root(), "*.log", FindFilesPolicy::BreadthFirst, 0)),
              (Names{"A/m.log", "B/x/y/m3.log", "B/x/y/m4.log"}));
    // Three files match, so the limit is what cuts the result to 2.
    EXPECT_EQ(findFiles(root(), "*.log", FindFilesPolicy::BreadthFirst, 2).size(), 2U);
}

TEST_F(DirectoryListing, BreadthFirstSkipsLinksToRootAndCycles)
{
    writeFile(directory / "C/sub/match.log", "1");
    // Leads back to its own parent, so a search that followed it without a check would go round in
    // circles.
    fs::create_directory_symlink(directory / "C", directory / "C/loop");
    // Following this one would search the whole file system of the machine.
    fs::create_directory_symlink("/", directory / "rootlink");
    service_library::LogCapture capture(4);
    const auto found = findFiles(root(), "match.log", FindFilesPolicy::BreadthFirst, 0);
    // One path means that "sub" was not reached a second time through "loop".
    EXPECT_EQ(names(found), (Names{"C/sub/match.log"}));
    EXPECT_TRUE(capture.contains("Choosing not follow a symlink because it pointed to root."));
}

TEST_F(DirectoryListing, FindFilesByPatternSortsOneReadingByPattern)
{
    writeFile(directory / "qovgame-1.info", "1");
    writeFile(directory / ".qovgame-2.info", "2");
    writeFile(directory / "QOVGAME-1.ID", "3");
    writeFile(directory / "other.txt", "4");
    writeFile(directory / "nested/qovgame-5.info", "not in this folder");
    fs::create_directories(directory / "qovgame-3.info");
    fs::create_symlink(directory / "other.txt", directory / "qovgame-4.info");
    fs::create_symlink(directory / "nowhere", directory / "qovgame-6.info");
    // Pairs of file name and pattern position, in a set because the order of the matches is not
    // defined.
    std::set<std::pair<std::string, std::size_t>> found;
    // The positions count from 0 in this list: "QOVGAME-1.ID" fits the third pattern regardless of
    // case and gets 2, while the hidden name fits the first and gets 0.
    for (const auto& match : findFilesByPattern(root(), {".qovgame-*.info", "qovgame-*.info", "qovgame-*.id"})) {
        found.emplace(fs::path(match.path.string()).filename().string(), match.pattern);
    }
    // Folders and links that lead to no file are no files; a link to a file is one.
    EXPECT_EQ(found, (std::set<std::pair<std::string, std::size_t>>{
                         {".qovgame-2.info", 0}, {"qovgame-1.info", 1}, {"qovgame-4.info", 1}, {"QOVGAME-1.ID", 2}}));
    EXPECT_TRUE(findFilesByPattern(at("missing"), {"*"}).empty());
}

// The listing tells which files the folder named as regular files themselves, not as links.
TEST_F(DirectoryListing, FindFilesByPatternTellsRegularEntriesFromLinks)
{
    writeFile(directory / "qovgame-1.info", "1");
    fs::create_symlink(directory / "qovgame-1.info", directory / "qovgame-2.info");
    std::set<std::pair<std::string, bool>> found;
    for (const auto& match : findFilesByPattern(root(), {"*.info"})) {
        // Both names lead to the same regular file, so the flag can differ only by how the entry
        // itself is stored.
        found.emplace(fs::path(match.path.string()).filename().string(), match.regularEntry);
    }
    EXPECT_EQ(found, (std::set<std::pair<std::string, bool>>{{"qovgame-1.info", true}, {"qovgame-2.info", false}}));
}

// The files of one folder as the standard library lists them: regular files and links to them.
std::multiset<std::string> directoryListingReference(const fs::path& folder)
{
    std::multiset<std::string> files;
    std::error_code error;
    // With the error code a missing folder or a plain file does not throw; the loop ends before
    // its first turn and the set stays empty.
    for (fs::directory_iterator entries(folder, error); !error && entries != fs::directory_iterator();
         entries.increment(error)) {
        // Kept apart from `error`, so an entry whose kind cannot be read does not end the loop.
        std::error_code kindError;
        // Follows links: a link to a file counts, one to a folder or to nothing does not.
        if (entries->is_regular_file(kindError)) {
            files.insert(entries->path().string());
        }
    }
    return files;
}

TEST_F(DirectoryListing, OneFolderListsWhatTheStandardLibraryLists)
{
    writeFile(directory / "plain.info", "1");
    writeFile(directory / "with space.info", "2");
    writeFile(directory / "d\xc3\xa9j\xc3\xa0.info", "3");
    // The bytes 0xff and 0xfe do not occur in valid UTF-8, so a path rebuilt from a QString would
    // no longer equal the real name.
    writeFile(directory / "raw\xff\xfe.info", "4");
    writeFile(directory / ".hidden.info", "5");
    writeFile(directory / "sub/inner.info", "6");
    fs::create_symlink(directory / "plain.info", directory / "link.info");
    fs::create_symlink(directory / "link.info", directory / "link-to-link.info");
    fs::create_symlink(directory / "nowhere", directory / "dangling.info");
    fs::create_directory_symlink(directory / "sub", directory / "dirlink.info");
    // A pipe is neither file nor folder. The test stops if it cannot be made, since the case would
    // then go unchecked.
    ASSERT_EQ(::mkfifo((directory / "pipe.info").c_str(), 0600), 0);
    // More names than one reading of the folder returns.
    for (int index = 0; index < 600; ++index) {
        // Each name has 126 to 128 characters, so 600 of them come to more than 75,000 bytes.
        writeFile(directory / "many" / (std::string(120, 'n') + std::to_string(index) + ".info"), "");
    }
    // The last two are a missing folder and a regular file in place of a folder; both must give an
    // empty result.
    for (const auto& folder :
         {directory.path(), directory / "many", directory / "sub", directory / "missing", directory / "plain.info"}) {
        const auto expected = directoryListingReference(folder);
        // Multisets, so a file delivered twice makes the comparison fail.
        std::multiset<std::string> found;
        for (const auto& path : findFiles(Path(folder.string()), "*", FindFilesPolicy::NonRecursive, 0)) {
            found.insert(path.string());
        }
        EXPECT_EQ(found, expected) << folder;
        std::multiset<std::string> byPattern;
        // Every file in these folders ends in ".info", so this pattern must find the same files as
        // "*".
        for (const auto& match : findFilesByPattern(Path(folder.string()), {"*.info"})) {
            byPattern.insert(match.path.string());
        }
        EXPECT_EQ(byPattern, expected) << folder;
    }
    // Makes sure the reference did list the large folder; two empty results would also have been
    // equal.
    EXPECT_EQ(directoryListingReference(directory / "many").size(), 600U);
    // A folder named with a trailing separator gives the same files.
    std::multiset<std::string> trailing;
    for (const auto& path : findFiles(Path(directory.string() + "/"), "*", FindFilesPolicy::NonRecursive, 0)) {
        // Compares bare names, so it does not matter how the separator shows up in the delivered
        // paths.
        trailing.insert(fs::path(path.string()).filename().string());
    }
    EXPECT_EQ(trailing,
              (std::multiset<std::string>{"plain.info", "with space.info", "d\xc3\xa9j\xc3\xa0.info",
                                          "raw\xff\xfe.info", ".hidden.info", "link.info", "link-to-link.info"}));
}

TEST_F(DirectoryListing, FindFileReturnsTheFirstMatch)
{
    writeFile(directory / "deep/er/target.json", "1");
    // The file lies two folders down, so without recursion there is nothing to find.
    EXPECT_FALSE(findFile(root(), "target.json", false).hasValue());
    // The first pattern fits no file, so the result has to come from the second, which also
    // differs in case.
    const auto found = findFile(root(), std::vector<std::string>{"none", "TARGET.json"}, true);
    ASSERT_TRUE(found.hasValue());
    EXPECT_EQ(names({*found}), (Names{"deep/er/target.json"}));

    writeFile(directory / "a.cfg", "1");
    writeFile(directory / "b.cfg", "2");
    // Either file may come first, so the expected value is the first result of findFiles and not a
    // fixed name.
    const auto first = findFile(root(), "*.cfg", false);
    ASSERT_TRUE(first.hasValue());
    EXPECT_EQ(*first, findFiles(root(), "*.cfg", FindFilesPolicy::NonRecursive, 0).front());
}

}  // namespace
}  // namespace tolvan::file_system
