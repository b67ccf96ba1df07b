#pragma once

#include <cstdint>

namespace tolvan::browser::internals::engine {

// Why a page's renderer process ended.
enum class RenderTermination : std::int32_t {
    Abnormal = 0,
    Killed = 1,
    Crashed = 2,
    Normal = 3,
};

}  // namespace tolvan::browser::internals::engine
