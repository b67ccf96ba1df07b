/*
 * Defines a product's store state together with two separate sets of texts for it. The trait table
 * holds camel-case names for the enum helpers, one of which the stream operator calls, while
 * storeProductStateFromText reads the hyphenated names of store documents. A new state needs an
 * entry in the enum and in both tables.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <utility>

namespace tolvan::website_data {

// Where a product stands in the store.
enum class StoreProductState : std::int32_t {
    Default = 0,
    ComingSoon = 1,
    Preorder = 2,
    EarlyAccess = 3,
    Unavailable = 4,
};

}  // namespace tolvan::website_data

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::website_data::StoreProductState> : ValueNameTable<tolvan::website_data::StoreProductState> {
    using E = tolvan::website_data::StoreProductState;
    static constexpr std::string_view typeName = "StoreProductState";
    // These names differ from the document texts: ComingSoon is "comingSoon" here but
    // "coming-soon" in storeProductStateFromText, so the two tables are not interchangeable.
    static constexpr ValueName<E> valueNames[] = {
        {E::Default, "default"},         {E::ComingSoon, "comingSoon"},   {E::Preorder, "preorder"},
        {E::EarlyAccess, "earlyAccess"}, {E::Unavailable, "unavailable"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::website_data {

inline std::ostream& operator<<(std::ostream& stream, const StoreProductState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

// The state a store document names by its text ("coming-soon", "early-access", ...); exact,
// case-sensitive; none for any other text.
inline std::optional<StoreProductState> storeProductStateFromText(std::string_view text)
{
    constexpr std::pair<std::string_view, StoreProductState> texts[] = {
        {"default", StoreProductState::Default},         {"coming-soon", StoreProductState::ComingSoon},
        {"preorder", StoreProductState::Preorder},       {"early-access", StoreProductState::EarlyAccess},
        {"unavailable", StoreProductState::Unavailable},
    };
    // The scan compares whole texts: "early-access" matches the fourth entry, while "Early-Access"
    // or "earlyAccess" matches none and falls through to nullopt.
    for (const auto& [name, state] : texts) {
        if (name == text) {
            return state;
        }
    }
    return std::nullopt;
}

}  // namespace tolvan::website_data
