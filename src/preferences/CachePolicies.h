#pragma once

namespace tolvan::preferences {

// Tags that decide whether a setting keeps the last value it read or wrote in memory.
struct AlwaysCachePolicy {};
struct NeverCachePolicy {};

}  // namespace tolvan::preferences
