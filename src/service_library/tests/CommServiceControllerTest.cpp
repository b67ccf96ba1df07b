/*
 * Tests how CommServiceController handles its marker file, recognises a running service and starts
 * or stops its program, and how synchroniseStop waits. The controller tests run in a forked child:
 * useHome first redirects the data folder, then the controller acts while LogCapture records its
 * messages, and the child returns a text report. The parent skips the test if the folders were
 * already fixed, and otherwise compares the report. Running services are real processes, mostly
 * copies of /bin/sleep under chosen names, and each has to be killed and reaped by its test. The
 * synchroniseStop tests need no process: they use a controller with scripted answers in the test
 * process itself.
 */
#include "service_library/CommServiceController.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "service_library/ApplicationEnvironment.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"
#include "test_support/BuiltPaths.h"
#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

// startCopyOfSleep passes this on, so its processes inherit the HOME and XDG_DATA_HOME that
// useHome has set and count as serving the same data folder.
extern char** environ;  // NOLINT

namespace tolvan::service_library {
namespace {

using testing_support::runInChild;

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave only the helper, and the test would go on. The text compared is the one
// runInChild builds from the exception that useHome throws. Use it before the first check of the
// result.
#define SKIP_WHEN_FOLDERS_WERE_READ(result)                                                                            \
    if ((result) == std::string("<exception: ") + environmentAlreadyRead + ">") {                                      \
        GTEST_SKIP() << "standard folders already read";                                                               \
    }

constexpr const char* environmentAlreadyRead = "<folders already read>";

// Points the machine-wide product folder into `home`; call in a forked child. The folders are read
// once per process: when an earlier test of this process has read them, the test is skipped
// rather than touching the real home folder.
std::filesystem::path useHome(const std::filesystem::path& home, bool createProductFolder = true)
{
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // This look-up is what fixes the folders for the child. If the test process had read them
    // before the fork, the child has inherited those values, the new variables have no effect and
    // the comparison below fails.
    const std::filesystem::path productFolder = ApplicationEnvironment::GetApplicationSupportRootPath();
    if (productFolder != home / "data/Qovcorp/Tolvan/Shared") {
        throw std::runtime_error(environmentAlreadyRead);
    }
    // Passing false leaves the product folder missing, which is how a test makes the creation of
    // the marker fail.
    if (createProductFolder) {
        std::filesystem::create_directories(productFolder);
    }
    return productFolder;
}

// Reduces the records to their bare messages, one per line, so that they can be compared with
// fixed text. Everything up to and including the first "]: " is cut, which is why 3 is added to
// its position; a record without that separator is kept whole.
std::string joinLines(const LogCapture& capture)
{
    std::string text;
    for (const auto& record : capture.records()) {
        const auto prefixEnd = record.text.find("]: ");
        text += (prefixEnd == std::string::npos ? record.text : record.text.substr(prefixEnd + 3)) + "\n";
    }
    return text;
}

TEST(CommServiceControllerTest, StartCreatesOrRefreshesTheMarkerAndStopRemovesIt)
{
    test_support::TemporaryDirectory home;
    // The controller is given an existing but empty program folder. This separates the two halves
    // of a start: the marker is written although startAsync() answers false for want of a program.
    const std::string result = runInChild([&] {
        const auto productFolder = useHome(home.path());
        const std::string marker = (productFolder / "TolvanCommunication.txt").string();
        const auto programFolder = home.path() / "no-program";
        std::filesystem::create_directories(programFolder);
        // It is built after useHome, so that its marker path lies in the temporary home and not in
        // the user's real one.
        CommServiceController controller(programFolder.string());
        LogCapture capture;
        std::string report = controller.markerPath() == marker ? "path ok\n" : "path " + controller.markerPath() + "\n";

        report += fmt::format("first {}\n", controller.startAsync());
        struct stat info {};
        ::stat(marker.c_str(), &info);
        // The mask drops the file type from st_mode and keeps the permission bits, so a regular
        // file with mode 0100644 is reported as 644.
        report += fmt::format("mode {:o} size {}\n", info.st_mode & 07777, info.st_size);
        // Access and modification time are set back to 1000 seconds after the epoch. A refresh by
        // the next start then shows as a much later time, without waiting for the clock to move
        // on.
        const timespec old[2] = {{1000, 0}, {1000, 0}};
        ::utimensat(AT_FDCWD, marker.c_str(), old, 0);
        report += fmt::format("second {}\n", controller.startAsync());
        ::stat(marker.c_str(), &info);
        report += fmt::format("refreshed {}\n", info.st_mtim.tv_sec > 1000);
        controller.stopAsync();
        report += fmt::format("removed {}\n", !std::filesystem::exists(marker));
        // The marker is already gone here. Stopping again must be harmless, and it still logs its
        // request, so that line is expected twice.
        controller.stopAsync();
        return report + joinLines(capture);
    });
    SKIP_WHEN_FOLDERS_WERE_READ(result);
    // Each start logs this line, whether it creates the marker or refreshes it, so it appears
    // twice in the expected text.
    const std::string markerLine = "Requesting service to start - creating file " +
                                   (home.path() / "data/Qovcorp/Tolvan/Shared/TolvanCommunication.txt").string() + "\n";
    // Without its program the service cannot start: said once, however often it is asked.
    EXPECT_EQ(result, "path ok\nfirst false\nmode 644 size 0\nsecond false\nrefreshed true\nremoved true\n" +
                          markerLine + "The Communication Service program '" +
                          (home.path() / "no-program/TolvanCommunication").string() +
                          "' does not exist; the client runs without it.\n" + markerLine +
                          "Requesting service to stop\nRequesting service to stop\n");
}

TEST(CommServiceControllerTest, StartFailsWhenTheMarkerCannotBeCreated)
{
    test_support::TemporaryDirectory home;
    const std::string result = runInChild([&] {
        // Without the product folder the marker has no directory to be created in, so the start
        // has to fail and say so in the log.
        useHome(home.path(), false);
        LogCapture capture;
        const bool started = CommServiceController().startAsync();
        return fmt::format("{} {}", started, capture.contains("Failed to start service"));
    });
    SKIP_WHEN_FOLDERS_WERE_READ(result);
    EXPECT_EQ(result, "false true");
}

TEST(CommServiceControllerTest, InstallationIsTheExecutableInTheRedistributablesFolder)
{
    test_support::TemporaryDirectory home;
    const std::string result = runInChild([&] {
        const auto productFolder = useHome(home.path());
        LogCapture capture;
        CommServiceController controller;
        // Asked before the file exists, this answers false and logs the path it looked at. The
        // later call answers true and logs nothing, so the expected text has that line once.
        const bool installed = controller.isInstalled();
        const bool installedNow = controller.install("x");
        const bool deleted = controller.deleteService();
        std::string report = fmt::format("{} {} {} {}\n", controller.serviceName(), installed, installedNow, deleted);
        std::filesystem::create_directories(productFolder / "redists");
        // The temporary stream creates the file and closes it at the end of the statement. An
        // empty file without execute permission is enough, which shows that isInstalled() looks
        // for the file and does not test whether it could run.
        std::ofstream(productFolder / "redists/TolvanCommunication") << "";
        report += fmt::format("{}\n", controller.isInstalled());
        return report + joinLines(capture);
    });
    SKIP_WHEN_FOLDERS_WERE_READ(result);
    EXPECT_EQ(
        result,
        "CommServiceController false false false\ntrue\nTolvanCommunication is not installed, should be at path " +
            (home.path() / "data/Qovcorp/Tolvan/Shared/redists/TolvanCommunication").string() +
            "!\ntolvan::service_library::ServiceController::install() is not implemented on this platform\n"
            "tolvan::service_library::ServiceController::deleteService() is not implemented on this platform.\n");
}

// Starts a harmless process whose /proc/<pid>/exe carries the wanted name. It sleeps for 300
// seconds, so the caller has to end it with stop(). Each call needs a path of its own, because
// copy_file throws when the target already exists.
pid_t startCopyOfSleep(const std::filesystem::path& executable)
{
    std::filesystem::create_directories(executable.parent_path());
    std::filesystem::copy_file("/bin/sleep", executable);
    const std::string program = executable.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("300"), nullptr};
    pid_t pid = 0;
    posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    return pid;
}

// Kills the process and then reaps it. Until waitpid collects it, a killed process keeps its entry
// in /proc as a zombie. The caller must be the parent of the process, since only a parent can wait
// for it.
void stop(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The tests that run a process named exactly like the service take turns with the other such tests
// (and with the tests that run a client), so that none sees the process of another.
TEST(CommServiceControllerTest, TheServiceIsFoundByItsExactExecutableName)
{
    test_support::TemporaryDirectory home;
    const std::string result = runInChild([&] {
        useHome(home.path());
        CommServiceController controller;
        LogCapture capture;
        // The two near misses differ from the service's name by case and by one added character.
        // The second also rules out the short name the kernel keeps for a process: cut to 15
        // characters, "TolvanCommunication2" and "TolvanCommunication" both read
        // "TolvanCommunica".
        const pid_t lowerCase = startCopyOfSleep(home.path() / "a/tolvancommunication");
        const pid_t longer = startCopyOfSleep(home.path() / "b/TolvanCommunication2");
        std::string report = fmt::format("others {}\n", controller.isRunning());
        const pid_t service = startCopyOfSleep(home.path() / "c/TolvanCommunication");
        report += fmt::format("service {}\n", controller.isRunning());
        // isRunning() has been called twice by now, but only the second call found a service
        // without a marker, so one warning with that service's pid is expected.
        report += fmt::format("warned {}\n",
                              capture.count(fmt::format("TolvanCommunication.txt file doesn't exist and Communication "
                                                        "Service is running with pid {}.",
                                                        service)));
        // This start is made for its marker, which removes the reason for the warning. The log is
        // cleared afterwards, so that the warning counted above cannot be taken for a new one.
        controller.startAsync();
        capture.clear();
        report += fmt::format("with marker {} {}\n", controller.isRunning(), capture.contains("doesn't exist"));
        stop(service);
        // The two near misses still run at this point, so the answer false shows again that they
        // are not counted.
        report += fmt::format("stopped {}\n", controller.isRunning());
        stop(lowerCase);
        stop(longer);
        return report;
    });
    SKIP_WHEN_FOLDERS_WERE_READ(result);
    EXPECT_EQ(result, "others false\nservice true\nwarned 1\nwith marker true false\nstopped false\n");
}

// Like startCopyOfSleep, but the process gets exactly the given variables and inherits none. The
// strings are taken by value because posix_spawn wants pointers to mutable characters, and they
// must stay alive and unchanged until it has returned.
pid_t startCopyOfSleepWithEnvironment(const std::filesystem::path& executable, std::vector<std::string> environment)
{
    std::filesystem::create_directories(executable.parent_path());
    std::filesystem::copy_file("/bin/sleep", executable);
    const std::string program = executable.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("300"), nullptr};
    std::vector<char*> variables;
    for (std::string& variable : environment) {
        variables.push_back(variable.data());
    }
    // The null pointer ends the array. With no variables it is the only element, which gives the
    // process an empty environment.
    variables.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, variables.data());
    return pid;
}

