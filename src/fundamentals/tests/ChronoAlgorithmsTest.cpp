/*
 * Pins down the time helpers: rounding down to a period, reading and writing ISO 8601 text, and
 * the current time. Fixed cases compare against literal counts since the epoch, built with at and
 * atMicroseconds. The last case has no fixed answer, so it brackets the result between readings of
 * the system clock.
 */
#include "fundamentals/ChronoAlgorithms.h"

#include "error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <regex>

namespace tolvan::fundamentals::chrono_algorithms {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

EpochSeconds at(std::int64_t secondsSinceEpoch)
{
    return EpochSeconds(seconds(secondsSinceEpoch));
}

EpochMicroseconds atMicroseconds(std::int64_t microsecondsSinceEpoch)
{
    return EpochMicroseconds(microseconds(microsecondsSinceEpoch));
}

TEST(ChronoAlgorithmsTest, FloorRoundsTowardTheEpoch)
{
    struct Row {
        std::int64_t time;
        std::int64_t period;
        std::int64_t expected;
    };
    // The row -15 / 10 expects -10, where a mathematical floor would give -20: times before the
    // epoch round up towards it. 86399 is the last second of the first day, so it falls back to 0.
    const Row rows[] = {
        {1000005, 10, 1000000}, {1000000, 10, 1000000}, {86399, 86400, 0}, {7, 1, 7}, {-15, 10, -10}, {0, 60, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(floorEpochTimePoint(at(row.time), seconds(row.period)), at(row.expected))
            << row.time << " / " << row.period;
    }
}

TEST(ChronoAlgorithmsTest, FloorRefusesAPeriodThatIsNotPositive)
{
    EXPECT_THROW(floorEpochTimePoint(at(100), seconds(0)), error_handling::TracedError);
    EXPECT_THROW(floorEpochTimePoint(at(100), seconds(-10)), error_handling::TracedError);
}

TEST(ChronoAlgorithmsTest, Iso8601RoundTripsInUtc)
{
    struct Row {
        const char* text;
        std::int64_t seconds;
    };
    // Covers the epoch itself, a leap day, the first second beyond a signed 32-bit count, and a
    // time before the epoch.
    const Row rows[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2024-02-29T23:59:59Z", 1709251199},
        {"2038-01-19T03:14:08Z", 2147483648},
        {"1969-12-31T23:59:59Z", -1},
    };
    for (const auto& row : rows) {
        const auto parsed = parseIso8601(row.text);
        // Parsing yields microseconds, so the expected seconds are scaled by 1000000.
        EXPECT_EQ(parsed, atMicroseconds(row.seconds * 1000000)) << row.text;
        EXPECT_EQ(asIso8601(parsed), row.text);
    }
}

TEST(ChronoAlgorithmsTest, ParsesOffsetsAndFractions)
{
    // 02:00 at two hours ahead of UTC is midnight in UTC.
    EXPECT_EQ(parseIso8601("2024-01-01T02:00:00+02:00"), parseIso8601("2024-01-01T00:00:00Z"));
    EXPECT_EQ(parseIso8601("2024-01-01T00:00:00.250Z"), atMicroseconds(1704067200250000));
}

TEST(ChronoAlgorithmsTest, WritingDropsTheFractionOfASecond)
{
    // One microsecond short of the next second still writes the old second, so writing truncates
    // rather than rounds.
    EXPECT_EQ(asIso8601(atMicroseconds(1704067200000000 + 999999)), "2024-01-01T00:00:00Z");
    EXPECT_EQ(asIso8601(atMicroseconds(1704067200000000 + 1000000)), "2024-01-01T00:00:01Z");
}

TEST(ChronoAlgorithmsTest, InvalidTextIsATracedError)
{
    // Besides empty and wordy text, this tries a thirteenth month and a day that February lacks.
    for (const std::string text : {"", "yesterday", "2024-13-01T00:00:00Z", "2024-02-30"}) {
        try {
            parseIso8601(text);
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Failed to parse ISO 8601 date: " + text);
        }
    }
}

TEST(ChronoAlgorithmsTest, NowFormsFollowTheSystemClock)
{
    // Cut to whole seconds like the value under test; with its fraction kept, this reading could
    // exceed a correct result from the same second.
    const auto before = std::chrono::time_point_cast<seconds>(std::chrono::system_clock::now());
    const auto now = epochNow();
    const auto after = std::chrono::time_point_cast<seconds>(std::chrono::system_clock::now());
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);

    const std::string text = iso8601Now();
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"))) << text;
    // Reading the text back lets the same bracket check its value, not just its shape.
    const auto parsed = std::chrono::time_point_cast<seconds>(parseIso8601(text));
    EXPECT_LE(before, parsed);
    EXPECT_LE(parsed.time_since_epoch().count(), epochNow().time_since_epoch().count());
}

}  // namespace
}  // namespace tolvan::fundamentals::chrono_algorithms
