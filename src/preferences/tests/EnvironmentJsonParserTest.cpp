/*
 * Checks how the environment file becomes a record of logging settings, endpoint overrides and
 * update settings, and how bad content is contained so that one unreadable value does not spoil
 * the rest. The first half gives the parser a file in a temporary folder and compares the record
 * and the log lines. The second half goes through the process-wide accessors, which keep what they
 * read first, so those checks run in child processes that write the file before the first access.
 * The last test does the same for string maps from the machine-wide settings file, comparing a
 * plain reader with a table that is filled once.
 */
#include "preferences/EnvironmentJsonParser.h"
#include "preferences/ConfigMaps.h"
#include "preferences/EnvironmentPreferences.h"
#include "preferences/tests/SettingsTestSupport.h"
#include "service_library/tests/ChildProcess.h"
#include "test_support/TemporaryDirectory.h"
#include "json/JsonError.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>

namespace tolvan::preferences {
namespace {

using Channels = std::vector<std::pair<std::string, std::uint32_t>>;

// One file content and the whole record it must give. Rows spell out the defaults as well, so a
// changed default shows up in many of them.
struct EnvironmentFileCase {
    const char* name;
    // Nothing is written for a null text.
    const char* content;
    // Expected names with their levels already settled, in file order. A plain string takes the
    // general level of the file, an object brings its own: with `loggingLevel` 7, "requests" gets
    // 7 and "db" keeps its 8.
    Channels channels;
    std::uint32_t level;
    // The default depends on how far reading got: 10 when the file is missing or is not JSON, 5
    // when it parses but gives no usable count.
    std::uint32_t maxLogFiles;
    std::uint32_t maxLogFileSize;
    bool split;
    // No value means that the record must hold none either, which is checked as strictly as a
    // value.
    std::optional<std::string> updateChannel;
    // A text such as "seven" leaves this one unset while the `updateChannel` beside it is still
    // read.
    std::optional<std::int32_t> generation;
    // Hosts are kept as text, so a number in the file is expected as its digits: `"users": 5`
    // gives "5".
    std::vector<std::pair<std::string, std::string>> endpoints;
    // A fragment of a line that must be logged, or empty.
    std::string logged;
    // A fragment no line may hold, or empty.
    std::string notLogged = {};
};

class EnvironmentFileTable : public ::testing::TestWithParam<EnvironmentFileCase> {};

// The split of the logs is a truth value: any other kind keeps the one log, with the Warning.
TEST(EnvironmentFileSplitLogsTest, OnlyTrueSplitsTheLogs)
{
    // Texts, a number, an object and an array, each put unquoted into the JSON below so that its
    // kind is kept. The value `true` itself is covered by a row of the table.
    for (const char* stored : {R"("no")", R"("yes")", "1", "{}", "[]"}) {
        test_support::TemporaryDirectory folder;
        const std::string path = (folder / "environment.json").string();
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the parser opens the file.
        std::ofstream(path) << R"({"splitClientLogs": )" << stored << "}";
        // The capture has to exist before the parser, which does its reading and logging in the
        // constructor.
        service_library::LogCapture log(8);
        const EnvironmentJsonParser parser(path);
        EXPECT_FALSE(parser.environment().splitClientLogs) << stored;
        EXPECT_TRUE(log.contains("Ignoring the value of 'splitClientLogs' in '" + path + "'")) << stored;
    }
}

TEST_P(EnvironmentFileTable, ReadsTheRecord)
{
    const EnvironmentFileCase& row = GetParam();
    test_support::TemporaryDirectory folder;
    const std::string path = (folder / "environment.json").string();
    // For a null text the path stays without a file, which is a different case from a file holding
    // an empty object.
    if (row.content != nullptr) {
        std::ofstream(path) << row.content;
    }
    service_library::LogCapture log(8);
    const EnvironmentJsonParser parser(path);
    const Environment& environment = parser.environment();
    // Compares order and duplicates too, as both sides are sequences and not maps.
    EXPECT_EQ(environment.loggingChannels, row.channels);
    EXPECT_EQ(environment.loggingLevel, row.level);
    EXPECT_EQ(environment.maxLogFiles, row.maxLogFiles);
    EXPECT_EQ(environment.maxLogFileSize, row.maxLogFileSize);
    EXPECT_EQ(environment.splitClientLogs, row.split);
    // Presence is compared first, across two different optional types; the value is compared just
    // for rows that expect one.
    EXPECT_EQ(environment.updateChannel.hasValue(), row.updateChannel.has_value());
    if (row.updateChannel) {
        EXPECT_EQ(*environment.updateChannel, *row.updateChannel);
    }
    EXPECT_EQ(environment.selfUpdateGeneration.hasValue(), row.generation.has_value());
    if (row.generation) {
        EXPECT_EQ(*environment.selfUpdateGeneration, *row.generation);
    }
    // The equal size rules out extra entries, so the loop needs to look up just the expected
    // names.
    EXPECT_EQ(environment.endpoints.size(), row.endpoints.size());
    for (const auto& [name, host] : row.endpoints) {
        // Fatal on purpose: it leaves the test before `at` would throw for a missing name.
        ASSERT_EQ(environment.endpoints.count(name), 1U) << name;
        EXPECT_EQ(environment.endpoints.at(name), host);
    }
    if (!row.logged.empty()) {
        EXPECT_TRUE(log.contains(row.logged)) << row.logged;
    }
    // Used by the rows whose channel list is absent or null, which must take the default without a
    // complaint. A list of the wrong kind must log that same line.
    if (!row.notLogged.empty()) {
        EXPECT_FALSE(log.contains(row.notLogged)) << row.notLogged;
    }
}

// Two kinds of bad channel elements are told apart. The number 5 between "a" and "b" is skipped
// and both names survive, whereas an object without a level ends the walk, so the "b" after it is
// not read. A count of 0 falls back to 5 with a log line for `maxLogFiles`; -3 and "abc" fall back
// to 5 as well. A null `loggingLevel` gives the default of 6.
INSTANTIATE_TEST_SUITE_P(
    EnvironmentFile, EnvironmentFileTable,
    ::testing::Values(
        EnvironmentFileCase{"missing", nullptr, {}, 6, 10, 5, false, {}, {}, {}, ""},
        // Without the list the default holds, silently.
        EnvironmentFileCase{
            "empty object", "{}", {}, 6, 5, 5, false, {}, {}, {}, "", "Could not read logging channel information."},
        EnvironmentFileCase{"endpoints alone, as the local services write them",
                            R"({"endpoints": {"content-system": "127.0.0.1:4431"}})",
                            {},
                            6,
                            5,
                            5,
                            false,
                            {},
                            {},
                            {{"content-system", "127.0.0.1:4431"}},
                            "",
                            "Could not read logging channel information."},
        EnvironmentFileCase{"a null list",
                            R"({"loggingChannels": null})",
                            {},
                            6,
                            5,
                            5,
                            false,
                            {},
                            {},
                            {},
                            "",
                            "Could not read logging channel information."},
        EnvironmentFileCase{"a list that is not an array",
                            R"({"loggingChannels": "HttpTraffic"})",
                            {},
                            6,
                            5,
                            5,
                            false,
                            {},
                            {},
                            {},
                            "Could not read logging channel information."},
        EnvironmentFileCase{"not JSON", "{oops", {}, 6, 10, 5, false, {}, {}, {}, "Failed to deserialize '"},
        EnvironmentFileCase{"channels with levels",
                            R"({"loggingLevel": 7, "loggingChannels": ["requests", {"name": "db", "level": 8}]})",
                            {{"requests", 7}, {"db", 8}},
                            7,
                            5,
                            5,
                            false,
                            {},
                            {},
                            {},
                            ""},
        EnvironmentFileCase{"element skipped",
                            R"({"loggingChannels": ["a", 5, "b"]})",
                            {{"a", 6}, {"b", 6}},
                            6,
                            5,
                            5,
                            false,
                            {},
                            {},
                            {},
                            "Log channel element is neither a string nor an object. Skipping."},
        EnvironmentFileCase{"walk stops at a bad object",
                            R"({"loggingChannels": [{"name": "a"}, "b"]})",
                            {},
                            6,
                            5,
                            5,
                            false,
                            {},
                            {},
                            {},
                            "Could not read logging channel information."},
        EnvironmentFileCase{"zero file count",
                            R"({"maxLogFiles": 0, "maxLogFileSize": 0, "loggingChannels": []})",
                            {},
                            6,
                            5,
                            5,
                            false,
                            {},
                            {},
                            {},
                            "maxLogFiles read from environment.json (0) is non-positive, defaulting to 5."},
        EnvironmentFileCase{
            "negative and text counts",
            R"({"maxLogFiles": -3, "maxLogFileSize": "abc", "loggingLevel": null, "loggingChannels": []})",
            {},
            6,
            5,
            5,
            false,
            {},
            {},
            {},
            ""},
        EnvironmentFileCase{"channel, generation, split and counts",
                            R"({"updateChannel": "beta", "selfUpdateGeneration": 9, "splitClientLogs": true,
                                "maxLogFiles": 3, "maxLogFileSize": 12, "loggingChannels": []})",
                            {},
                            6,
                            3,
                            12,
                            true,
                            "beta",
                            9,
                            {},
                            ""},
        EnvironmentFileCase{"unreadable generation is ignored alone",
                            R"({"updateChannel": "beta", "selfUpdateGeneration": "seven", "loggingChannels": []})",
                            {},
                            6,
                            5,
                            5,
                            false,
                            "beta",
                            {},
                            {},
                            "Ignoring the value of 'selfUpdateGeneration'"},
        EnvironmentFileCase{"endpoint overrides",
                            R"({"endpoints": {"auth": "127.0.0.1:4431", "users": 5}, "loggingChannels": []})",
                            {},
                            6,
                            5,
                            5,
                            false,
                            {},
                            {},
                            {{"auth", "127.0.0.1:4431"}, {"users", "5"}},
                            ""},
        EnvironmentFileCase{"endpoints not an object",
                            R"({"endpoints": "auth", "loggingChannels": []})",
                            {},
                            6,
                            5,
                            5,
                            false,
                            {},
                            {},
                            {},
                            "Could not read endpoint override information."}),
    [](const ::testing::TestParamInfo<EnvironmentFileCase>& info) { return std::to_string(info.index); });

