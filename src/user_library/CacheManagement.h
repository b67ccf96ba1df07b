#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <set>
#include <vector>

namespace tolvan::user_library::cache_management {

// Forces an update of the cached library pieces of these releases from the backends. For now the
// request is only recorded; the library's schedulers take it over.
void updateSelectedCacheFromBackends(const std::set<fundamentals::GameReleaseKey>& releaseKeys);

// The key sets asked for so far, oldest first (a copy). Thread-safe.
std::vector<std::set<fundamentals::GameReleaseKey>> requestedSelectedCacheUpdates();
// Forgets the recorded requests.
void clearRequestedSelectedCacheUpdates();

}  // namespace tolvan::user_library::cache_management
