#pragma once

#include <cstdint>

namespace tolvan::browser {

// The requested geometry of a new window, in points and screen coordinates; a size of 0 by 0 asks
// for none in particular.
struct WindowInfo {
    bool topLevel = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool positionSet = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool maximised = false;

    bool operator==(const WindowInfo&) const = default;
};

}  // namespace tolvan::browser
