#pragma once

#include <cstdint>

namespace tolvan::content_system {

// The kind of operation a build is chosen for.
enum class BuildSelectionStrategy : std::uint8_t {
    Install = 0,
    Update = 1,
    Repair = 2,
};

}  // namespace tolvan::content_system
