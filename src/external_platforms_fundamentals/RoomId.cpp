/*
 * Supplies the prefix and separator for the written form of room ids and makes that form available
 * through toString.
 */
#include "external_platforms_fundamentals/RoomId.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::external_platforms_fundamentals {

RoomId::RoomId(fundamentals::SupportedPlatform platform, std::string id)
    : SupportedPlatformBasedId(std::move(platform), std::move(id))
{
}

const std::string& RoomId::idPrefix()
{
    static const std::string prefix = "r/";
    return prefix;
}

const std::string& RoomId::idSeparator()
{
    static const std::string separator = "_";
    return separator;
}

}  // namespace tolvan::external_platforms_fundamentals

// Goes through the fmt formatter declared in the header, so both ways of writing a room id give
// the same text.
template <>
std::string tolvan::fundamentals::string_algorithms::toString<tolvan::external_platforms_fundamentals::RoomId>(
    const tolvan::external_platforms_fundamentals::RoomId& value)
{
    return fmt::format("{}", value);
}