// A service program of this user that serves another data folder's marker (the client of another
// home beside this one: another tree's client, another test's) does not count as this client's;
// one of the same folder, named through a link or by HOME alone, does.
TEST(CommServiceControllerTest, AServiceOfAnotherDataFolderDoesNotCountAsRunning)
{
    test_support::TemporaryDirectory home;
    const std::string result = runInChild([&] {
        useHome(home.path());
        std::filesystem::create_directories(home.path() / "elsewhere/data");
        // Both links lead to the data folder that useHome has created. A process with only
        // HOME=<home>/linkedHome uses the default <home>/linkedHome/.local/share, which resolves
        // to <home>/data, the controller's own folder. A plain comparison of the path texts would
        // miss this.
        std::filesystem::create_symlink(home.path() / "data", home.path() / "linked");
        std::filesystem::create_directories(home.path() / "linkedHome/.local");
        std::filesystem::create_symlink(home.path() / "data", home.path() / "linkedHome/.local/share");
        struct Row {
            std::string name;
            std::vector<std::string> environment;
        };
        const std::vector<Row> rows{
            {"another folder",
             {"HOME=" + (home.path() / "elsewhere").string(),
              "XDG_DATA_HOME=" + (home.path() / "elsewhere/data").string()}},
            {"another home", {"HOME=" + (home.path() / "elsewhere").string()}},
            {"the same folder through a link", {"XDG_DATA_HOME=" + (home.path() / "linked").string()}},
            {"the same folder", {"XDG_DATA_HOME=" + (home.path() / "data").string()}},
            {"the same folder with a trailing slash", {"XDG_DATA_HOME=" + (home.path() / "data").string() + "/"}},
            {"the same folder below a home, through a link", {"HOME=" + (home.path() / "linkedHome").string()}},
            // The process reads the first of a name, as getenv does.
            {"another home first",
             {"HOME=" + (home.path() / "elsewhere").string(), "HOME=" + (home.path() / "linkedHome").string()}},
            // A data folder it names relatively is ignored, as the client ignores it.
            {"a relative data folder beside the same home",
             {"XDG_DATA_HOME=data", "HOME=" + (home.path() / "linkedHome").string()}},
            // What no variable names is not known to be this client's: never counted, never talked to.
            {"a relative data folder alone", {"XDG_DATA_HOME=data"}},
            {"no folder at all", {"PATH=/usr/bin"}},
            {"no environment", {}},
        };
        // One controller answers for every row, so its answer has to follow the processes that run
        // now and not an earlier result.
        CommServiceController controller;
        std::string report;
        int index = 0;
        for (const Row& row : rows) {
            // The running index gives each copy a folder of its own, while the file name stays the
            // one the controller looks for.
            const pid_t service = startCopyOfSleepWithEnvironment(
                home.path() / ("service" + std::to_string(index++)) / "TolvanCommunication", row.environment);
            // Counted only once its exec is done: the kernel names the new program a moment before
            // it gives it its environment, which is what decides.
            std::string given;
            // Builds the bytes that /proc/<pid>/environ shows, with a NUL after each variable, the
            // last included: "HOME=/x" becomes 8 bytes.
            for (const std::string& variable : row.environment) {
                given += variable + '\0';
            }
            // Waits at most 6000 times 10 ms, about a minute. The error_code overload keeps
            // read_symlink from throwing while the link cannot be read; it then returns an empty
            // path, which does not match.
            for (int wait = 0; wait < 6000; ++wait) {
                std::error_code error;
                const std::string proc = "/proc/" + std::to_string(service);
                if (std::filesystem::read_symlink(proc + "/exe", error).filename() == "TolvanCommunication" &&
                    test_support::readFileContents(proc + "/environ") == given) {
                    break;
                }
                ::usleep(10'000);
            }
            report += fmt::format("{}: {}\n", row.name, controller.isRunning());
            // Ended before the next row starts, so that a service counted for one row cannot make
            // the next one true.
            stop(service);
        }
        return report;
    });
    SKIP_WHEN_FOLDERS_WERE_READ(result);
    EXPECT_EQ(result, "another folder: false\nanother home: false\nthe same folder through a link: true\nthe same "
                      "folder: true\nthe same folder with a trailing slash: true\nthe same folder below a home, "
                      "through a link: true\nanother home first: false\na relative data folder beside the same "
                      "home: true\na relative data folder alone: false\nno folder at all: false\nno environment: "
                      "false\n");
}

// A service program of another user (here "nobody") does not count as this user's: the link would
// refuse to talk to it, so this user's own is started beside it.
TEST(CommServiceControllerTest, AServiceOfAnotherUserDoesNotCountAsRunning)
{
    // Only root may switch to another user, so without it the test fails here instead of passing
    // without having tested anything.
    ASSERT_EQ(::getuid(), 0U) << "the test needs to be able to become another user";
    test_support::TemporaryDirectory home;
    const std::string result = runInChild([&] {
        useHome(home.path());
        // The other user reaches its copy of the program.
        std::filesystem::permissions(home.path(),
                                     std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
        // The folder is opened to others down to the program; without read and execute permission
        // on the way, the exec under the other user would fail.
        const std::filesystem::path othersCopy = home.path() / "other/TolvanCommunication";
        std::filesystem::create_directories(othersCopy.parent_path());
        std::filesystem::copy_file("/bin/sleep", othersCopy);
        std::filesystem::permissions(othersCopy.parent_path(), std::filesystem::perms::owner_all |
                                                                   std::filesystem::perms::others_read |
                                                                   std::filesystem::perms::others_exec);
        constexpr uid_t nobody = 65534;
        const pid_t other = ::fork();
        // This process is forked from the test's child and keeps its environment through execl. It
        // therefore names the same data folder as the controller, and the user is the only reason
        // left not to count it. If a step fails it leaves through _exit and never runs the rest of
        // the lambda.
        if (other == 0) {
            // The group has to change first: once the process has given up root, it may no longer
            // change its group.
            if (::setgid(nobody) == 0 && ::setuid(nobody) == 0) {
                ::execl(othersCopy.c_str(), othersCopy.c_str(), "300", static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
        CommServiceController controller;
        std::string report;
        // Named as the service once its exec is done.
        for (int wait = 0; wait < 6000; ++wait) {
            std::error_code error;
            if (std::filesystem::read_symlink("/proc/" + std::to_string(other) + "/exe", error) == othersCopy) {
                // The line is written only when the other user's program was really seen. If the
                // wait runs out, it is missing and the comparison fails, so "others false" cannot
                // pass merely because nothing was running.
                report += "other runs\n";
                break;
            }
            ::usleep(10'000);
        }
        report += fmt::format("others {}\n", controller.isRunning());
        // The other user's process is still running, so this also shows that it does not hide the
        // user's own service.
        const pid_t own = startCopyOfSleep(home.path() / "own/TolvanCommunication");
        report += fmt::format("own {}\n", controller.isRunning());
        stop(own);
        stop(other);
        return report;
    });
    SKIP_WHEN_FOLDERS_WERE_READ(result);
    EXPECT_EQ(result, "other runs\nothers false\nown true\n");
}

TEST(CommServiceProgramTest, StartRunsTheProgramBesideTheClientOnceAndStopEndsIt)
{
    test_support::TemporaryDirectory home;
    const std::string result = runInChild([&] {
        useHome(home.path());
        const std::filesystem::path program(TOLVAN_COMM_SERVICE_STANDIN_EXECUTABLE);
        // The controller receives only the folder and finds the program in it by name.
        CommServiceController controller(program.parent_path().string());
        LogCapture capture;
        std::string report = fmt::format("before {}\n", controller.isRunning());
        // Each call is made before the next one is: the order in which a function's arguments are
        // evaluated differs between compilers.
        const bool started = controller.startAsync();
        report += fmt::format("started {} running {}\n", started, controller.isRunning());
        // The first program is still running, so this call answers true without starting another.
        // The log count below confirms it: the text ends before the pid, so it would match a start
        // with any pid.
        const bool startedAgain = controller.startAsync();
        report += fmt::format(
            "again {} programs {}\n", startedAgain,
            capture.count("Started the Communication Service program '" + program.string() + "' with pid "));
        // Asks for the stop and waits until isRunning() answers false or the timeout has passed,
        // so the state reported next is already settled.
        const bool stopped = synchroniseStop(controller, 20);
        report += fmt::format("stopped {} running {}\n", stopped, controller.isRunning());
        return report;
    });
    SKIP_WHEN_FOLDERS_WERE_READ(result);
    EXPECT_EQ(result, "before false\nstarted true running true\nagain true programs 1\nstopped true running false\n");
}

// Reports as running for a given number of questions, and counts the stop requests.
class FakeController : public ServiceController {
public:
    explicit FakeController(int runningAnswers) : runningAnswers_(runningAnswers) {}
    bool startAsync() override { return true; }
    void stopAsync() override { ++stopRequests; }
    // A negative count means that the service never ends; the first test then short-circuits and
    // the count stays as it is. With 3, the first four answers are true, true, true, false.
    bool isRunning() override { return runningAnswers_ < 0 || runningAnswers_-- > 0; }
    bool install(const std::string&) override { return false; }
    bool isInstalled() const override { return true; }
    bool deleteService() override { return false; }
    const std::string& serviceName() const override { return name_; }

    int stopRequests = 0;

private:
    int runningAnswers_;
    std::string name_ = "Fake";
};

TEST(SynchroniseStopTest, ReturnsAtOnceForAServiceThatDoesNotRun)
{
    LogCapture capture;
    // The first answer is already false, so no stop is requested, yet the call succeeds and logs
    // the same success message as after a real stop.
    FakeController controller(0);
    EXPECT_TRUE(synchroniseStop(controller, 20));
    EXPECT_EQ(controller.stopRequests, 0);
    EXPECT_TRUE(capture.contains("Service Fake stopped synchronously."));
}

TEST(SynchroniseStopTest, RequestsTheStopOnceAndWaitsUntilTheServiceEnds)
{
    LogCapture capture;
    // Three answers of true keep the wait going over several passes, and still only one stop is
    // requested. The message with "again" is logged once as well, so it already goes with the
    // first request.
    FakeController controller(3);
    EXPECT_TRUE(synchroniseStop(controller, 20));
    EXPECT_EQ(controller.stopRequests, 1);
    EXPECT_EQ(capture.count("Trying to stop service Fake again..."), 1u);
    EXPECT_TRUE(capture.contains("Service Fake stopped synchronously."));
}

TEST(SynchroniseStopTest, GivesUpAfterTheTimeout)
{
    LogCapture capture;
    // With -1 the service keeps running whatever is asked of it, so only the timeout can end the
    // wait, and the result must be false.
    FakeController controller(-1);
    EXPECT_FALSE(synchroniseStop(controller, 1));
    EXPECT_EQ(controller.stopRequests, 1);  // the next request would follow 100 passes (3 s) later
    EXPECT_TRUE(capture.contains("Failed waiting for service Fake to stop!"));
}

}  // namespace
}  // namespace tolvan::service_library

#undef SKIP_WHEN_FOLDERS_WERE_READ
