#include "operating_system/PrivateFolders.h"

#include <gtest/gtest.h>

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
    fs::permissions(path, mode, fs::perm_options::replace);
    return path;
}

TEST_P(PrivateFoldersTest, EachCheckNamesWhatLetsAnotherUserIn)
{
    const test_support::TemporaryDirectory temporary;
    const fs::path own = folderWithMode(temporary / "own", fs::perms::owner_all);
    const std::string path = GetParam().make(own).string();
    const auto privateProblem = privateFolderProblem(path);
    const auto replaceableProblem = replaceableFolderProblem(path);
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
                                  folderWithMode(own / "open", fs::perms::all);
                                  return folderWithMode(own / "open" / "a", fs::perms::owner_all);
                              },
                              "", "open is open to others' writes"},
                    FolderRow{"AFolderInAStickyFolder",
                              [](const fs::path& own) {
                                  folderWithMode(own / "sticky", fs::perms::all | fs::perms::sticky_bit);
                                  return folderWithMode(own / "sticky" / "a", fs::perms::owner_all);
                              },
                              "", ""},
                    FolderRow{"AFolderThroughALinkInAFolderOthersMayWriteIn",
                              [](const fs::path& own) {
                                  folderWithMode(own / "inner", fs::perms::owner_all);
                                  folderWithMode(own / "open", fs::perms::all);
                                  fs::create_directory_symlink(own, own / "open" / "link");
                                  return own / "open" / "link" / "inner";
                              },
                              "", "open is open to others' writes"},
                    FolderRow{"AMissingFolder", [](const fs::path& own) { return own / "missing"; },
                              "No such file or directory", " cannot be resolved: No such file or directory"}),
    [](const testing::TestParamInfo<FolderRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvan::operating_system