TEST(EnvironmentPreferences, AccessorsServeTheProcessRecordAndIgnoreLaterEdits)
{
    // The record is parsed once per process: the child makes it, the parent never does.
    const std::string result = service_library::testing_support::runInChild([] {
        testing_support::SettingsFilesTest::wipeRoots();
        const std::string path = fundamentals::constants::environmentFilePath;
        // Opening a file for writing does not create its folder, so the folder has to be made
        // first.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // `GamePieces` is listed twice with different levels, to show how the accessors deal with
        // a repeated name.
        std::ofstream(path) << R"({"loggingChannels": ["HttpTraffic", {"name": "GamePieces", "level": 7},
                                   {"name": "GamePieces", "level": 3}], "splitClientLogs": true,
                                   "endpoints": {"auth": "127.0.0.1:9"}, "selfUpdateGeneration": 4})";
        using namespace environment_preferences;
        // The first access, which reads the file and fixes the record. The logs are split when the
        // argument and the file both say so: true here, false for the next call although the file
        // still says true.
        const auto split = loggerConfig(true, logging::ConsoleChannelStream::None);
        const auto unsplit = loggerConfig(false, logging::ConsoleChannelStream::StandardError);
        std::ofstream(path) << R"({"endpoints": {"auth": "elsewhere"}})";
        // `HttpTraffic` has no level of its own and takes the default of 6, which lets Information
        // through but not Debug. `GamePieces` at 7 lets Debug through, and its second entry with 3
        // does not take that away. `Analytics` is not listed and is off even for Fatal. The count
        // of 3 shows that the configuration keeps the repeated channel.
        return fmt::format("{} {} {} {} {} {} {} {} {} {}", split.splitLogs, unsplit.splitLogs,
                           static_cast<int>(unsplit.consoleStream), split.channels.size(),
                           isLoggingChannelOnLevelEnabled("HttpTraffic", LoggerLevel::Information),
                           isLoggingChannelOnLevelEnabled("HttpTraffic", LoggerLevel::Debug),
                           isLoggingChannelOnLevelEnabled("GamePieces", LoggerLevel::Debug),
                           isLoggingChannelOnLevelEnabled("Analytics", LoggerLevel::Fatal),
                           endpointOverride("auth").valueOr("none"), selfUpdateGeneration());
    });
    EXPECT_EQ(result, "true false 2 3 true false true false 127.0.0.1:9 4");
}

