/*
 * Tests the text forms of ScoreboardType, TrayState and User. The enumerations are written through
 * toString and streams, and ScoreboardType is also parsed back from text. Values and texts outside
 * the tables raise a std::logic_error, whose message logicErrorOf hands back for comparison.
 */
#include "fundamentals/ScoreboardType.h"
#include "fundamentals/ToString.h"
#include "fundamentals/TrayState.h"
#include "fundamentals/User.h"
#include "test_support/LogicErrorOf.h"
#include "test_support/Streamed.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::fundamentals {
namespace {

using test_support::streamed;

using test_support::logicErrorOf;

TEST(ScoreboardTypeTest, EveryValueHasItsTextAndParsesBack)
{
    const std::vector<std::pair<ScoreboardType, std::string>> table{
        {ScoreboardType::Unknown, "unknown"},
        {ScoreboardType::GamesAcquired, "gamesAcquired"},
        {ScoreboardType::AchievementsTotal, "achievementsTotal"},
        {ScoreboardType::Achievements100, "achievements100"},
        {ScoreboardType::AchievementsLegendary, "achievementsLegendary"},
        {ScoreboardType::GameTimeTotal, "gameTimeTotal"},
        {ScoreboardType::GameTime100H, "gameTime100H"},
    };
    for (const auto& [value, text] : table) {
        EXPECT_EQ(string_algorithms::toString(value), text);
        EXPECT_EQ(streamed(value), text);
        // Reading back the text just written keeps the two directions of the conversion in step.
        EXPECT_EQ(toScoreboardType(string_algorithms::toString(value)), value);
    }
}

TEST(ScoreboardTypeTest, UnknownTextsAndNumbersFailStrictly)
{
    // Matching is exact: an empty text, a capital first letter, a leading blank or a lower-case h
    // at the end is enough to be refused.
    for (const std::string text : {"", "GamesAcquired", " gamesAcquired", "gameTime100h"}) {
        EXPECT_EQ(logicErrorOf([&] { toScoreboardType(text); }), "Unrecognized ScoreboardType value: " + text);
    }
    // The cast makes a value with no name. It must throw and not fall back to "unknown", because
    // that text belongs to the real value Unknown.
    EXPECT_EQ(logicErrorOf([] { string_algorithms::toString(static_cast<ScoreboardType>(7)); }),
              "Unrecognised conversion of the strong enumeration type ScoreboardType(7) to its weak type mapping.");
    // Streaming applies the same check, and the message keeps the sign of the number.
    EXPECT_EQ(logicErrorOf([] { streamed(static_cast<ScoreboardType>(-1)); }),
              "Unrecognised conversion of the strong enumeration type ScoreboardType(-1) to its weak type mapping.");
}

TEST(TrayStateTest, TextsAndStrictFailure)
{
    EXPECT_EQ(string_algorithms::toString(TrayState::MinimizedToTray), "minimizedToTray");
    EXPECT_EQ(string_algorithms::toString(TrayState::NotMinimizedToTray), "notMinimizedToTray");
    EXPECT_EQ(streamed(TrayState::Unknown), "unknown");
    // The number 3 has no TrayState name, so it fails even though the type has an Unknown value.
    EXPECT_EQ(logicErrorOf([] { string_algorithms::toString(static_cast<TrayState>(3)); }),
              "Unrecognised conversion of the strong enumeration type TrayState(3) to its weak type mapping.");
}

TEST(UserTest, WritesTheIdInDecimal)
{
    const User none{UserEmptyId};
    // The largest id is 2^64 - 1. Passing it through a signed 64-bit type would write it as -1, so
    // this shows that the id stays unsigned.
    const User largest{std::numeric_limits<std::uint64_t>::max()};
    EXPECT_EQ(fmt::format("{}", none), "0");
    EXPECT_EQ(streamed(none), "0");
    EXPECT_EQ(fmt::format("{}", largest), "18446744073709551615");
    EXPECT_EQ(streamed(largest), "18446744073709551615");
    // A User can also stand inside a longer format string.
    EXPECT_EQ(fmt::format("user={}", User{48151623}), "user=48151623");
}

}  // namespace
}  // namespace tolvan::fundamentals
