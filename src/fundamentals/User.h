#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <iosfwd>

namespace tolvan::fundamentals {

// The numeric id of a user account.
struct User {
    std::uint64_t id = 0;

    friend bool operator==(const User&, const User&) = default;
};

// The id of no user, for data that belongs to no particular user.
inline constexpr std::uint64_t UserEmptyId = 0;

// The id in decimal.
std::ostream& operator<<(std::ostream& stream, const User& user);

}  // namespace tolvan::fundamentals

// "{}" only: the id in decimal.
template <>
struct fmt::formatter<tolvan::fundamentals::User> {
    constexpr auto parse(format_parse_context& context) -> format_parse_context::iterator
    {
        auto position = context.begin();
        if (position != context.end() && *position != '}') {
            context.on_error("User takes no format specification");
        }
        return position;
    }

    template <typename Context>
    auto format(const tolvan::fundamentals::User& user, Context& context) const -> decltype(context.out())
    {
        return fmt::format_to(context.out(), "{}", user.id);
    }
};
