#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::fundamentals {

// Why an operation was cancelled through its AbortSignal.
enum class AbortReason : std::int32_t {
    None = 0,
    ClientShutdown = 1,
    UserRequestedSuspend = 2,
    UserRequestedDelete = 3,
    AuthLost = 4,
    ProductUninstalled = 5,
};

// Writes the value name; throws std::logic_error for a number that is no AbortReason.
std::ostream& operator<<(std::ostream& stream, const AbortReason& reason);

}  // namespace tolvan::fundamentals

// Writes the value name; takes no format specification.
template <>
struct fmt::formatter<tolvan::fundamentals::AbortReason> {
    constexpr auto parse(fmt::format_parse_context& context)
    {
        auto it = context.begin();
        if (it != context.end() && *it != '}') {
            context.on_error("AbortReason takes no format specification");
        }
        return it;
    }
    fmt::format_context::iterator format(const tolvan::fundamentals::AbortReason& reason,
                                         fmt::format_context& context) const;
};
