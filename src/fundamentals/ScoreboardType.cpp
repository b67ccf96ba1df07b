/*
 * Parses and prints scoreboard types through the shared enumeration traits.
 */
#include "fundamentals/ScoreboardType.h"

namespace tolvan::fundamentals {

ScoreboardType toScoreboardType(const std::string& text)
{
    const Optional<ScoreboardType> type = enum_traits::EnumTraits<ScoreboardType>::tryFromValueName(text);
    // Only unlisted text is rejected; "unknown" is listed and yields Unknown without throwing.
    if (!type) {
        enum_traits::throwUnrecognisedText<ScoreboardType>(text);
    }
    return *type;
}

std::ostream& operator<<(std::ostream& stream, const ScoreboardType& type)
{
    return enum_traits::writeTo(stream, type);
}

}  // namespace tolvan::fundamentals
