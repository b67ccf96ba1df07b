#pragma once

#include "fundamentals/ConstRangeExpression.h"
#include "fundamentals/Optional.h"
#include "http/HttpRequest.h"
#include "user_library/internals/GameInformationSource.h"
#include "user_library/internals/GameReleaseInformation.h"
#include "user_library/internals/OverridableImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
class GameReleaseKey;
class SupportedPlatform;
}  // namespace tolvan::fundamentals

namespace tolvan::games_db_data {
class GameId;
}

// The requests of the library service, the one place that fixes its wire format. They are only
// built here; the library service client and the library's cached collections send them. Every
// request is an authenticated https request to the configured library host; every id of a path
// is one encoded path segment.
namespace tolvan::user_library::internals::library {

// One page of the user's whole library; the first page without a token.
http::HttpRequest createFetchAllOwnedReleasesRequest(const std::uint64_t& userId,
                                                     const fundamentals::Optional<std::string>& pageToken);
// The library entry of one release of the user; the service answers 404 for a release the user
// does not have.
http::HttpRequest createGetLibraryForGameRequest(const fundamentals::GameReleaseKey& key, std::uint64_t userId);

// Adds the releases to the user's library on the platform of the path, in one request whose body
// holds one entry per release, in order, with its information labelled "imported". Throws
// TracedError, before anything is built, for a field set without a value.
http::HttpRequest
createAddOwnershipRequest(std::uint64_t userId, const fundamentals::SupportedPlatform& platform,
                          fundamentals::ConstRangeExpression<std::vector<GameReleaseInformation>> const& releases);
// Changes the one release the information names (its own grk()).
http::HttpRequest createUpdateOwnershipRequest(const std::uint64_t& userId, const GameReleaseInformation& information,
                                               GameInformationSource source);
// Applies the same change to every release of the list (in order, duplicates kept).
http::HttpRequest createUpdateOwnershipRequest(const std::uint64_t& userId,
                                               const std::vector<fundamentals::GameReleaseKey>& keys,
                                               const GameReleaseInformation& information, GameInformationSource source);
// Removes releases from the user's library.
http::HttpRequest createDeleteOwnershipRequest(const std::uint64_t& userId, const fundamentals::GameReleaseKey& key);
http::HttpRequest createDeleteOwnershipRequest(const std::uint64_t& userId,
                                               const std::vector<fundamentals::GameReleaseKey>& keys);
// Drops the user's override of one image kind.
http::HttpRequest createDeleteImageRequest(const std::uint64_t& userId, const fundamentals::GameReleaseKey& key,
                                           const OverridableImage& image);
http::HttpRequest createDeleteImageRequest(const std::uint64_t& userId,
                                           const std::vector<fundamentals::GameReleaseKey>& keys,
                                           const OverridableImage& image);
// The user's friends who own the game.
http::HttpRequest createFriendsOwningRequest(const std::uint64_t& userId, const games_db_data::GameId& gameId);

}  // namespace tolvan::user_library::internals::library
