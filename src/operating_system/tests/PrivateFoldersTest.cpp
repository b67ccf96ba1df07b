/*
 * Builds small folder trees below a private temporary folder and asks privateFolderProblem and
 * replaceableFolderProblem about one path in each. Every row pairs a builder with a text fragment
 * expected from each check, and a single parameterised test runs them all. The first check is
 * expected to judge the last part of the path, the second also the folders and links passed on the
 * way. Giving a link to another user needs the right to change owners, so the suite runs as root.
 */
#include "operating_system/PrivateFolders.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "test_support/TemporaryDirectory.h"

namespace tolvan::operating_system {
namespace {

namespace fs = std::filesystem;

struct FolderRow {
    const char* name;
    // Makes the place below the case's own private folder and returns the path to ask about.
    std::function<fs::path(const fs::path&)> make;
    // A part of what each check says, empty where it finds nothing.
    std::string privateProblem;
    std::string replaceableProblem;
};

class PrivateFoldersTest : public testing::TestWithParam<FolderRow> {};

fs::path folderWithMode(const fs::path& path, fs::perms mode)
{
    fs::create_directories(path);
    // create_directories is subject to the umask, so the mode is set afterwards and exactly: 0777
    // under umask 022 would otherwise come out as 0755. Only the last folder gets it; parents
    // created on the way keep their default mode.
    fs::permissions(path, mode, fs::perm_options::replace);
    return path;
}

// Another local user (the tests run as root, which may give a link away).
constexpr uid_t privateFoldersOtherUser = 1001;

fs::path linkOfAnotherUser(const fs::path& target, const fs::path& link)
{
    fs::create_directory_symlink(target, link);
    // lchown changes the link itself, where chown would follow it and give away the target. A
    // failure is recorded without stopping, as a function that returns a value cannot use the
    // ASSERT macros.
    if (::lchown(link.c_str(), privateFoldersOtherUser, privateFoldersOtherUser) != 0) {
        ADD_FAILURE() << "the link " << link << " cannot be given to user " << privateFoldersOtherUser
                      << ": the test runs as root";
    }
    return link;
}

TEST_P(PrivateFoldersTest, EachCheckNamesWhatLetsAnotherUserIn)
{
    const test_support::TemporaryDirectory temporary;
    const fs::path own = folderWithMode(temporary / "own", fs::perms::owner_all);
    const std::string path = GetParam().make(own).string();
    const auto privateProblem = privateFolderProblem(path);
    const auto replaceableProblem = replaceableFolderProblem(path);
    // Finding an empty fragment succeeds at position 0, so for a row that expects no problem this
    // line passes whatever the check says. The comparison of hasValue below is what catches an
    // unexpected problem there.
    EXPECT_NE(privateProblem.valueOr("").find(GetParam().privateProblem), std::string::npos)
        << privateProblem.valueOr("(none)");
    EXPECT_EQ(privateProblem.hasValue(), !GetParam().privateProblem.empty()) << privateProblem.valueOr("(none)");
    EXPECT_NE(replaceableProblem.valueOr("").find(GetParam().replaceableProblem), std::string::npos)
        << replaceableProblem.valueOr("(none)");
    EXPECT_EQ(replaceableProblem.hasValue(), !GetParam().replaceableProblem.empty())
        << replaceableProblem.valueOr("(none)");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PrivateFoldersTest,
    testing::Values(FolderRow{"APrivateFolder",
                              [](const fs::path& own) { return folderWithMode(own / "a", fs::perms::owner_all); }, "",
                              ""},
                    FolderRow{"AFolderOthersMayEnter",
                              [](const fs::path& own) {
                                  // 0700 plus the others' execute bit 0001 gives the 0701 in the
                                  // expected text. Entering a folder does not allow renaming or
                                  // deleting it, so the second check stays silent.
                                  return folderWithMode(own / "a", fs::perms::owner_all | fs::perms::others_exec);
                              },
                              "can be entered by other users (mode 0701)", ""},
                    FolderRow{"ALink",
                              [](const fs::path& own) {
                                  folderWithMode(own / "a", fs::perms::owner_all);
                                  fs::create_directory_symlink(own / "a", own / "link");
                                  return own / "link";
                              },
                              "is a link to ", ""},
                    FolderRow{"AFile",
                              [](const fs::path& own) {
                                  std::ofstream(own / "file") << "x";
                                  return own / "file";
                              },
                              "is not a folder; it belongs to user ", "file is not a folder"},
                    FolderRow{"AFolderInAFolderOthersMayWriteIn",
                              [](const fs::path& own) {
                                  // 0777 without the sticky bit lets any user rename or delete the
                                  // 0700 folder inside, though not enter it: the first check
                                  // passes and the second names the parent.
                                  folderWithMode(own / "open", fs::perms::all);
                                  return folderWithMode(own / "open" / "a", fs::perms::owner_all);
                              },
                              "", "open is open to others' writes"},
                    FolderRow{"AFolderInAStickyFolder",
                              [](const fs::path& own) {
                                  // With mode 01777 an entry can be renamed or removed only by its
                                  // owner, the folder's owner or root, so a parent writable by all
                                  // is no problem here.
                                  folderWithMode(own / "sticky", fs::perms::all | fs::perms::sticky_bit);
                                  return folderWithMode(own / "sticky" / "a", fs::perms::owner_all);
                              },
                              "", ""},
                    FolderRow{"AFolderThroughALinkInAFolderOthersMayWriteIn",
                              [](const fs::path& own) {
                                  folderWithMode(own / "inner", fs::perms::owner_all);
                                  folderWithMode(own / "open", fs::perms::all);
                                  // The path resolves to own/inner, whose parents up to own are
                                  // private. The second check must still report open, because
                                  // whoever can write there can replace the link and so choose
                                  // where the path leads.
                                  fs::create_directory_symlink(own, own / "open" / "link");
                                  return own / "open" / "link" / "inner";
                              },
                              "", "open is open to others' writes"},
                    FolderRow{"AMissingFolder", [](const fs::path& own) { return own / "missing"; },
                              "No such file or directory", " cannot be inspected: No such file or directory"},
                    // Another user's link in a sticky folder, to a folder of this user's own: the
                    // link is its owner's to turn, wherever it points now.
                    FolderRow{"AnotherUsersLinkInAStickyFolder",
                              [](const fs::path& own) {
                                  folderWithMode(own / "inner", fs::perms::owner_all);
                                  folderWithMode(own / "sticky", fs::perms::all | fs::perms::sticky_bit);
                                  return linkOfAnotherUser(own / "inner", own / "sticky" / "theirs");
                              },
                              "is a link to ", "the link "},
                    FolderRow{"AFolderThroughAnotherUsersLinkInAStickyFolder",
                              [](const fs::path& own) {
                                  folderWithMode(own / "inner", fs::perms::owner_all);
                                  folderWithMode(own / "sticky", fs::perms::all | fs::perms::sticky_bit);
                                  // The path runs through own/sticky/theirs to own and on to
                                  // own/inner. Its last part is a real private folder, so only the
                                  // second check reports the link passed on the way.
                                  return linkOfAnotherUser(own, own / "sticky" / "theirs") / "inner";
                              },
                              "", "sticky/theirs is user "},
                    // This user's own link there is judged by where it leads.
                    FolderRow{"AFolderThroughTheUsersOwnLinkInAStickyFolder",
                              [](const fs::path& own) {
                                  folderWithMode(own / "inner", fs::perms::owner_all);
                                  folderWithMode(own / "sticky", fs::perms::all | fs::perms::sticky_bit);
                                  fs::create_directory_symlink(own, own / "sticky" / "mine");
                                  return own / "sticky" / "mine" / "inner";
                              },
                              "", ""},
                    FolderRow{"AFolderThroughARelativeLinkAndDotDot",
                              [](const fs::path& own) {
                                  folderWithMode(own / "open", fs::perms::all);
                                  folderWithMode(own / "b" / "inner", fs::perms::owner_all);
                                  // A relative target counts from the folder holding the link, so
                                  // up leads to own/open. The system takes ".." from there: up/..
                                  // is own, and the path ends at own/b/inner. Dropping "up/.." as
                                  // text would give own/b/b/inner, which does not exist, and would
                                  // miss open.
                                  fs::create_directory_symlink("../open", own / "b" / "up");
                                  return own / "b" / "up" / ".." / "b" / "inner";
                              },
                              "", "open is open to others' writes"}),
    [](const testing::TestParamInfo<FolderRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvan::operating_system
