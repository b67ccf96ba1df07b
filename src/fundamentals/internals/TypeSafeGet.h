#pragma once

#include <utility>

namespace tolvan::fundamentals {
namespace internals {

// The value wrapped by a strong type (for a subscription name, its text), as a constant reference:
// the projection that joins lists of strong types.
struct TypeSafeGet {
    template <typename Strong>
    decltype(auto) operator()(const Strong& value) const
    {
        if constexpr (requires { value.get_value(); }) {
            return value.get_value();
        } else if constexpr (requires { value.get(); }) {
            return value.get();
        } else {
            return get(value);  // a free get() beside the strong type
        }
    }
};

}  // namespace internals

inline constexpr internals::TypeSafeGet typeSafeGet{};

}  // namespace tolvan::fundamentals
