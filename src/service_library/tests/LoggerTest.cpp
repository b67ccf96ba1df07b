/*
 * Runs the logger end to end and checks what reaches the log files, their archives, the recent
 * lines, captures and standard error. The logger is one per process and ignores a second start, so
 * each test body uses it inside a child process and hands back text, while the parent compares
 * that text or reads the files the child left in the fixture's temporary folder. In the child,
 * prepareChild comes first, then start, then the lines under test. Written lines have the form
 * "time [Level][thread (id)] [TID 0x...][channel]: message", and many checks search from the "]: "
 * marker.
 */
#include "service_library/Logger.h"

#include "error_handling/TracedError.h"
#include "logging/ConsoleChannelStream.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <Poco/Exception.h>
#include <Poco/Thread.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::service_library {
namespace {

using logging::ConsoleChannelStream;
using testing_support::runInChild;
using testing_support::setEnvironment;
namespace fs = std::filesystem;

// Counts how often it is formatted.
struct Counted {
    // A pointer, because an atomic cannot be copied while a log argument may have to be; the
    // counter must outlive the logging call.
    std::atomic<int>* count;
};

}  // namespace
}  // namespace tolvan::service_library

// Has to stand outside the anonymous namespace and before the first log call that takes a Counted,
// as fmt looks the specialisation up when that call is instantiated. Parsing of the format
// specification comes from the int formatter.
template <>
struct fmt::formatter<tolvan::service_library::Counted> : fmt::formatter<int> {
    template <typename Context>
    auto format(const tolvan::service_library::Counted& counted, Context& context) const
    {
        // The count rises only when a line is really formatted, so a count of 0 proves that a
        // disabled line skipped its arguments. The first formatting prints 1.
        return fmt::formatter<int>::format(++*counted.count, context);
    }
};

namespace tolvan::service_library {
namespace {

// Returns an empty string for a missing file as well as for an empty one. A check that some text
// is absent therefore proves little by itself and needs a check for expected text beside it.
std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Splits at line feeds and drops them. A final line feed adds no empty line, so "a\nb\n" and
// "a\nb" both give two lines, and empty text gives none.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Collects bare names in a sorted set, so the unspecified order of directory iteration cannot
// affect a comparison. A missing folder throws.
std::set<std::string> fileNamesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Uses lstat, so a symbolic link is described itself and not its target. The mask removes the file
// type bits: a regular file with mode 0100644 gives "644".
std::string permissionsOf(const fs::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return "missing";
    }
    return fmt::format("{:o}", status.st_mode & 07777);
}

// Defaults give a log at level 6, which admits lines up to Information, without channels or
// console. The file size is counted in units of 1024 * 1024 bytes, and maxLogFiles counts the
// archives kept beside the current file.
struct StartOptions {
    Logger::ChannelLevels channels;
    std::uint32_t level = 6;
    std::uint32_t maxLogFiles = 5;
    std::uint32_t maxLogFileSize = 5;
    ConsoleChannelStream console = ConsoleChannelStream::None;
    bool splitLogs = false;
};

// Each test runs the logger in a child process of its own, with the standard folders (and so
// "environment.json") below its temporary folder.
class LoggerTest : public ::testing::Test {
protected:
    fs::path logPath() const { return directory / "Logs" / "TolvanClient.log"; }
    // Mirrors the name the logger derives for a split channel: channel "a" beside TolvanClient.log
    // writes to TolvanClient-a.log.
    fs::path logPath(const std::string& channel) const
    {
        return directory / "Logs" / ("TolvanClient-" + channel + ".log");
    }

    // Changes the environment of the calling process, so it is called inside the child, and before
    // the first log call there, because the start line depends on the environment.json found below
    // this folder.
    void prepareChild() const { setEnvironment("XDG_DATA_HOME", (directory / "data").c_str()); }

    void start(const StartOptions& options = {}) const { start(logPath(), options); }
    void start(const fs::path& path, const StartOptions& options) const
    {
        // The version and build text are fixed here because the tests on the first line of the log
        // repeat them literally.
        Logger::Start("tolvan_client", path.string(), "2.0.80.33", "2026-12-16 20:00", options.channels, options.level,
                      options.maxLogFiles, options.maxLogFileSize, options.console, options.splitLogs);
    }

    // Runs `body` in a child whose standard error goes to a file; returns what it wrote there.
    std::string standardErrorOf(const std::function<void()>& body) const
    {
        // The file lies in the fixture's folder, so the parent can still read it once the child
        // has ended.
        const auto errors = directory / "stderr.txt";
        const auto result = runInChild([&] {
            prepareChild();
            // After dup2 the file stays open as standard error, so the extra descriptor can be
            // closed. The redirection precedes the body so that even messages from starting the
            // logger are caught.
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
            body();
            // std::clog may hold text in its buffer; without the flush, console lines could be
            // missing from the file when the parent reads it.
            std::clog.flush();
            return std::string("done");
        });
        // EXPECT and not ASSERT, since a fatal assertion can be used only in a function that
        // returns void.
        EXPECT_EQ(result, "done");
        return readFile(errors);
    }

