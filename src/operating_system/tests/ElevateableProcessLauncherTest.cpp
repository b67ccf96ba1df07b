/*
 * Runs real programs through the elevateable launcher and compares its signals, log and errors
 * with what callers rely on. A shared fixture struct joins the launcher to a signal recorder and
 * to an elevator factory that only counts its calls. The tests cover a failing elevated launch,
 * plain and asynchronous launches, and the Qt type information.
 */
#include "operating_system/ElevateableProcessLauncher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "process_launching/ProcessErrors.h"
#include "process_launching/tests/LaunchTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

namespace tolvan::operating_system {
namespace {

using process_launching::ElevationMode;
using process_launching::LaunchedInfo;
using process_launching::ProcessError;
using process_launching::ProcessLauncher;
using process_launching::StartInfo;

// Member order matters: the recorder takes the launcher by reference, so it is built after it and
// destroyed before it. The factory captures this, so the object must stay where it was built; the
// atomic member already rules out copying.
struct Launch {
    Launch()
        : launcher([this]() -> std::unique_ptr<ProcessElevator> {
              ++factoryCalls;
              return nullptr;
          }),
          recorder(launcher)
    {
    }

    std::atomic<int> factoryCalls{0};
    ElevateableProcessLauncher launcher;
    process_launching::testing_support::SignalRecorder recorder;
    std::vector<LaunchedInfo>& launched = recorder.launched;
    std::vector<StartInfo>& failed = recorder.failed;
};

StartInfo startOf(const std::string& command, ElevationMode mode)
{
    return process_launching::testing_support::startOf(command, process_launching::SuccessRanges::Zero, mode);
}

TEST(ElevateableProcessLauncherTest, AFailedElevatedLaunchIsReportedOnceAndNotRunAgain)
{
    test_support::TemporaryDirectory folder;
    const auto script = folder / "count.sh";
    // Each run appends one line to a file named after the script, so the file's content counts the
    // starts. The temporary stream closes at the end of this statement; Linux refuses to execute a
    // file that is still open for writing.
    std::ofstream(script) << "#!/bin/sh\necho run >> \"$0.runs\"\nexit 1\n";
    ::chmod(script.c_str(), 0755);

    service_library::LogCapture capture;
    Launch launch;
    const StartInfo info = startOf(script.string(), ElevationMode::Elevate);
    try {
        launch.launcher.launchProcess(info);
        ADD_FAILURE() << "no error";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.exitCode(), 1);
    }
    std::ifstream runs(script.string() + ".runs");
    std::string content((std::istreambuf_iterator<char>(runs)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "run\n");  // the same program is not started a second time the same way
    ASSERT_EQ(launch.launched.size(), 1u);
    // The flag is expected to be true although the log says that elevation is not supported: it
    // follows the requested mode.
    EXPECT_TRUE(launch.launched.front().elevated);
    EXPECT_EQ(launch.failed.size(), 1u);
    EXPECT_TRUE(capture.contains(fmt::format("Launching process. {}", info.toString())));
    EXPECT_TRUE(capture.contains("The macOS platform does not support launching elevated processes."));
    EXPECT_EQ(capture.count("Failed to launch the process. "), 1u);
    EXPECT_FALSE(capture.contains("Launching process: "));
    EXPECT_EQ(launch.factoryCalls, 0);
}

TEST(ElevateableProcessLauncherTest, UnelevatedLaunchesBehaveAsThePlainLauncher)
{
    service_library::LogCapture capture;
    Launch launch;
    EXPECT_EQ(launch.launcher.launchProcess(startOf("/bin/true", ElevationMode::DontChange)).exitCode, 0);
    EXPECT_THROW(launch.launcher.launchProcess(startOf("/bin/false", ElevationMode::DontChange)), ProcessError);
    // The failing program counts in both lists: it was launched, and then it failed.
    EXPECT_EQ(launch.launched.size(), 2u);
    EXPECT_EQ(launch.failed.size(), 1u);
    EXPECT_FALSE(capture.contains("Failed to launch the process."));
    EXPECT_EQ(launch.launcher.launchProcess(startOf("/bin/true", ElevationMode::Elevate)).elevated, true);

    launch.launcher.launchProcessAsync(startOf("/bin/true", ElevationMode::DontChange));
    launch.launcher.detach();
    // The four are true, false, the elevated true and the asynchronous true, so the last must have
    // been recorded by the time detach() returns.
    EXPECT_EQ(launch.launched.size(), 4u);
    EXPECT_EQ(launch.factoryCalls, 0);
}

TEST(ElevateableProcessLauncherTest, IsAProcessLauncherForQt)
{
    Launch launch;
    QObject* object = &launch.launcher;
    // The class name comes from the class's own meta-object; without Q_OBJECT in the class, Qt
    // would report the name of the base.
    EXPECT_STREQ(object->metaObject()->className(), "tolvan::operating_system::ElevateableProcessLauncher");
    EXPECT_TRUE(object->inherits("tolvan::process_launching::ProcessLauncher"));
    EXPECT_NE(qobject_cast<ProcessLauncher*>(object), nullptr);
}

}  // namespace
}  // namespace tolvan::operating_system