TEST(EnvironmentPreferences, DefaultsWithoutTheFile)
{
    const std::string result = service_library::testing_support::runInChild([] {
        testing_support::SettingsFilesTest::wipeRoots();
        using namespace environment_preferences;
        // With no file the record holds the defaults, so the logs stay together although the
        // argument asks for a split.
        const auto config = loggerConfig(true, logging::ConsoleChannelStream::StandardLog);
        // Called with no file written by this test; the child must still reach its return.
        environment_preferences::deleteEnvironmentJson();
        // The last value joins two questions, so false means that neither an update channel nor an
        // override for "auth" exists.
        return fmt::format("{} {} {} {} {} {} {}", config.level, config.maxLogFiles, config.maxLogFileSize,
                           config.splitLogs, config.channels.size(), selfUpdateGeneration(),
                           updateChannel().hasValue() || endpointOverride("auth").hasValue());
    });
    // The 10 is the file count for a missing file, as in the "missing" row above, and 7 is the
    // generation used when none is stored.
    EXPECT_EQ(result, "6 10 5 false 0 7 false");
}

class ConfigMapsTest : public testing_support::SettingsFilesTest {};

TEST_F(ConfigMapsTest, ReadsMapsAndFallsBackForTheHeaders)
{
    // No settings file exists yet, and that reads as an empty map. The next lines see the file as
    // soon as it is written, so this reader does not hold on to its first answer.
    EXPECT_TRUE(readMapFromConfig("cefClientAppArguments").empty());
    writeText(systemFile(), R"({"m": {"b": "2", "a": 1}, "x": "text"})");
    // The number 1 arrives as the text "1".
    EXPECT_EQ(readMapFromConfig("m"), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    EXPECT_TRUE(readMapFromConfig("absent").empty());
    // An absent key is an empty map, but a key that is there with the wrong kind throws, so
    // callers have to be ready for the exception.
    EXPECT_THROW(readMapFromConfig("x"), json::JsonError);

    // The headers table is filled once per process: the child sees the fallback, the parent nothing.
    const std::string result = service_library::testing_support::runInChild([] {
        writeText(systemFile(), R"({"extraRequestHeaders": "x"})");
        service_library::LogCapture log(8);
        // The first access meets a text where an object belongs. Here the accessor does not throw
        // as the plain reader does; it logs and goes on with an empty table.
        const bool empty = config_preferences::extraRequestHeaders().empty();
        // A good value written now comes too late: the fallback is kept as the table of this
        // process, so the size stays 0 and the log line is not repeated.
        writeText(systemFile(), R"({"extraRequestHeaders": {"X-Test": "1"}})");
        return fmt::format("{} {} {}", empty, config_preferences::extraRequestHeaders().size(),
                           log.count("extraRequestHeaders had to fallback to the default value."));
    });
    EXPECT_EQ(result, "true 0 1");
    // A second child starts with an unfilled table, which the first one could no longer offer.
    const std::string filled = service_library::testing_support::runInChild([] {
        writeText(systemFile(), R"({"extraRequestHeaders": {"X-Test": "1", "X-Other": "two"}})");
        const auto& headers = config_preferences::extraRequestHeaders();
        // Emptying the file after the first access must not change the table: both headers are
        // still there, with "two" for `X-Other`.
        writeText(systemFile(), R"({})");
        return fmt::format("{} {}", headers.size(), config_preferences::extraRequestHeaders().at("X-Other"));
    });
    EXPECT_EQ(filled, "2 two");
}

}  // namespace
}  // namespace tolvan::preferences