    // Each test gets its own folder through the fixture object; parent and child name the same
    // paths in it.
    test_support::TemporaryDirectory directory;
};

// Four lines are expected: the two that a start writes, then one from the main thread and one from
// a named thread.
TEST_F(LoggerTest, LinesCarryDateLevelThreadAndPrefix)
{
    const auto result = runInChild([&] {
        prepareChild();
        start();
        Logger::Info("hello {}", 42);
        // A Poco thread carries a name and an id, which the line shows as "worker (n)". The main
        // thread is not a Poco thread and shows an empty name with id 0, hence "[ (0)]" in the
        // pattern for it.
        Poco::Thread worker("worker");
        worker.startFunc([] { Logger::Warning("from {}", "worker"); });
        // Without the join, the file could be read before the worker's line is in it.
        worker.join();
        return readFile(logPath());
    });
    const auto lines = linesOf(result);
    ASSERT_EQ(lines.size(), 4u) << result;
    // Time with milliseconds and a trailing space, matched by shape because its value differs in
    // each run.
    const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )";
    const std::string mainThread = R"(\[Information\]\[ \(0\)\] \[TID 0x[0-9a-f]+\]\[tolvan_client\]: )";
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(stamp + mainThread + R"(Log started\. Application version: 2\.0\.80\.33 \(2026-12-16 20:00\)\.)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + mainThread + R"(Operating system: Linux \S+ \(\S+\))")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + mainThread + "hello 42"))) << lines[2];
    EXPECT_TRUE(std::regex_match(
        lines[3],
        std::regex(stamp + R"(\[Warning\]\[worker \(\d+\)\] \[TID 0x[0-9a-f]+\]\[tolvan_client\]: from worker)")))
        << lines[3];
}

TEST_F(LoggerTest, DevelopmentBuildsSayDevelopment)
{
    // The folder sits below "data", where prepareChild points XDG_DATA_HOME. The file has to be
    // complete before the child starts, because the environment is looked up for the first line of
    // the log.
    fs::create_directories(directory / "data/Qovcorp/Tolvan/Shared");
    std::ofstream(directory / "data/Qovcorp/Tolvan/Shared/environment.json") << R"({"environmentType": "development"})";
    const auto result = runInChild([&] {
        prepareChild();
        start();
        return readFile(logPath());
    });
    // The environment appears between version and build text. In production, the default without a
    // file, nothing stands there, as LinesCarryDateLevelThreadAndPrefix shows.
    EXPECT_NE(result.find("]: Log started. Application version: 2.0.80.33 Development (2026-12-16 20:00).\n"),
              std::string::npos)
        << result;
}

// The written field lists the logging methods whose lines are expected in the file, in calling
// order and separated by spaces.
struct LevelCase {
    std::uint32_t level;
    std::string written;
    bool debugEnabled;
    bool traceEnabled;
};

void PrintTo(const LevelCase& row, std::ostream* out)
{
    *out << "level " << row.level;
}

class LoggerLevels : public LoggerTest, public ::testing::WithParamInterface<LevelCase> {};

// Calls each logging method once with its own name as the message, then rebuilds the list of names
// from the file. One comparison thus shows both which lines got through and that their order was
// kept.
TEST_P(LoggerLevels, WriteWhatTheLevelAdmits)
{
    const auto result = runInChild([&] {
        prepareChild();
        StartOptions options;
        options.level = GetParam().level;
        start(options);
        // The exception's text follows the message on its line, so the names are cut at the first
        // space below.
        const Poco::Exception error("boom", 7);
        Logger::Fatal("m:Fatal");
        Logger::Critical("m:Critical");
        Logger::Error("m:Error");
        Logger::Warning("m:Warning");
        Logger::Notice("m:Notice");
        Logger::Info("m:Info");
        Logger::Debug("m:Debug");
        Logger::Trace("m:Trace");
        Logger::ExceptionFatal(error, "m:ExceptionFatal");
        Logger::ExceptionCritical(error, "m:ExceptionCritical");
        Logger::ExceptionError(error, "m:ExceptionError");
        Logger::ExceptionWarning(error, "m:ExceptionWarning");
        Logger::ExceptionInfo(error, "m:ExceptionInfo");
        Logger::ExceptionDebug(error, "m:ExceptionDebug");
        std::string written;
        for (const auto& line : linesOf(readFile(logPath()))) {
            // Start lines lack this marker and are skipped. The marker is 5 characters long, so
            // "]: m:ExceptionError Exception: boom" leaves "ExceptionError Exception: boom", of
            // which the part before the first space is kept; a name without a space is kept whole.
            const auto at = line.find("]: m:");
            if (at != std::string::npos) {
                const auto name = line.substr(at + 5);
                written += (written.empty() ? "" : " ") + name.substr(0, name.find(' '));
            }
        }
        return fmt::format("{}|{}|{}", written, Logger::IsDebugEnabled(), Logger::IsTraceEnabled());
    });
    const auto& row = GetParam();
    EXPECT_EQ(result, fmt::format("{}|{}|{}", row.written, row.debugEnabled, row.traceEnabled));
}

// Expected at level 6: everything except the Debug, Trace and ExceptionDebug lines.
const std::string upToInfo = "Fatal Critical Error Warning Notice Info ExceptionFatal ExceptionCritical ExceptionError "
                             "ExceptionWarning ExceptionInfo";

// Values outside 1 to 8 act like the nearest end: 0 still writes Fatal lines as 1 does, and 12
// writes the same as 8. Debug turns on at 7 and Trace at 8, and the two query methods have to
// agree with that.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerLevels,
    ::testing::Values(LevelCase{0, "Fatal ExceptionFatal", false, false},
                      LevelCase{1, "Fatal ExceptionFatal", false, false},
                      LevelCase{3, "Fatal Critical Error ExceptionFatal ExceptionCritical ExceptionError", false,
                                false},
                      LevelCase{6, upToInfo, false, false},
                      LevelCase{7,
                                "Fatal Critical Error Warning Notice Info Debug ExceptionFatal ExceptionCritical "
                                "ExceptionError ExceptionWarning ExceptionInfo ExceptionDebug",
                                true, false},
                      LevelCase{8,
                                "Fatal Critical Error Warning Notice Info Debug Trace ExceptionFatal "
                                "ExceptionCritical ExceptionError ExceptionWarning ExceptionInfo ExceptionDebug",
                                true, true},
                      LevelCase{12,
                                "Fatal Critical Error Warning Notice Info Debug Trace ExceptionFatal "
                                "ExceptionCritical ExceptionError ExceptionWarning ExceptionInfo ExceptionDebug",
                                true, true}));

