#include "process_launching/internals/PosixSpawn.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "process_launching/ProcessInformation.h"
#include "process_launching/internals/ChildExitCollector.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

namespace tolvan::process_launching::internals {
namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

void writeScript(const std::filesystem::path& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

int waitForExitStatus(Pid pid)
{
    int status = 0;
    ::waitpid(pid.value(), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PosixSpawnTest, HandsEveryArgumentOverLiterallyWithoutAShell)
{
    test_support::TemporaryDirectory folder;
    const auto script = folder / "record.sh";
    writeScript(script, "pwd > recorded\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> recorded; done\n");

    const std::vector<std::string> arguments{"$(touch X)",          "`touch Y`", "a;touch Z",
                                             "\"quoted\" 'single'", "",          "two words"};
    const Pid pid = spawnProcess(script.string(), arguments, folder.string());
    ASSERT_EQ(waitForExitStatus(pid), 0);

    EXPECT_EQ(readFile(folder / "recorded"),
              folder.string() + "\n$(touch X)\n`touch Y`\na;touch Z\n\"quoted\" 'single'\n\ntwo words\n");
    for (const char* name : {"X", "Y", "Z"}) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / name)) << name;
    }
}

TEST(PosixSpawnTest, FailuresToStartAreReportedWithTheirErrno)
{
    test_support::TemporaryDirectory folder;
    const auto notExecutable = folder / "plain.txt";
    std::ofstream(notExecutable) << "text";

    struct Case {
        std::string command;
        std::string directory;
        int error;
    };
    const Case cases[] = {
        {(folder / "missing").string(), "", ENOENT},
        {notExecutable.string(), "", EACCES},
        {"/bin/true", (folder / "no-such-folder").string(), ENOENT},
        {"", "", ENOENT},
    };
    for (const auto& row : cases) {
        try {
            spawnProcess(row.command, {}, row.directory);
            ADD_FAILURE() << row.command << " started";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), row.error) << row.command;
        }
    }
}

TEST(PosixSpawnTest, SearchesThePathForABareProgramName)
{
    const Pid pid = spawnProcess("true", {}, "");
    EXPECT_EQ(waitForExitStatus(pid), 0);
}

TEST(ChildExitCollectorTest, ReapsAChildThatNobodyWaitsForAndLogsItsStatus)
{
    service_library::LogCapture capture;
    test_support::TemporaryDirectory folder;
    const auto script = folder / "exit3.sh";
    writeScript(script, "exit 3\n");

    const Pid pid = spawnProcess(script.string(), {}, "");
    ChildExitCollector::collect(pid);
    ASSERT_TRUE(ChildExitCollector::awaitCollectionForTesting(pid, std::chrono::minutes(1)));

    EXPECT_TRUE(
        capture.contains(fmt::format("Received exit signal from child process ID '{}' with exit status 3.", pid)));
    errno = 0;
    EXPECT_EQ(::waitpid(pid.value(), nullptr, WNOHANG), -1);  // already reaped: no zombie is left
    EXPECT_EQ(errno, ECHILD);
}

// How a collected child ended, in words: its exit status, a fault's signal as a crash, any other
// signal as what ended it; a child never collected here is not known.
TEST(ChildExitCollectorTest, TellsHowACollectedChildEnded)
{
    test_support::TemporaryDirectory folder;
    struct Row {
        const char* script;
        std::string end;
    };
    const std::vector<Row> rows = {
        {"exit 3\n", "exit status 3"},
        {"kill -ABRT $$\n", "crashed: signal 6"},
        {"kill -SEGV $$\n", "crashed: signal 11"},
        {"kill -TERM $$\n", "ended by signal 15"},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto script = folder / ("end" + std::to_string(index) + ".sh");
        writeScript(script, rows[index].script);
        const Pid pid = spawnProcess(script.string(), {}, "");
        ChildExitCollector::collect(pid);
        EXPECT_EQ(collectedChildEnd(pid, std::chrono::minutes(1)), rows[index].end) << rows[index].script;
    }
    const Pid other = spawnProcess("true", {}, "");
    EXPECT_EQ(collectedChildEnd(other, std::chrono::milliseconds(10)), "");
    EXPECT_EQ(waitForExitStatus(other), 0);
}

}  // namespace
}  // namespace tolvan::process_launching::internals
