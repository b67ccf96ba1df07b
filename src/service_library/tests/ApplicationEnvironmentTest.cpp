/*
 * Checks the folder look-ups of ApplicationEnvironment against fixed environments. A look-up
 * result stays fixed for the life of its process, so these tests set HOME and the XDG variables
 * and call the look-ups inside a forked child, which sends its answer back as text. The parent,
 * whose own environment stays unchanged, makes the assertions on that text. The last test is the
 * exception: it calls look-ups that throw directly in the test process. A new look-up test should
 * likewise set its variables before the first look-up in the child.
 */
#include "service_library/ApplicationEnvironment.h"
#include "service_library/tests/ChildProcess.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>

namespace tolvan::service_library {
namespace {

using testing_support::runInChild;
using testing_support::setEnvironment;

// Every folder, one per line, as a fresh process computes them from the given environment.
std::string foldersWith(const char* home, const char* dataHome, const char* documents)
{
    // The lambda may capture the pointers by reference because the forked child has its own copy
    // of the parent's memory. The variables it sets end with the child and do not reach the next
    // case.
    return runInChild([&] {
        setEnvironment("HOME", home);
        setEnvironment("XDG_DATA_HOME", dataHome);
        setEnvironment("XDG_DOCUMENTS_DIR", documents);
        std::string text;
        // The order of these sixteen look-ups is the order of the lines in each case's expected
        // text, so adding or moving one means changing every FoldersCase in the same way.
        for (const auto& path : {
                 ApplicationEnvironment::GetQovSupportRootPath(),
                 ApplicationEnvironment::GetApplicationSupportRootPath(),
                 ApplicationEnvironment::GetGlobalSupportPackagePath(),
                 ApplicationEnvironment::GetLogsPath(),
                 ApplicationEnvironment::GetWebcachePath(),
                 ApplicationEnvironment::GetIconCachePath(),
                 ApplicationEnvironment::GetCrashDumpPath(),
                 ApplicationEnvironment::GetRedistributablePackagePath(),
                 ApplicationEnvironment::GetGlobalRedistributablePackagePath(),
                 ApplicationEnvironment::GetQovSupportUserRootPath(),
                 ApplicationEnvironment::GetApplicationSupportUserRootPath(),
                 ApplicationEnvironment::GetUserDataRootPath(),
                 ApplicationEnvironment::appDataLocal(),
                 ApplicationEnvironment::homePath(),
                 ApplicationEnvironment::documentsPath(),
                 ApplicationEnvironment::libraryAppSupportPath(),
             }) {
            text += path + "\n";
        }
        return text;
    });
}

// One environment and the folders that follow from it. A null pointer removes the variable, while
// an empty string sets it to nothing; the cases need both, since they are different inputs that
// lead to the same default.
struct FoldersCase {
    const char* name;
    const char* home;
    const char* dataHome;
    const char* documents;
    // One path per line in the order of foldersWith, with a newline after the last one too.
    std::string expected;
};

// GoogleTest finds this overload through the argument's namespace and uses it to name the row in
// its messages, instead of dumping the bytes of the struct.
void PrintTo(const FoldersCase& row, std::ostream* out)
{
    *out << row.name;
}

class ApplicationEnvironmentFolders : public ::testing::TestWithParam<FoldersCase> {};

TEST_P(ApplicationEnvironmentFolders, FollowTheEnvironment)
{
    // The comparison covers the whole text at once, so a thrown exception also fails here:
    // runInChild then returns "<exception: ...>" in place of the paths.
    const auto& row = GetParam();
    EXPECT_EQ(foldersWith(row.home, row.dataHome, row.documents), row.expected);
}

// The second case shows how trailing slashes are dropped: "/data/bob//" gives "/data/bob", and the
// product folder becomes "/data/bob/Qovcorp" with a single slash. In the third, the relative
// "docs" is ignored, so the documents folder falls back to "/home/cy/Documents". The case name
// becomes part of the test name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ApplicationEnvironmentFolders,
                         ::testing::Values(FoldersCase{"HomeOnly", "/home/ann", nullptr, nullptr,
                                                       "/home/ann/.local/share/Qovcorp\n"
                                                       "/home/ann/.local/share/Qovcorp/Tolvan/Shared\n"
                                                       "/home/ann/.local/share/Qovcorp/Tolvan/Shared\n"
                                                       "/home/ann/.local/share/Qovcorp/Tolvan/Shared/Logs\n"
                                                       "/home/ann/.local/share/Qovcorp/Tolvan/Shared/WebCache\n"
                                                       "/home/ann/.local/share/Qovcorp/Tolvan/Shared/IconsCache\n"
                                                       "/home/ann/.local/share/Qovcorp/Tolvan/Shared/CrashDumps\n"
                                                       "/home/ann/.local/share/Qovcorp/Tolvan/Shared/redists\n"
                                                       "/home/ann/.local/share/Qovcorp/Tolvan/Shared/redists\n"
                                                       "/home/ann/.local/share/Qovcorp\n"
                                                       "/home/ann/.local/share/Qovcorp/Tolvan\n"
                                                       "/home/ann/Documents/QOV Tolvan\n"
                                                       "/home/ann/.local/share\n"
                                                       "/home/ann\n"
                                                       "/home/ann/Documents\n"
                                                       "/home/ann/.local/share\n"},
                                           FoldersCase{"XdgFoldersAndTrailingSlashes", "/home/bob/", "/data/bob//",
                                                       "/docs/bob/",
                                                       "/data/bob/Qovcorp\n"
                                                       "/data/bob/Qovcorp/Tolvan/Shared\n"
                                                       "/data/bob/Qovcorp/Tolvan/Shared\n"
                                                       "/data/bob/Qovcorp/Tolvan/Shared/Logs\n"
                                                       "/data/bob/Qovcorp/Tolvan/Shared/WebCache\n"
                                                       "/data/bob/Qovcorp/Tolvan/Shared/IconsCache\n"
                                                       "/data/bob/Qovcorp/Tolvan/Shared/CrashDumps\n"
                                                       "/data/bob/Qovcorp/Tolvan/Shared/redists\n"
                                                       "/data/bob/Qovcorp/Tolvan/Shared/redists\n"
                                                       "/data/bob/Qovcorp\n"
                                                       "/data/bob/Qovcorp/Tolvan\n"
                                                       "/docs/bob/QOV Tolvan\n"
                                                       "/data/bob\n"
                                                       "/home/bob\n"
                                                       "/docs/bob\n"
                                                       "/data/bob\n"},
                                           // Empty and relative XDG folders count as unset.
                                           FoldersCase{"EmptyAndRelativeXdgFolders", "/home/cy", "", "docs",
                                                       "/home/cy/.local/share/Qovcorp\n"
                                                       "/home/cy/.local/share/Qovcorp/Tolvan/Shared\n"
                                                       "/home/cy/.local/share/Qovcorp/Tolvan/Shared\n"
                                                       "/home/cy/.local/share/Qovcorp/Tolvan/Shared/Logs\n"
                                                       "/home/cy/.local/share/Qovcorp/Tolvan/Shared/WebCache\n"
                                                       "/home/cy/.local/share/Qovcorp/Tolvan/Shared/IconsCache\n"
                                                       "/home/cy/.local/share/Qovcorp/Tolvan/Shared/CrashDumps\n"
                                                       "/home/cy/.local/share/Qovcorp/Tolvan/Shared/redists\n"
                                                       "/home/cy/.local/share/Qovcorp/Tolvan/Shared/redists\n"
                                                       "/home/cy/.local/share/Qovcorp\n"
                                                       "/home/cy/.local/share/Qovcorp/Tolvan\n"
                                                       "/home/cy/Documents/QOV Tolvan\n"
                                                       "/home/cy/.local/share\n"
                                                       "/home/cy\n"
                                                       "/home/cy/Documents\n"
                                                       "/home/cy/.local/share\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApplicationEnvironmentTest, EnvironmentIsReadOncePerProcess)
{
    // The first look-up settles the home folder for later ones as well: homePath() is first asked
    // after HOME has changed to "/home/second", yet it still answers "/home/first".
    const auto result = runInChild([] {
        setEnvironment("HOME", "/home/first");
        setEnvironment("XDG_DATA_HOME", nullptr);
        const auto before = ApplicationEnvironment::GetLogsPath();
        setEnvironment("HOME", "/home/second");
        return before + "|" + ApplicationEnvironment::GetLogsPath() + "|" + ApplicationEnvironment::homePath();
    });
    EXPECT_EQ(result, "/home/first/.local/share/Qovcorp/Tolvan/Shared/Logs|"
                      "/home/first/.local/share/Qovcorp/Tolvan/Shared/Logs|/home/first");
}

TEST(ApplicationEnvironmentTest, WithoutHomeTheUsersEntryIsUsed)
{
    // The real home folder differs between machines, so only its form is checked: absolute and on
    // one line. An exception in the child would give a text starting with '<' and fail the check
    // for '/'.
    const auto result = runInChild([] {
        setEnvironment("HOME", nullptr);
        return ApplicationEnvironment::homePath();
    });
    // This has to be an ASSERT, because front() on an empty string is undefined behaviour.
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result.front(), '/');
    EXPECT_EQ(result.find('\n'), std::string::npos);
}

TEST(ApplicationEnvironmentTest, NothingIsCreatedOnDisk)
{
    // The directory belongs to the parent and outlives the child, so it can still be inspected
    // after the child has ended.
    test_support::TemporaryDirectory home;
    const auto homeText = home.string();
    const auto result = runInChild([&] {
        setEnvironment("HOME", homeText.c_str());
        // With both XDG variables removed, the folders asked for below fall under the temporary
        // home, where a created one would be noticed.
        setEnvironment("XDG_DATA_HOME", nullptr);
        setEnvironment("XDG_DOCUMENTS_DIR", nullptr);
        ApplicationEnvironment::GetLogsPath();
        ApplicationEnvironment::GetUserDataRootPath();
        ApplicationEnvironment::GetApplicationSupportUserRootPath();
        return std::string("done");
    });
    // The word proves that the child got through all three look-ups; without this check, a child
    // that failed early would leave the directory empty and seem to pass.
    EXPECT_EQ(result, "done");
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST(ApplicationEnvironmentTest, ExecutableFolders)
{
    // The child is forked without an exec, so it runs the same executable as the parent and both
    // see the same /proc/self/exe. For a program in "/x/bin" the expected resource folder is
    // "/x/share/tolvan", beside the program's folder. The expected text also fixes the name of the
    // test executable.
    const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    const auto result = runInChild([] {
        return ApplicationEnvironment::GetExecutablePath() + "\n" +
               ApplicationEnvironment::GetExecutableDirectoryPath() + "\n" +
               ApplicationEnvironment::GetResourceDirectoryPath();
    });
    EXPECT_EQ(result, (folder / "tolvan_service_library_tests").string() + "\n" + folder.string() + "\n" +
                          (folder.parent_path() / "share/tolvan").string());
}

TEST(ApplicationEnvironmentTest, LookUpsThisPlatformLacksThrow)
{
    // The inner handler checks the message and then rethrows, so that EXPECT_THROW can still check
    // the type. Without the rethrow the outer check would see no exception and fail.
    EXPECT_THROW(
        {
            try {
                ApplicationEnvironment::gamesPath();
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "The games directory path look-up is not supported on this platform.");
                throw;
            }
        },
        std::logic_error);
    EXPECT_THROW(ApplicationEnvironment::appDataRoaming(), std::logic_error);
    EXPECT_THROW(ApplicationEnvironment::appDataLocalLow(), std::logic_error);
}

}  // namespace
}  // namespace tolvan::service_library
