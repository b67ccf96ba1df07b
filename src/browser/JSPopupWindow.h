#pragma once

#include "fundamentals/Optional.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tolvan::browser {

// A pop-up window a page asked for: its target name and URL, and where and how big the client is
// to open it.
struct JSPopupWindow {
    std::int32_t kind = 0;
    std::string name;
    std::string url;
    fundamentals::Optional<std::string> windowName;
    fundamentals::Optional<std::pair<std::int32_t, std::int32_t>> size;
    fundamentals::Optional<std::pair<std::int32_t, std::int32_t>> position;
};

}  // namespace tolvan::browser
