#pragma once

#include <cstdint>

namespace tolvan::fundamentals {

// Whether the in-game overlay may attach to a launched game; the numbers are those of the
// communication service's overlay-support values and are logged as numbers.
enum class OverlaySupport : std::int32_t {
    NotAvailable = 0,
    Disabled = 1,
    Enabled = 2,
};

}  // namespace tolvan::fundamentals
