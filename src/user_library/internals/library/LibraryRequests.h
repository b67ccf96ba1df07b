#pragma once

#include "fundamentals/Optional.h"
#include "http/HttpRequest.h"

#include <cstdint>
#include <string>

namespace tolvan::fundamentals {
class GameReleaseKey;
}

namespace tolvan::user_library::internals::library {

// One page of the user's whole library; the first page without a token.
http::HttpRequest createFetchAllOwnedReleasesRequest(const std::uint64_t& userId,
                                                     const fundamentals::Optional<std::string>& pageToken);
// The library entry of one release of the user; the service answers 404 for a release the user
// does not have.
http::HttpRequest createGetLibraryForGameRequest(const fundamentals::GameReleaseKey& key, std::uint64_t userId);

}  // namespace tolvan::user_library::internals::library
