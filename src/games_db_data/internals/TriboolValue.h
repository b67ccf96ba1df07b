/*
 * Wraps a Tribool in a type of its own per Tag, so that one flag cannot be passed or compared as
 * another, while streaming and formatting are handed on to the Tribool.
 */
#pragma once

#include "fundamentals/Tribool.h"

#include <fmt/core.h>

#include <ostream>

namespace tolvan::games_db_data::internals {

// A stored three-state flag of a release; Tag tells the flags apart. It formats as its Tribool.
template <typename Tag>
struct TriboolValue {
    static TriboolValue create(fundamentals::Tribool value) { return TriboolValue{value}; }
    friend bool operator==(const TriboolValue&, const TriboolValue&) = default;

    // A flag built without a value is thus Unknown, which is a storable value and not the same as
    // NULL.
    fundamentals::Tribool value = fundamentals::Tribool::Unknown;
};

template <typename Tag>
std::ostream& operator<<(std::ostream& stream, const TriboolValue<Tag>& value)
{
    return stream << value.value;
}

}  // namespace tolvan::games_db_data::internals

template <typename Tag>
struct fmt::formatter<tolvan::games_db_data::internals::TriboolValue<Tag>>
    : fmt::formatter<tolvan::fundamentals::Tribool> {
    template <typename FormatContext>
    auto format(const tolvan::games_db_data::internals::TriboolValue<Tag>& value, FormatContext& context) const
    {
        return fmt::formatter<tolvan::fundamentals::Tribool>::format(value.value, context);
    }
};
