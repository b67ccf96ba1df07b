#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::fundamentals {

// The kinds of scoreboard the library asks the backend for.
enum class ScoreboardType : std::int32_t {
    Unknown = 0,
    GamesAcquired = 1,
    AchievementsTotal = 2,
    Achievements100 = 3,
    AchievementsLegendary = 4,
    GameTimeTotal = 5,
    GameTime100H = 6,
};

}  // namespace tolvan::fundamentals

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<ScoreboardType> : ValueNameTable<ScoreboardType> {
    using E = ScoreboardType;
    static constexpr std::string_view typeName = "ScoreboardType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Unknown, "unknown"},
        {E::GamesAcquired, "gamesAcquired"},
        {E::AchievementsTotal, "achievementsTotal"},
        {E::Achievements100, "achievements100"},
        {E::AchievementsLegendary, "achievementsLegendary"},
        {E::GameTimeTotal, "gameTimeTotal"},
        {E::GameTime100H, "gameTime100H"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::fundamentals {

// The value whose text is exactly the given one; any other text throws std::logic_error
// "Unrecognized ScoreboardType value: <text>".
ScoreboardType toScoreboardType(const std::string& text);

std::ostream& operator<<(std::ostream& stream, const ScoreboardType& type);

}  // namespace tolvan::fundamentals
