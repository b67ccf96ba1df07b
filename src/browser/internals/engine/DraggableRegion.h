#pragma once

#include <cstdint>

namespace tolvan::browser::internals::engine {

// A rectangle of a page, in page pixels, that drags its window (or, when not draggable, excludes
// itself from the regions around it).
struct DraggableRegion {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool draggable = false;

    bool operator==(const DraggableRegion&) const = default;
};

}  // namespace tolvan::browser::internals::engine
