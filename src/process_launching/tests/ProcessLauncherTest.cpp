/*
 * Drives ProcessLauncher through launches of real programs and checks the places where an outcome
 * shows: the returned LaunchedInfo or the thrown ProcessError, the signals gathered by a
 * SignalRecorder, and the log. A launch that waits takes the child's exit code and judges it
 * against the success ranges; one that does not wait leaves the child to ChildExitCollector. An
 * asynchronous launch runs on a thread of its own, so detach has to come before its final signals
 * are read. The launcher must be idle after success and failure alike, and some tests launch again
 * with the same one to prove it.
 */
#include "process_launching/ProcessLauncher.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "process_launching/ProcessErrors.h"
#include "process_launching/ProcessInformation.h"
#include "process_launching/internals/BundleExecutable.h"
#include "process_launching/internals/ChildExitCollector.h"
#include "process_launching/internals/ProcessLauncherImpl.h"
#include "process_launching/tests/ChildProcesses.h"
#include "process_launching/tests/LaunchTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

namespace tolvan::process_launching {
namespace {

using testing_support::writeScript;

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty text, so a program that wrote nothing shows
    // up as a failed comparison and not as an exception.
    std::ifstream stream(path);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

using testing_support::SignalRecorder;
using testing_support::startOf;

TEST(ProcessLauncherTest, JudgesExitCodesAgainstTheSuccessRanges)
{
    test_support::TemporaryDirectory folder;
    writeScript(folder / "exit4.sh", "exit 4\n");
    writeScript(folder / "exit255.sh", "exit 255\n");
    const std::string exit4 = (folder / "exit4.sh").string();
    const std::string exit255 = (folder / "exit255.sh").string();
    const auto all = SuccessRanges::LessThanZero | SuccessRanges::Zero | SuccessRanges::GreaterThanZero;

    struct Case {
        std::string command;
        SuccessRanges ranges;
        std::int32_t exitCode;
        bool success;
    };
    // The exit status 255 is reported as -1 (255 - 256), which is how a program here gets into the
    // range below zero; 4 stays 4. With the range None even 0 is a failure.
    const Case cases[] = {
        {"/bin/true", SuccessRanges::Zero, 0, true},
        {"/bin/false", SuccessRanges::Zero, 1, false},
        {"/bin/false", SuccessRanges::GreaterThanZero, 1, true},
        {"/bin/true", SuccessRanges::GreaterThanZero, 0, false},
        {exit4, SuccessRanges::Zero | SuccessRanges::GreaterThanZero, 4, true},
        {exit4, all, 4, true},
        {exit4, SuccessRanges::None, 4, false},
        {"/bin/true", SuccessRanges::None, 0, false},
        {exit255, SuccessRanges::LessThanZero, -1, true},
        {exit255, SuccessRanges::GreaterThanZero, -1, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.command + " " + fmt::format("{}", row.ranges));
        // Capture, launcher and recorder are new for each row, so the counts of signals below
        // belong to a single launch.
        service_library::LogCapture capture;
        ProcessLauncher launcher;
        SignalRecorder recorder(launcher);
        const StartInfo info = startOf(row.command, row.ranges);
        // The two outcomes exclude each other. Success raises the terminated signal with the same
        // pid and code as the report; a code outside the ranges throws and raises the failed
        // signal with the start description. The launched signal comes in both cases, as the
        // program did run.
        if (row.success) {
            const LaunchedInfo report = launcher.launchProcess(info);
            EXPECT_EQ(report.exitCode, row.exitCode);
            EXPECT_FALSE(report.elevated);
            ASSERT_EQ(recorder.terminated.size(), 1u);
            EXPECT_EQ(recorder.terminated.front().exitCode, row.exitCode);
            EXPECT_EQ(recorder.terminated.front().pid, report.pid);
            EXPECT_TRUE(recorder.failed.empty());
            EXPECT_TRUE(capture.contains(
                fmt::format("Process finished successfully with exit code {}. {}", row.exitCode, info.toString())));
        } else {
            try {
                launcher.launchProcess(info);
                ADD_FAILURE() << "no error";
            } catch (const ProcessError& error) {
                // A launch that throws returns no report, so the pid for the expected message can
                // only come from the launched signal. The assertion must stop the test here if
                // there is none, before front() is used below.
                ASSERT_EQ(recorder.launched.size(), 1u);
                EXPECT_EQ(error.exitCode(), row.exitCode);
                EXPECT_EQ(
                    error.message(),
                    fmt::format("Failed performing an operation upon the process ID {}. Which gave the exit code "
                                "{}.\nSpecific Reason: The execution of '{}' exited with a failure code. The exit "
                                "code was expected to be {}.",
                                recorder.launched.front().pid, row.exitCode, row.command, row.ranges));
            }
            EXPECT_TRUE(recorder.terminated.empty());
            ASSERT_EQ(recorder.failed.size(), 1u);
            EXPECT_EQ(recorder.failed.front().command, row.command);
        }
        EXPECT_EQ(recorder.launched.size(), 1u);
        EXPECT_TRUE(capture.contains(fmt::format("Launching process: {}.", info.toString())));
        // The pid must be forgotten after either outcome: once the child is reaped the kernel may
        // give the number to another process, and a later killProcess must not hit that one.
        EXPECT_EQ(static_cast<internals::ProcessLauncherImpl*>(launcher.implementation())->pidForTesting(), Pid());
    }
}

TEST(ProcessLauncherTest, ArgumentsReachTheProgramLiterallyAndAreMaskedInTheLog)
{
    test_support::TemporaryDirectory folder;
    writeScript(folder / "record.sh", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> recorded; done\n");
    service_library::LogCapture capture;
    ProcessLauncher launcher;
    StartInfo info = startOf((folder / "record.sh").string());
    // The script writes to a relative path, and a touch run by a shell would do the same. Starting
    // in the temporary folder brings both to where the checks below look.
    info.initialDirectory = folder.string();
    // The true on the third argument asks for masking in the log only: the program receives
    // abcdefghij whole, while the log shows ab...ij.
    info.arguments = {ProcessArgument("$(touch X)"), ProcessArgument("`touch Y`; touch Z"),
                      ProcessArgument("abcdefghij", true)};
    launcher.launchProcess(info);

    EXPECT_EQ(readFile(folder / "recorded"), "$(touch X)\n`touch Y`; touch Z\nabcdefghij\n");
    for (const char* name : {"X", "Y", "Z"}) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    }
    const std::string shown = "Arguments: { $(touch X) `touch Y`; touch Z ab...ij }";
    EXPECT_EQ(capture.count(shown), 2u);  // the launch line and the success line
    EXPECT_FALSE(capture.contains("abcdefghij"));
}

TEST(ProcessLauncherTest, ALaunchThatDoesNotWaitLeavesNoZombie)
{
    test_support::TemporaryDirectory folder;
    writeScript(folder / "exit3.sh", "exit 3\n");
    service_library::LogCapture capture;
    ProcessLauncher launcher;
    SignalRecorder recorder(launcher);
    StartInfo info = startOf((folder / "exit3.sh").string());
    info.waitForTermination = false;

    const LaunchedInfo report = launcher.launchProcess(info);
    // The launch returns before the program's end is known, so this 0 says nothing about it; the
    // real status is 3 and appears only in the log.
    EXPECT_EQ(report.exitCode, 0);
    ASSERT_EQ(recorder.launched.size(), 1u);
    // The log line and the waitpid result below depend on the child having been reaped, which
    // happens at some time after the launch returned.
    ASSERT_TRUE(internals::ChildExitCollector::awaitCollectionForTesting(report.pid, std::chrono::minutes(1)));
    // The terminated signal belongs to launches that wait. Here it is not raised even though the
    // child has ended by now.
    EXPECT_TRUE(recorder.terminated.empty());
    EXPECT_TRUE(capture.contains(
        fmt::format("Received exit signal from child process ID '{}' with exit status 3.", report.pid)));
    // A zombie would be returned by its pid; -1 shows that no such child is left to wait for.
    EXPECT_EQ(::waitpid(report.pid.value(), nullptr, WNOHANG), -1);
}

TEST(ProcessLauncherTest, ElevationIsReportedButDoesNotExist)
{
    struct Case {
        ElevationMode mode;
        bool elevated;
        bool warned;
    };
    // The reported elevation follows the mode that was asked for, not the rights the child got.
    // Only Elevate sets it and logs the warning, and the program is launched all the same.
    const Case cases[] = {{ElevationMode::Elevate, true, true},
                          {ElevationMode::ElevateAllowSystemImpersonation, false, false},
                          {ElevationMode::DontChange, false, false}};
    for (const auto& row : cases) {
        service_library::LogCapture capture;
        ProcessLauncher launcher;
        StartInfo info = startOf("/bin/true");
        info.elevationMode = row.mode;
        EXPECT_EQ(launcher.launchProcess(info).elevated, row.elevated) << row.mode;
        EXPECT_EQ(capture.contains("The macOS platform does not support launching elevated processes."), row.warned)
            << row.mode;
    }
}

TEST(ProcessLauncherTest, StartFailuresLeaveTheLauncherIdle)
{
    test_support::TemporaryDirectory folder;
    ProcessLauncher launcher;
    SignalRecorder recorder(launcher);
    try {
        launcher.launchProcess(startOf((folder / "missing").string()));
        ADD_FAILURE() << "started";
    } catch (const ProcessError& error) {
        EXPECT_TRUE(error.message().starts_with("Launching user process failed: ")) << error.message();
        EXPECT_FALSE(error.hasExitCode());
    }
    // No process came into being, so there is no launched signal and no exit code. The failed
    // signal is still raised, so a listener that sees only signals learns of the failure.
    EXPECT_TRUE(recorder.launched.empty());
    EXPECT_EQ(recorder.failed.size(), 1u);
    // Idle again: the next launch works.
    EXPECT_EQ(launcher.launchProcess(startOf("/bin/true")).exitCode, 0);
}

TEST(ProcessLauncherTest, KillingAnIdleLauncherOnlyLogs)
{
    service_library::LogCapture capture;
    ProcessLauncher launcher;
    // An idle launcher holds the pid 0, and kill would take 0 as the caller's whole process group,
    // this test program included. The call must therefore end at the log line.
    launcher.killProcess();
    EXPECT_TRUE(capture.contains("Did not kill process PID, 0, as it's not running."));
}

TEST(ProcessLauncherTest, AnAsynchronousLaunchCanBeKilledFromAnotherThread)
{
    test_support::TemporaryDirectory folder;
    std::filesystem::copy_file("/bin/sleep", folder / "sleeper");
    service_library::LogCapture capture;
    ProcessLauncher launcher;
    SignalRecorder recorder(launcher);
    StartInfo info = startOf((folder / "sleeper").string());
    info.arguments = {ProcessArgument("600")};

    launcher.launchProcessAsync(info);
    // Until the launch thread has started the child there is no pid to kill. Calling killProcess
    // too early would find nothing to end, and the child would sleep its full 600 seconds.
    ASSERT_TRUE(recorder.awaitLaunch());
    const Pid pid = recorder.launched.front().pid;
    EXPECT_TRUE(isProcessRunning(pid));
    launcher.killProcess();
    // Comes after the kill and before the checks: when it returns, the launch thread has reaped
    // the child and raised its signals. Without it, recorder.failed could be read while that
    // thread still writes to it.
    launcher.detach();

    EXPECT_FALSE(isProcessRunning(pid));
    ASSERT_EQ(recorder.failed.size(), 1u);
    EXPECT_EQ(recorder.failed.front().command, info.command);  // the description stays intact
    EXPECT_EQ(recorder.failed.front().arguments, info.arguments);
    EXPECT_TRUE(capture.contains(fmt::format("Process PID {} terminated due to signal: 9", pid)));
    // An exception on the launch thread has no caller to catch it, so the error is told through
    // the log and the failed signal instead.
    EXPECT_TRUE(capture.contains("Error inside process launcher thread. "));

    // The launcher is idle and can launch again on a new thread.
    launcher.launchProcessAsync(startOf("/bin/true"));
    launcher.detach();
    EXPECT_EQ(recorder.terminated.size(), 1u);
}

TEST(ProcessLauncherTest, ApplicationBundlesStartThroughTheirExecutable)
{
    test_support::TemporaryDirectory folder;
    const auto plain = folder / "Plain.app";
    writeScript(plain / "Contents/MacOS/Plain", "echo plain > \"$1\"\n");
    const auto declared = folder / "Declared.app";
    writeScript(declared / "Contents/MacOS/Real", "echo real > \"$1\"\n");
    std::ofstream(declared / "Contents/Info.plist")
        << "<plist><dict><key>CFBundleExecutable</key><string>Real</string></dict></plist>";
    // The declared name climbs out of Contents/MacOS by its ../ parts. It must not be followed;
    // the bundle's own name is used in its place.
    const auto escaping = folder / "Escaping.app";
    writeScript(escaping / "Contents/MacOS/Escaping", "exit 0\n");
    std::ofstream(escaping / "Contents/Info.plist")
        << "<plist><dict><key>CFBundleExecutable</key><string>../../../x</string></dict></plist>";
    writeScript(folder / "Companion", "echo companion > \"$1\"\n");
    std::filesystem::create_directories(folder / "Empty.app");

    using internals::bundleExecutable;
    // The name declared in Info.plist wins, as Real does for Declared.app; without one, the
    // bundle's name less .app is looked up in Contents/MacOS. A slash at the end of the bundle's
    // path changes nothing.
    EXPECT_EQ(bundleExecutable(plain.string()).value(), (plain / "Contents/MacOS/Plain").string());
    EXPECT_EQ(bundleExecutable(plain.string() + "/").value(), (plain / "Contents/MacOS/Plain").string());
    EXPECT_EQ(bundleExecutable(declared.string()).value(), (declared / "Contents/MacOS/Real").string());
    EXPECT_EQ(bundleExecutable(escaping.string()).value(), (escaping / "Contents/MacOS/Escaping").string());
    // No Companion.app exists on disk: the program of the same name beside it is enough for the
    // path to resolve.
    EXPECT_EQ(bundleExecutable((folder / "Companion.app").string()).value(), (folder / "Companion").string());
    // Empty.app has neither an executable inside nor a program named Empty beside it, so there is
    // no result. The next two paths do not end in .app and are not treated as bundles, even though
    // Companion can be run.
    EXPECT_FALSE(bundleExecutable((folder / "Empty.app").string()).hasValue());
    EXPECT_FALSE(bundleExecutable((folder / "Companion").string()).hasValue());
    EXPECT_FALSE(bundleExecutable("/bin/true").hasValue());

    ProcessLauncher launcher;
    for (const auto& [command, expected] :
         {std::pair{plain.string(), "plain\n"}, std::pair{declared.string(), "real\n"},
          std::pair{(folder / "Companion.app").string(), "companion\n"}}) {
        StartInfo info = startOf(command);
        // Each script gets the output path as its first argument and overwrites that file. As the
        // launch waits for the script's end, each round reads the text of its own program.
        info.arguments = {ProcessArgument((folder / "out").string())};
        launcher.launchProcess(info);
        EXPECT_EQ(readFile(folder / "out"), expected) << command;
    }
}

}  // namespace
}  // namespace tolvan::process_launching
