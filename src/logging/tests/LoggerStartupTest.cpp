/*
 * Runs the logger against real files and checks what the log holds after a start or a switch, and
 * that a symbolic link at the log path is replaced and not followed. The fixture creates a Logs
 * folder inside a temporary directory. A test prepares links and files there in the parent
 * process, then a child process starts the logger and hands back the text of the log file. Parent
 * and child share the disk but not the logger's state, so the parent can inspect the same paths
 * afterwards.
 */
#include "logging/LoggerStartup.h"

#include "file_system/Path.h"
#include "fundamentals/Version.h"
#include "logging/LoggerConfig.h"
#include "service_library/Logger.h"
#include "service_library/tests/ChildProcess.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tolvan::logging {
namespace {

using service_library::Logger;
using service_library::testing_support::runInChild;
using service_library::testing_support::setEnvironment;
namespace fs = std::filesystem;

// Reads in binary mode so that the bytes arrive unchanged. A file that cannot be opened gives an
// empty text, which then shows up as a failed search in the expectations.
std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// text is on disk before the next step looks at it.
void writeFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Each test starts the logger in a child process of its own, with the standard folders below
// its temporary folder.
class LoggerStartupTest : public testing::Test {
protected:
    // The folder has to exist before the test body runs, because the link tests place their links
    // in it before the logger starts.
    void SetUp() override { fs::create_directories(logs()); }

    fs::path logs() const { return folder / "Logs"; }
    fs::path logFile() const { return logs() / "TolvanClient.log"; }

    // Starts the log in a child process, writes one line and returns the log file's text.
    std::string startAndRead() const
    {
        return runInChild([this] {
            // Set inside the child, so the environment of the test process stays as it was.
            setEnvironment("XDG_DATA_HOME", (folder / "data").c_str());
            LoggerConfig config;
            config.consoleStream = ConsoleChannelStream::None;
            startLoggerFile("tolvan_client", "TolvanClient.log", config, fundamentals::Version(2, 0, 80, 33),
                            "2026-12-16 21:00", file_system::Path(logs().string()));
            Logger::Info("after start");
            // The file is read while the logger is still running, so this relies on the line being
            // in the file by the time Info returns.
            return readFile(logFile());
        });
    }

    test_support::TemporaryDirectory folder;
};

TEST_F(LoggerStartupTest, LogBeginsWithPlatformAndWorkingDirectory)
{
    const std::string log = startAndRead();
    EXPECT_NE(log.find("Log started. Application version: 2.0.80.33"), std::string::npos) << log;
    EXPECT_NE(log.find("]: Platform identification: "), std::string::npos) << log;
    EXPECT_NE(log.find("-bit (host: Linux "), std::string::npos) << log;
    // The child inherits the parent's working directory, so the parent can work out the expected
    // path itself.
    EXPECT_NE(log.find("]: Current working directory: '" + fs::canonical(".").string() + "', filesystem: '"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("]: after start"), std::string::npos) << log;
}

TEST_F(LoggerStartupTest, LinkAtTheLogPathIsReplacedAndItsTargetKept)
{
    // The known text makes a write through the link visible: the target would no longer read "not
    // a log".
    writeFile(folder / "other.txt", "not a log");
    fs::create_symlink(folder / "other.txt", logFile());
    const std::string log = startAndRead();
    EXPECT_EQ(readFile(folder / "other.txt"), "not a log");
    // Both checks are needed: is_regular_file follows links, so on its own it would also accept a
    // link that still points to other.txt.
    EXPECT_FALSE(fs::is_symlink(logFile()));
    EXPECT_TRUE(fs::is_regular_file(logFile()));
    EXPECT_NE(log.find("]: after start"), std::string::npos) << log;
}

TEST_F(LoggerStartupTest, DanglingLinkAtTheLogPathIsReplaced)
{
    // Neither the target nor its folder exists, so opening the log through this link could not
    // work.
    fs::create_symlink(folder / "elsewhere" / "log", logFile());
    const std::string log = startAndRead();
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
    // symlink_status describes the entry itself, so a link left in place would not pass as a
    // regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(logFile())));
    EXPECT_NE(log.find("]: after start"), std::string::npos) << log;
}

TEST_F(LoggerStartupTest, ChangingTheLogFileNeverWritesThroughALink)
{
    writeFile(folder / "other.txt", "not a log");
    // The link sits at the second file name only, so the start is undisturbed and it is the switch
    // that meets it.
    fs::create_symlink(folder / "other.txt", logs() / "Switched.log");
    const std::string switched = runInChild([this] {
        setEnvironment("XDG_DATA_HOME", (folder / "data").c_str());
        LoggerConfig config;
        config.consoleStream = ConsoleChannelStream::None;
        const fundamentals::Version version(2, 0, 80, 33);
        const file_system::Path folderPath(logs().string());
        startLoggerFile("tolvan_client", "TolvanClient.log", config, version, "build", folderPath);
        changeLoggerFile("tolvan_client", "Switched.log", config, version, "build", folderPath);
        Logger::Info("after switch");
        return readFile(logs() / "Switched.log");
    });
    EXPECT_EQ(readFile(folder / "other.txt"), "not a log");
    EXPECT_FALSE(fs::is_symlink(logs() / "Switched.log"));
    EXPECT_NE(switched.find("]: after switch"), std::string::npos) << switched;
    // The platform line belongs to the start, so a file reached by a switch does not have it.
    EXPECT_EQ(switched.find("Platform identification"), std::string::npos) << switched;
}

}  // namespace
}  // namespace tolvan::logging
