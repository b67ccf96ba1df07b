#pragma once

#include <cstdint>

namespace tolvan::preferences {

// Whether the files of a download are fetched in a shuffled order (the remote configuration's
// "downloadOrderRandomization", on when absent).
enum class DownloadOrderRandomization : std::uint8_t {
    Off = 0,
    On = 1,
};

}  // namespace tolvan::preferences
