#pragma once

#include <fmt/core.h>

namespace tolvan::fundamentals {

// Whether the client runs in single-game mode. Formats as its boolean does, with the whole of fmt's
// specification for bool (dynamic width included).
struct SingleGameMode {
    bool enabled = false;

    bool operator==(const SingleGameMode&) const = default;
};

}  // namespace tolvan::fundamentals

template <>
struct fmt::formatter<tolvan::fundamentals::SingleGameMode> : fmt::formatter<bool> {
    template <typename Context>
    auto format(const tolvan::fundamentals::SingleGameMode& mode, Context& context) const -> decltype(context.out())
    {
        return fmt::formatter<bool>::format(mode.enabled, context);
    }
};
