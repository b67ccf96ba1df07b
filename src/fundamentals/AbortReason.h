#pragma once

#include "fundamentals/EnumTraits.h"

#include <fmt/core.h>

#include <cstdint>
#include <iosfwd>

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

namespace enum_traits {

template <>
struct EnumTraits<AbortReason> : ValueNameTable<AbortReason> {
    static constexpr std::string_view typeName = "AbortReason";
    static constexpr ValueName<AbortReason> valueNames[] = {
        {AbortReason::None, "None"},
        {AbortReason::ClientShutdown, "ClientShutdown"},
        {AbortReason::UserRequestedSuspend, "UserRequestedSuspend"},
        {AbortReason::UserRequestedDelete, "UserRequestedDelete"},
        {AbortReason::AuthLost, "AuthLost"},
        {AbortReason::ProductUninstalled, "ProductUninstalled"},
    };
};

}  // namespace enum_traits

// Writes the value name; throws std::logic_error for a number that is no AbortReason.
std::ostream& operator<<(std::ostream& stream, const AbortReason& reason);

}  // namespace tolvan::fundamentals

// Writes the value name and, unlike the other enumerations, takes no format specification.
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