TEST_F(LoggerTest, ExceptionLinesEndWithTheExceptionAndItsCode)
{
    const auto result = runInChild([&] {
        prepareChild();
        start();
        // The format arguments fill in the message first; the exception's name, text and code are
        // then appended after " Exception: ".
        Logger::ExceptionWarning(Poco::FileNotFoundException("settings.json", 42), "Reading {} failed", "settings");
        return linesOf(readFile(logPath())).back();
    });
    EXPECT_NE(result.find(" [Warning][ (0)] [TID 0x"), std::string::npos) << result;
    EXPECT_NE(
        result.find("][tolvan_client]: Reading settings failed Exception: File not found (settings.json), code=42"),
        std::string::npos)
        << result;
    // Nothing may follow the code on the line, which the search above would not notice.
    EXPECT_TRUE(result.ends_with("code=42")) << result;
}

// Without a start no line reaches a file or the recent lines, and no log folder appears. A capture
// at level 8 is enough to make IsDebugEnabled true, yet it enables just the channels it lists, so
// "b" and the empty name stay off.
TEST_F(LoggerTest, BeforeStartNothingIsWrittenOrKept)
{
    const auto result = runInChild([&] {
        prepareChild();
        Logger::Error("dropped");
        LogCapture capture(8, {"a"});
        capture.clear();
        return fmt::format("{}|{}|{}|{}|{}", Logger::GetRecentLogs().size(), Logger::IsChannelEnabled("b"),
                           Logger::IsChannelEnabled(""), Logger::IsDebugEnabled() ? "capture" : "none", Logger::name());
    });
    EXPECT_EQ(result, "0|false|false|capture|Default");
    EXPECT_FALSE(fs::exists(directory / "Logs"));
}

