#include "service_library/internals/ProcFileSystem.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "process_launching/tests/ChildProcesses.h"
#include "test_support/TemporaryDirectory.h"

namespace tolvan::service_library::internals::proc_file_system {
namespace {

int errorOf(const std::function<void()>& query)
{
    try {
        query();
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    return 0;
}

using process_launching::testing_support::SleepingChild;

TEST(ProcFileSystemTest, ReadsTheFactsOfARunningChild)
{
    test_support::TemporaryDirectory folder;
    SleepingChild child(folder / "sleeper", {"300", "--"});

    EXPECT_EQ(readExecutablePath(child.pid()), child.executable().string());
    EXPECT_EQ(readWorkingFolder(child.pid()), std::filesystem::canonical(std::filesystem::current_path()).string());
    EXPECT_EQ(readCommandLine(child.pid()),
              (std::vector<std::string>{child.executable().string(), "-c",
                                        process_launching::testing_support::sleepingChildScript, "game", "300", "--"}));
    EXPECT_EQ(readEffectiveUserId(child.pid()), ::geteuid());
    const auto status = readStatus(child.pid());
    EXPECT_EQ(status.parent, Pid(::getpid()));
    EXPECT_FALSE(status.isKernelThread());
    EXPECT_FALSE(status.isZombie());
    EXPECT_GT(status.startTime, 0u);
    EXPECT_GE(status.startTime, readStatus(Pid(::getpid())).startTime);

    const auto pids = listProcessIds();
    EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
    EXPECT_NE(std::find(pids.begin(), pids.end(), child.pid()), pids.end());
    EXPECT_NE(std::find(pids.begin(), pids.end(), Pid(::getpid())), pids.end());
}

TEST(ProcFileSystemTest, AProgramReplacedWhileItRunsKeepsItsPath)
{
    test_support::TemporaryDirectory folder;
    SleepingChild replaced(folder / "replaced", {});
    SleepingChild removed(folder / "removed", {});
    std::filesystem::copy_file("/bin/sh", folder / "new");
    std::filesystem::rename(folder / "new", replaced.executable());
    std::filesystem::remove(removed.executable());

    EXPECT_EQ(readExecutablePath(replaced.pid()), replaced.executable().string());
    EXPECT_EQ(readExecutablePath(removed.pid()), removed.executable().string());
}

TEST(ProcFileSystemTest, AnEndedProcessAnswersNoSuchProcess)
{
    test_support::TemporaryDirectory folder;
    SleepingChild child(folder / "sleeper", {"300", "--"});

    child.killAndLeaveZombie();
    EXPECT_TRUE(readStatus(child.pid()).isZombie());
    EXPECT_EQ(errorOf([&] { readExecutablePath(child.pid()); }), ESRCH);

    child.killAndReap();
    EXPECT_EQ(errorOf([&] { readStatus(child.pid()); }), ESRCH);
    EXPECT_EQ(errorOf([&] { readExecutablePath(child.pid()); }), ESRCH);
    EXPECT_EQ(errorOf([&] { readWorkingFolder(child.pid()); }), ESRCH);
    EXPECT_EQ(errorOf([&] { readCommandLine(child.pid()); }), ESRCH);
    EXPECT_EQ(errorOf([&] { readEffectiveUserId(child.pid()); }), ESRCH);
    EXPECT_EQ(errorOf([] { readStatus(Pid(0)); }), ESRCH);
}

TEST(ProcFileSystemTest, ParsesStatusLinesWhoseNameHoldsSpacesAndParentheses)
{
    struct Case {
        std::string text;
        char state;
        Pid::ValueType parent;
        std::uint32_t flags;
        std::uint64_t startTime;
    };
    const std::string tail = " 0 0 0 0 0 0 20 0 1 0 987654 0 0\n";
    const Case cases[] = {
        {"42 (sleep) S 7 42 42 0 -1 4194560 0 0" + tail, 'S', 7, 4194560, 987654},
        {"43 (a b) c) (d) Z 1 43 43 0 -1 2097216 0 0" + tail, 'Z', 1, 2097216, 987654},
    };
    for (const auto& row : cases) {
        const auto status = parseStatusText(row.text);
        EXPECT_EQ(status.state, row.state) << row.text;
        EXPECT_EQ(status.parent, Pid(row.parent)) << row.text;
        EXPECT_EQ(status.flags, row.flags) << row.text;
        EXPECT_EQ(status.startTime, row.startTime) << row.text;
    }
    EXPECT_TRUE(parseStatusText(cases[1].text).isKernelThread());
    EXPECT_TRUE(parseStatusText(cases[1].text).isZombie());
    EXPECT_EQ(errorOf([] { parseStatusText("42 sleep S 1"); }), EINVAL);
    EXPECT_EQ(errorOf([] { parseStatusText("42 (sleep) S 1 2"); }), EINVAL);
}

}  // namespace
}  // namespace tolvan::service_library::internals::proc_file_system
