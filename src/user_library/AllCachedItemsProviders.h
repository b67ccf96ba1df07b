#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <cstdint>
#include <functional>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library {

// Creates the library's six cached backend collections (owned releases, one owned release,
// games-database releases, achievement counts, play times and touches) and registers them with
// the process-wide registry; identifiers already taken keep their providers. Every request and
// every certificate lookup asks `userId` anew. With `singleGameRelease` the paged collections keep
// only that release.
void initializeAllCachedItemsProviders(http::AuthenticatedRequestSender& sender, std::function<std::uint64_t()> userId,
                                       const fundamentals::Optional<fundamentals::GameReleaseKey>& singleGameRelease);

}  // namespace tolvan::user_library
