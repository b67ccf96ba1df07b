#include "game_tracking/PlayTimeClock.h"

#include "test_support/FileContents.h"
#include "test_support/ManualClock.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace tolvan::game_tracking {
namespace {

// The clock runs ahead by the whole seconds of the file; anything else puts it at the base's time.
TEST(PlayTimeClockTest, RunsAheadByTheSecondsOfItsFileAndByNoneForAnythingElse)
{
    test_support::TemporaryDirectory folder;
    const std::filesystem::path file = folder / "play-clock";
    test_support::ManualSteadyClock base(std::chrono::steady_clock::time_point(std::chrono::hours(5)));
    const FileMovedSteadyClock clock(file.string(), base);
    EXPECT_EQ(clock.ahead(), std::chrono::seconds(0)) << "no file";
    EXPECT_EQ(clock.now(), base.now());
    struct Row {
        std::string text;
        long long ahead;
    };
    const Row rows[] = {
        {"60", 60},
        {"60\n", 60},
        {"0", 0},
        {"604800", 604800},
        {"604801", 0},
        {"-60", 0},
        {"", 0},
        {"\n", 0},
        {" 60", 0},
        {"60 ", 0},
        {"60\n\n", 0},
        {"1e3", 0},
        {"sixty", 0},
        {"99999999999999999999999999", 0},
        {std::string("6\0", 2), 0},
    };
    for (const auto& row : rows) {
        test_support::writeFileContents(file, row.text);
        EXPECT_EQ(clock.ahead(), std::chrono::seconds(row.ahead)) << row.text;
        EXPECT_EQ(clock.now(), base.now() + std::chrono::seconds(row.ahead)) << row.text;
    }
    // It follows its base as well as its file.
    test_support::writeFileContents(file, "120");
    base.advance(std::chrono::seconds(7));
    EXPECT_EQ(clock.now(), base.now() + std::chrono::minutes(2));
    std::filesystem::remove(file);
    EXPECT_EQ(clock.now(), base.now());
    // A folder of that name is no file of seconds.
    std::filesystem::create_directory(file);
    EXPECT_EQ(clock.ahead(), std::chrono::seconds(0));
}

}  // namespace
}  // namespace tolvan::game_tracking