// The settings are read before the log starts: a Warning or Error of that time (a damaged file
// put aside) reaches the log after its first lines; lines of lesser levels do not.
TEST_F(LoggerTest, WarningsBeforeTheStartFollowTheFirstLines)
{
    const auto result = runInChild([&] {
        prepareChild();
        Logger::Warning("the settings file was put aside");
        Logger::Info("an early detail");
        Logger::Error("an early failure");
        start();
        Logger::Info("after the start");
        return readFile(logPath());
    });
    // Five lines: the two start lines, the early Warning and Error in their original order, and
    // the line after the start. An early Info line that got through would make six.
    const auto lines = linesOf(result);
    ASSERT_EQ(lines.size(), 5u) << result;
    EXPECT_NE(lines[0].find("Log started."), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find("[Warning]"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("]: the settings file was put aside"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("[Error]"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("]: an early failure"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("after the start"), std::string::npos) << lines[4];
}

// The second start asks for another path and a more detailed level. Both are ignored: the Debug
// line is dropped and not even the other folder is created.
TEST_F(LoggerTest, ASecondStartChangesNothing)
{
    const auto other = directory / "Other" / "Other.log";
    const auto result = runInChild([&] {
        prepareChild();
        start();
        StartOptions options;
        options.level = 8;
        start(other, options);
        Logger::Debug("not written");
        Logger::Info("written");
        return readFile(logPath());
    });
    // This check has to stand beside the next one, because "not written" also contains "written".
    EXPECT_EQ(result.find("not written"), std::string::npos);
    EXPECT_NE(result.find("written"), std::string::npos);
    EXPECT_FALSE(fs::exists(other.parent_path()));
}

TEST_F(LoggerTest, ChannelsShareTheMainFileWithoutSplitting)
{
    // The child increments its own copy, so the count is returned in the child's text and not read
    // here afterwards.
    std::atomic<int> formatted{0};
    const auto result = runInChild([&] {
        prepareChild();
        StartOptions options;
        // Each channel filters by its own level: "a" at 6 drops its Debug line, "b" at 7 writes
        // it, and "c" at 12 even writes Trace.
        options.channels = {{"a", 6}, {"b", 7}, {"c", 12}};
        options.level = 8;
        start(options);
        Logger::ChannelInfo("a", "info a");
        Logger::ChannelDebug("a", "debug a");
        Logger::ChannelDebug("b", "debug b");
        Logger::ChannelTrace("c", "trace c");
        Logger::ChannelInfo("zz", "unconfigured {}", Counted{&formatted});
        // Filled with recognisable values, so that a lookup which fails but still writes to its
        // output would show up as something other than "unchanged/99/false".
        Logger::LoggerContext context{"unchanged", 99, false};
        const bool foundZz = Logger::GetContext("zz", context);
        const auto afterZz = fmt::format("{}/{}/{}", context.name, context.level, context.enabled);
        const bool foundB = Logger::GetContext("b", context);
        return fmt::format("{}|{}|{}|{}/{}/{}|{}|{}", formatted.load(), foundZz, afterZz, foundB, context.name,
                           context.level, context.enabled, Logger::IsChannelEnabled("")) +
               "\n" + readFile(logPath());
    });
    const auto lines = linesOf(result);
    ASSERT_FALSE(lines.empty());
    // In order: nothing was formatted for "zz", "zz" was not found, the context kept its values,
    // "b" was found with level 7 and enabled, and the empty name is not enabled.
    EXPECT_EQ(lines[0], "0|false|unchanged/99/false|true/b/7|true|false");
    EXPECT_NE(result.find("][a]: info a\n"), std::string::npos);
    EXPECT_EQ(result.find("debug a"), std::string::npos);
    EXPECT_NE(result.find("][b]: debug b\n"), std::string::npos);
    EXPECT_NE(result.find("][c]: trace c\n"), std::string::npos);
    EXPECT_EQ(result.find("unconfigured"), std::string::npos);
}

// The empty name is an ordinary key: here it is configured and enabled, while the preceding test
// gets false for it when it is not.
TEST_F(LoggerTest, AChannelNamedEmptyIsEnabledOnlyWhenConfigured)
{
    const auto result = runInChild([&] {
        prepareChild();
        StartOptions options;
        options.channels = {{"", 6}};
        start(options);
        return fmt::format("{}", Logger::IsChannelEnabled(""));
    });
    EXPECT_EQ(result, "true");
}

TEST_F(LoggerTest, SplitChannelsWriteOnlyTheirOwnFiles)
{
    const auto result = runInChild([&] {
        prepareChild();
        StartOptions options;
        options.channels = {{"b", 6}, {"a", 6}};
        options.splitLogs = true;
        start(options);
        Logger::ChannelInfo("a", "only a");
        Logger::ChannelInfo("b", "only b");
        Logger::Info("only main");
        // The recent lines are one collection for the main log and the channels, even when their
        // files are split.
        return Logger::GetRecentLogs();
    });
    const auto files = fileNamesIn(directory / "Logs");
    EXPECT_EQ(files, (std::set<std::string>{"TolvanClient.log", "TolvanClient-a.log", "TolvanClient-b.log"}));
    const auto main = readFile(logPath());
    const auto a = readFile(logPath("a"));
    const auto b = readFile(logPath("b"));
    for (const auto& [channel, text] : {std::pair{"a", a}, std::pair{"b", b}}) {
        const auto lines = linesOf(text);
        // Each channel file has its own two start lines followed by the single line sent to that
        // channel.
        ASSERT_EQ(lines.size(), 3u) << text;
        EXPECT_NE(lines[0].find(fmt::format("][{}]: Log started. Application version: 2.0.80.33 (", channel)),
                  std::string::npos);
        EXPECT_NE(lines[1].find(fmt::format("][{}]: Operating system: ", channel)), std::string::npos);
        EXPECT_NE(lines[2].find(fmt::format("][{}]: only {}", channel, channel)), std::string::npos);
    }
    EXPECT_EQ(main.find("only a"), std::string::npos);
    EXPECT_EQ(main.find("only b"), std::string::npos);
    EXPECT_NE(main.find("only main"), std::string::npos);
    // Two start lines and one message; channel lines go to their own files instead of being copied
    // here.
    EXPECT_EQ(linesOf(main).size(), 3u) << main;
    // Every line reaches the recent lines.
    EXPECT_NE(result.find("only a"), std::string::npos);
    EXPECT_NE(result.find("only b"), std::string::npos);
    EXPECT_NE(result.find("only main"), std::string::npos);
}

TEST_F(LoggerTest, RotationKeepsTheConfiguredNumberOfArchives)
{
    fs::create_directories(logPath().parent_path());
    // With two archives configured, number 7 is beyond the range and has to disappear, while ".x"
    // is not a number and has to be left alone.
    std::ofstream(logPath().string() + ".7") << "left over from a larger count";
    std::ofstream(logPath().string() + ".x") << "not an archive";
    const auto result = runInChild([&] {
        prepareChild();
        StartOptions options;
        options.maxLogFiles = 2;
        options.maxLogFileSize = 1;
        options.channels = {{"a", 6}};
        options.splitLogs = true;
        start(options);
        const std::string filler(1000, 'x');
        // Each line is over 1000 bytes, so 3700 of them pass the limit of 1048576 bytes three
        // times. That would make three archives, so the set of two below also proves that the
        // oldest is deleted.
        for (int line = 0; line < 3700; ++line) {
            Logger::Info("{} {}", line, filler);
        }
        // About 1.1 million bytes or slightly more pass the limit once, so the channel gets a
        // single archive, counted apart from those of the main log.
        for (int line = 0; line < 1100; ++line) {
            Logger::ChannelInfo("a", "{} {}", line, filler);
        }
        Logger::Info("last line");
        return std::string("done");
    });
    ASSERT_EQ(result, "done");
    const auto files = fileNamesIn(directory / "Logs");
    EXPECT_EQ(files, (std::set<std::string>{"TolvanClient.log", "TolvanClient.log.0", "TolvanClient.log.1",
                                            "TolvanClient.log.x", "TolvanClient-a.log", "TolvanClient-a.log.0"}));
    EXPECT_GE(fs::file_size(logPath().string() + ".0"), 1024u * 1024u);
    // A file is rotated once it has reached the limit, so an archive may exceed it by less than
    // one long line.
    EXPECT_LT(fs::file_size(logPath().string() + ".0"), 1024u * 1024u + 2000u);
    EXPECT_NE(readFile(logPath()).find("last line"), std::string::npos);
    // The newest archive holds the lines just before the current file.
    const auto newest = linesOf(readFile(logPath().string() + ".0"));
    // The numbers in the messages show that nothing is lost between files: if the archive ends
    // with line n, the current file begins with line n + 1. Both of those lines must be numbered
    // ones, as stoi throws on other text.
    const auto current = linesOf(readFile(logPath()));
    const auto numberOf = [](const std::string& line) {
        const auto at = line.find("]: ");
        return std::stoi(line.substr(at + 3));
    };
    EXPECT_EQ(numberOf(newest.back()) + 1, numberOf(current.front()));
    // The older archive has been renamed more than once by now and still has to carry the mode of
    // a log file.
    EXPECT_EQ(permissionsOf(logPath().string() + ".1"), "644");
}

TEST_F(LoggerTest, ZeroFileCountAndSizeMeanOne)
{
    const auto result = runInChild([&] {
        prepareChild();
        StartOptions options;
        options.maxLogFiles = 0;
        options.maxLogFileSize = 0;
        start(options);
        const std::string filler(1000, 'x');
        // 2200 lines of more than 1000 bytes exceed 2 * 1048576 bytes, so the log rotates twice.
        // With zero taken as one, a single archive remains.
        for (int line = 0; line < 2200; ++line) {
            Logger::Info("{} {}", line, filler);
        }
        return std::string("done");
    });
    ASSERT_EQ(result, "done");
    EXPECT_EQ(fileNamesIn(directory / "Logs"), (std::set<std::string>{"TolvanClient.log", "TolvanClient.log.0"}));
}

TEST_F(LoggerTest, RecentLogsHoldTheLast49Lines)
{
    const auto result = runInChild([&] {
        prepareChild();
        start();
        for (int n = 0; n < 60; ++n) {
            Logger::Info("message {}", n);
        }
        return Logger::GetRecentLogs();
    });
    const auto fileLines = linesOf(readFile(logPath()));
    // Two start lines and 60 messages. The last 49 lines begin at index 62 - 49 = 13, which is
    // "message 11", and run to "message 59".
    ASSERT_EQ(fileLines.size(), 62u);
    std::string expected;
    for (std::size_t n = fileLines.size() - 49; n < fileLines.size(); ++n) {
        expected += fileLines[n] + "\n";
    }
    // Compared with the file's own text, so the recent lines carry the same prefixes and each ends
    // with a line feed.
    EXPECT_EQ(result, expected);
}

TEST_F(LoggerTest, ChangeLogFileNotesTheSwitchInBothFilesAndKeepsRecentLines)
{
    const auto newPath = directory / "New" / "Other.log";
    const auto result = runInChild([&] {
        prepareChild();
        StartOptions options;
        options.channels = {{"a", 6}};
        options.splitLogs = true;
        start(options);
        Logger::Info("before the switch");
        // Takes its arguments in the order of Start: level 6, five archives, size 5, then console
        // and splitting.
        Logger::ChangeLogFile("tolvan_client", newPath.string(), "2.0.80.33", "build", options.channels, 6, 5, 5,
                              ConsoleChannelStream::None, true);
        Logger::Info("after the switch");
        Logger::ChannelInfo("a", "channel after the switch");
        return Logger::GetRecentLogs();
    });
    const auto oldText = readFile(logPath());
    const auto newText = readFile(newPath);
    const auto switching =
        fmt::format("]: Switching logger from '{}' to log to '{}'.", logPath().string(), newPath.string());
    const auto continuing = fmt::format("]: Continuing logging after switching log files from '{}' to log to '{}'.",
                                        logPath().string(), newPath.string());
    // The old file ends with the "Switching" note and the new one holds the "Continuing" note.
    // Each names both paths, so a reader can follow the log in either direction.
    EXPECT_NE(oldText.find(switching), std::string::npos) << oldText;
    EXPECT_EQ(oldText.find("after the switch"), std::string::npos);
    EXPECT_NE(newText.find(continuing), std::string::npos) << newText;
    EXPECT_NE(newText.find("after the switch"), std::string::npos);
    EXPECT_EQ(newText.find(switching), std::string::npos);

    const auto oldChannel = readFile(logPath("a"));
    // The channel's new file is derived from the new main path, so it moves along with it and gets
    // notes of its own.
    const auto newChannel = readFile(directory / "New" / "Other-a.log");
    EXPECT_NE(oldChannel.find(fmt::format("][a]: Switching logger from '{}' to log to '{}'.", logPath("a").string(),
                                          (directory / "New" / "Other-a.log").string())),
              std::string::npos)
        << oldChannel;
    EXPECT_NE(newChannel.find("][a]: Continuing logging after switching log files from"), std::string::npos)
        << newChannel;
    EXPECT_NE(newChannel.find("channel after the switch"), std::string::npos);

    // Lines from before and after the switch are both present, so rebuilding the outputs does not
    // clear the recent lines.
    EXPECT_NE(result.find("before the switch"), std::string::npos);
    EXPECT_NE(result.find("after the switch"), std::string::npos);
}

TEST_F(LoggerTest, LoggingGoesOnWhileTheFileIsSwitched)
{
    const auto newPath = directory / "New" / "Other.log";
    const auto result = runInChild([&] {
        prepareChild();
        StartOptions options;
        options.channels = {{"a", 6}};
        start(options);
        std::atomic<bool> switched{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            // The thread number is captured by value because the loop variable changes; the flag
            // can be a reference because all threads are joined before it goes out of scope.
            threads.emplace_back([t, &switched] {
                // Each thread writes at least 100 rounds and goes on until the switches are done,
                // so logging overlaps with them however quickly they finish.
                for (int n = 0; !switched || n < 100; ++n) {
                    Logger::Info("thread {} line {}", t, n);
                    Logger::ChannelInfo("a", "thread {} channel line {}", t, n);
                }
                Logger::Info("thread {} last line", t);
                Logger::ChannelInfo("a", "thread {} last channel line", t);
            });
        }
        for (int n = 0; n < 3; ++n) {
            // The targets are new, old, new. The last switch ends on newPath, which is why the
            // final lines are looked up there.
            Logger::ChangeLogFile("tolvan_client", (n % 2 == 0 ? newPath : logPath()).string(), "v", "b",
                                  options.channels, 6, 5, 5, ConsoleChannelStream::None, false);
        }
        // Set after the last switch has returned, so each thread's last lines are logged when the
        // outputs are in place again and must arrive.
        switched = true;
        for (auto& thread : threads) {
            thread.join();
        }
        return std::string("done");
    });
    EXPECT_EQ(result, "done");
    // Lines written while the outputs are being rebuilt may be lost; those after the switch arrive.
    const auto last = readFile(newPath);
    for (int t = 0; t < 3; ++t) {
        EXPECT_NE(last.find(fmt::format("]: thread {} last line\n", t)), std::string::npos);
        EXPECT_NE(last.find(fmt::format("[a]: thread {} last channel line\n", t)), std::string::npos);
    }
}

struct ConsoleCase {
    ConsoleChannelStream stream;
    bool written;
};

void PrintTo(const ConsoleCase& row, std::ostream* out)
{
    *out << "stream " << static_cast<int>(row.stream);
}

class LoggerConsole : public LoggerTest, public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(LoggerConsole, CopiesEveryLineToStandardErrorWhenAsked)
{
    // Splitting is on, so the channel's line reaches the console through an output other than that
    // of the main log.
    const auto errors = standardErrorOf([&] {
        StartOptions options;
        options.console = GetParam().stream;
        options.channels = {{"a", 6}};
        options.splitLogs = true;
        start(options);
        Logger::Info("to the console");
        Logger::ChannelInfo("a", "channel to the console");
    });
    if (GetParam().written) {
        const auto fileLines = linesOf(readFile(logPath()));
        const auto consoleLines = linesOf(errors);
        ASSERT_FALSE(fileLines.empty());
        // Looks for an identical whole line, so the console copy must have the same prefix and
        // time as the one in the file.
        EXPECT_NE(std::find(consoleLines.begin(), consoleLines.end(), fileLines.back()), consoleLines.end()) << errors;
        EXPECT_NE(errors.find("][a]: channel to the console\n"), std::string::npos) << errors;
    } else {
        EXPECT_EQ(errors, "");
    }
}

// The value cast from 7 is expected to write too, so a number other than the listed streams does
// not silence the console.
INSTANTIATE_TEST_SUITE_P(Cases, LoggerConsole,
                         ::testing::Values(ConsoleCase{ConsoleChannelStream::None, false},
                                           ConsoleCase{ConsoleChannelStream::StandardLog, true},
                                           ConsoleCase{ConsoleChannelStream::StandardError, true},
                                           ConsoleCase{static_cast<ConsoleChannelStream>(7), true}));

// Dropped, the console gets nothing more of the main log or of a channel's, and the files go on.
TEST_F(LoggerTest, ADroppedConsoleOutputGetsNoMoreLines)
{
    const auto errors = standardErrorOf([&] {
        StartOptions options;
        options.console = ConsoleChannelStream::StandardLog;
        options.channels = {{"a", 6}};
        options.splitLogs = true;
        start(options);
        Logger::Info("before the drop");
        Logger::DropConsoleOutput();
        Logger::Info("after the drop");
        Logger::ChannelInfo("a", "channel after the drop");
        // Dropping a second time, when the console output is already gone, has to be harmless.
        Logger::DropConsoleOutput();
    });
    EXPECT_NE(errors.find("]: before the drop\n"), std::string::npos) << errors;
    // Covers both lines at once, since "channel after the drop" contains the same words.
    EXPECT_EQ(errors.find("after the drop"), std::string::npos) << errors;
    EXPECT_NE(readFile(logPath()).find("]: after the drop\n"), std::string::npos);
    EXPECT_NE(readFile(logPath("a")).find("][a]: channel after the drop\n"), std::string::npos);
}

// A person's terminal gets the Warnings and Errors alone, each error in them as its message: the
// stack trace and root an error's whole text holds stay in the log file.
TEST_F(LoggerTest, ATerminalsLinesCarryAnErrorsMessageWithoutItsTrace)
{
    // Nested on purpose: the outer error's what() holds its message, a stack trace and the root
    // error, which gives the terminal output something to leave out.
    const error_handling::TracedError error("the game's folder is a symbolic link",
                                            error_handling::TracedError("the root of it"));
    const auto errors = standardErrorOf([&] {
        StartOptions options;
        options.console = ConsoleChannelStream::WarningsToStandardLog;
        start(options);
        Logger::Info("an information line");
        Logger::Error("Tiny Lantern failed: {}", error.what());
        Logger::Fatal("Error in application start-up sequence. {}", error.what());
    });
    EXPECT_EQ(errors.find("an information line"), std::string::npos) << errors;
    // The line feed right after the message proves that the line ends there and that no part of
    // the trace follows it.
    EXPECT_NE(errors.find("]: Tiny Lantern failed: the game's folder is a symbolic link\n"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("]: Error in application start-up sequence. the game's folder is a symbolic link\n"),
              std::string::npos)
        << errors;
    for (const char* trace : {"Stack Trace", "Error Message", "Root Exception", "the root of it"}) {
        EXPECT_EQ(errors.find(trace), std::string::npos) << errors;
    }
    // The file keeps the whole text of the same line, so the shortening applies to the console
    // output alone.
    EXPECT_NE(readFile(logPath()).find("Stack Trace"), std::string::npos);
}

TEST_F(LoggerTest, CreatesMissingFoldersAndFilesWithoutWideOpenModes)
{
    const auto nested = directory / "one" / "two" / "Logs" / "TolvanClient.log";
    const auto result = runInChild([&] {
        prepareChild();
        ::umask(0);
        start(nested, {});
        return std::string("done");
    });
    EXPECT_EQ(result, "done");
    // The child clears its umask before starting, so these modes are the ones the logger itself
    // asks for. Otherwise the mask could hide folders made with 777 or files made with 666.
    EXPECT_EQ(permissionsOf(directory / "one"), "755");
    EXPECT_EQ(permissionsOf(directory / "one" / "two" / "Logs"), "755");
    EXPECT_EQ(permissionsOf(nested), "644");
    EXPECT_NE(readFile(nested).find("Log started."), std::string::npos);
}

TEST_F(LoggerTest, ExistingLogFileTakesTheLogFileMode)
{
    fs::create_directories(logPath().parent_path());
    std::ofstream(logPath()) << "earlier run\n";
    // Starts from mode 777, so a result of 644 shows that the logger sets the mode on a file it
    // did not create. The earlier text must survive, as a start appends.
    fs::permissions(logPath(), fs::perms::all);
    const auto result = runInChild([&] {
        prepareChild();
        start();
        return std::string("done");
    });
    EXPECT_EQ(result, "done");
    EXPECT_EQ(permissionsOf(logPath()), "644");
    EXPECT_TRUE(readFile(logPath()).starts_with("earlier run\n"));
}

TEST_F(LoggerTest, AModeThatCannotBeSetIsWarnedAbout)
{
    // The file has to belong to another user than the one logging: that user can write to it
    // through its mode but may not change the mode, and preparing this takes root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to prepare a file the logging user does not own";
    }
    fs::create_directories(logPath().parent_path());
    std::ofstream(logPath()) << "";
    fs::permissions(logPath(), fs::perms::all);  // writable by the logging user, but not its own
    // The child gives up root, so it needs to pass through the temporary folder and to have full
    // access to the log folder.
    fs::permissions(directory.path(), fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    fs::permissions(logPath().parent_path(), fs::perms::all);
    const auto result = runInChild([&] {
        prepareChild();
        constexpr uid_t nobody = 65534;
        // The group goes first, because after setuid the process no longer has the right to change
        // its group.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            return std::string("cannot drop privileges");
        }
        start();
        return std::string("done");
    });
    ASSERT_EQ(result, "done");
    const auto text = readFile(logPath());
    EXPECT_NE(text.find("[Warning][ (0)] "), std::string::npos) << text;
    EXPECT_NE(text.find("]: Unable to set permissions for file " + logPath().string() + "\n"), std::string::npos)
        << text;
    // The failed change leaves the mode as it was, and the log is used all the same: the warning
    // itself is written to it.
    EXPECT_EQ(permissionsOf(logPath()), "777");
}

// A plain file standing exactly where the log folder belongs is removed and the folder made in its
// place. A file higher up in the path is kept, as the next test shows.
TEST_F(LoggerTest, AFileInPlaceOfTheLogFolderIsReplaced)
{
    std::ofstream(directory / "Logs") << "not a folder";
    const auto result = runInChild([&] {
        prepareChild();
        start();
        return std::string("done");
    });
    EXPECT_EQ(result, "done");
    EXPECT_TRUE(fs::is_directory(directory / "Logs"));
    EXPECT_NE(readFile(logPath()).find("Log started."), std::string::npos);
}

TEST_F(LoggerTest, AFolderThatCannotBeMadeIsReportedAndLoggingGoesOn)
{
    std::ofstream(directory / "file.txt") << "a file";
    const auto path = directory / "file.txt" / "Logs" / "TolvanClient.log";
    const auto errors = standardErrorOf([&] {
        start(path, {});
        Logger::Info("still logging");
    });
    const auto lines = linesOf(errors);
    ASSERT_FALSE(lines.empty());
    // The folder's failure is reported first, with the path of the log and the file in the way.
    EXPECT_EQ(lines[0], "Could not create directory for log at " + path.string() + ". Cannot create file " +
                            (directory / "file.txt").string() + ": File exists");
    // Logging continues without throwing; the attempt to open the file then fails and is reported
    // on standard error as well.
    EXPECT_TRUE(lines.back().starts_with("Logger Exception: Cannot open file(" + path.string())) << errors;
    EXPECT_EQ(readFile(directory / "file.txt"), "a file");
}

TEST_F(LoggerTest, LinksAtLogPathsAreReplacedNotWrittenThrough)
{
    fs::create_directories(logPath().parent_path());
    const auto victim = directory / "victim.txt";
    std::ofstream(victim) << "keep me";
    // One link leads to an existing file and the next to a path that does not exist. Opening the
    // first for writing would alter the victim, and opening the second could create its target.
    fs::create_symlink(victim, logPath());
    fs::create_symlink(directory / "nowhere.log", logPath("a"));
    const auto result = runInChild([&] {
        prepareChild();
        StartOptions options;
        options.channels = {{"a", 6}};
        options.splitLogs = true;
        start(options);
        Logger::Info("main line");
        Logger::ChannelInfo("a", "channel line");
        return std::string("done");
    });
    EXPECT_EQ(result, "done");
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_FALSE(fs::exists(directory / "nowhere.log"));
    // symlink_status does not follow links, so a regular file here means that the link itself was
    // replaced.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(logPath())));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(logPath("a"))));
    EXPECT_NE(readFile(logPath()).find("main line"), std::string::npos);
    EXPECT_NE(readFile(logPath("a")).find("channel line"), std::string::npos);
}

TEST_F(LoggerTest, WhatIsNotARegularFileIsRefusedAndReported)
{
    fs::create_directories(logPath().parent_path());
    // Opening a FIFO for writing can block until a reader appears, and this one has none, so the
    // child's finishing at all is part of the test.
    ASSERT_EQ(::mkfifo(logPath().c_str(), 0644), 0);
    fs::create_directories(logPath("a"));
    const auto errors = standardErrorOf([&] {
        StartOptions options;
        options.channels = {{"a", 6}};
        options.splitLogs = true;
        start(options);
        Logger::Fatal("cannot be written");
    });
    // The main log fails on the FIFO and the channel on a folder; each is reported under its own
    // path, and the FIFO is left in place.
    EXPECT_NE(errors.find("Logger Exception: Cannot open file(" + logPath().string() + ": "), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Logger Exception: Cannot open file(" + logPath("a").string()), std::string::npos) << errors;
    EXPECT_TRUE(fs::is_fifo(logPath()));
}

// How the log file fails to take the lines: it cannot be opened (a folder is in its place), or it
// cannot grow (the process may write no file past the size it has once the log started, as on a
// full disk).
enum class FileTrouble { CannotOpen, CannotGrow };

struct UnwritableCase {
    FileTrouble trouble;
    ConsoleChannelStream console;
};

void PrintTo(const UnwritableCase& row, std::ostream* out)
{
    *out << (row.trouble == FileTrouble::CannotOpen ? "cannot open" : "cannot grow") << ", console "
         << static_cast<int>(row.console);
}

class LoggerUnwritableFile : public LoggerTest, public ::testing::WithParamInterface<UnwritableCase> {};

// The Error and Fatal lines, which name what failed, reach standard error once, beside the
// logger's own report of the file's trouble; lower levels go to the console only when it is asked
// for.
TEST_P(LoggerUnwritableFile, ShowsTheErrorAndFatalLinesOnStandardErrorOnce)
{
    if (GetParam().trouble == FileTrouble::CannotOpen) {
        // A folder at the log's path makes the open fail with "Is a directory".
        fs::create_directories(logPath());
    }
    const auto errors = standardErrorOf([&] {
        StartOptions options;
        options.console = GetParam().console;
        start(options);
        if (GetParam().trouble == FileTrouble::CannotGrow) {
            // The limit holds for standard error's file too, which must stay below it.
            for (int line = 0; line < 500; ++line) {
                // Five hundred lines leave the log larger than standard error's file, so the limit
                // set next stops the log while reports can still be written.
                Logger::Info("a line that makes the log file larger than standard error's");
            }
            ::signal(SIGXFSZ, SIG_IGN);
            // The limit equals the log's present size, so the next append fails. SIGXFSZ is
            // ignored beforehand; otherwise it would end the child instead of letting the write
            // return "File too large".
            const rlimit limit{static_cast<rlim_t>(fs::file_size(logPath())), RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        Logger::Info("an info line");
        Logger::Error("the install failed");
        Logger::Fatal("the client stops");
    });
    // Counts lines and not occurrences, so a line that reached standard error twice gives 2 and
    // fails the checks below.
    const auto count = [&errors](const std::string& fragment) {
        std::size_t found = 0;
        for (const auto& line : linesOf(errors)) {
            found += line.find(fragment) != std::string::npos ? 1 : 0;
        }
        return found;
    };
    EXPECT_EQ(count("the install failed"), 1U) << errors;
    EXPECT_EQ(count("the client stops"), 1U) << errors;
    // The fallback to standard error covers Error and Fatal lines; an Info line gets there only
    // when the console takes every level.
    EXPECT_EQ(count("an info line"), GetParam().console == ConsoleChannelStream::StandardLog ? 1U : 0U) << errors;
    const std::string reason = GetParam().trouble == FileTrouble::CannotOpen ? "Is a directory" : "File too large";
    // At least one report is required, but the exact number is left open.
    EXPECT_GE(count("Logger Exception: "), 1U) << errors;
    EXPECT_NE(errors.find(reason), std::string::npos) << errors;
}

// A file that cannot grow is not paired with StandardLog: that console would also copy the 500
// filler lines to standard error, whose file has to stay smaller than the log.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerUnwritableFile,
    ::testing::Values(UnwritableCase{FileTrouble::CannotOpen, ConsoleChannelStream::None},
                      UnwritableCase{FileTrouble::CannotOpen, ConsoleChannelStream::StandardLog},
                      UnwritableCase{FileTrouble::CannotOpen, ConsoleChannelStream::WarningsToStandardLog},
                      UnwritableCase{FileTrouble::CannotGrow, ConsoleChannelStream::None},
                      UnwritableCase{FileTrouble::CannotGrow, ConsoleChannelStream::WarningsToStandardLog}));

TEST_F(LoggerTest, CapturesSeeLinesBesideTheLog)
{
    const auto result = runInChild([&] {
        prepareChild();
        StartOptions options;
        options.channels = {{"a", 6}};
        start(options);
        // The two captures differ in level and channels, and both exist while the lines are
        // logged, so each must filter for itself.
        LogCapture plain(6);
        LogCapture withChannel(7, {"a"});
        Logger::Info("plain line");
        Logger::ChannelDebug("a", "channel debug");
        Logger::Debug("debug line");
        std::string text;
        for (const auto* capture : {&plain, &withChannel}) {
            for (const auto& line : capture->lines()) {
                text += line.substr(line.find("]: ") + 3) + ";";
            }
            text += "|";
        }
        return text;
    });
    // The first capture stops at level 6 and lists no channel; the second takes level 7 and
    // channel "a". Each capture's text ends with "|".
    EXPECT_EQ(result, "plain line;|plain line;channel debug;debug line;|");
    const auto file = readFile(logPath());
    // A capture that admits Debug lines must not widen what the file receives: the log and its
    // channel both stay at level 6.
    EXPECT_EQ(file.find("channel debug"), std::string::npos);
    EXPECT_EQ(file.find("debug line"), std::string::npos);
}

}  // namespace
}  // namespace tolvan::service_library
