#pragma once

#include "fundamentals/Optional.h"
#include "games_db_data/GamesDbIds.h"
#include "http/HttpRequest.h"

#include <chrono>
#include <string>

namespace tolvan::fundamentals {
class GameReleaseKey;
}

namespace tolvan::backend_apis {

// Requests of the games database: unauthenticated, JSON both ways, answered from the ETag cache
// when unchanged, and with the user's "_nocache" text when one is set. A library certificate
// travels in "X-QOV-Library-Cert" and makes the request carry the bearer token.
http::HttpRequest createGetGamesDbForReleaseRequest(const fundamentals::GameReleaseKey& key,
                                                    const fundamentals::Optional<std::string>& certificate);
http::HttpRequest createGetGamesDbForReleaseRequest(const games_db_data::ReleaseId& releaseId,
                                                    const fundamentals::Optional<std::string>& certificate);
http::HttpRequest createGetGamesDbForGameRequest(const games_db_data::GameId& gameId);
http::HttpRequest createGetGameIdsRequest(const std::string& title);
http::HttpRequest createGetUpdatedReleasesRequest(const std::chrono::sys_seconds& since,
                                                  const fundamentals::Optional<std::string>& pageToken);
http::HttpRequest recentlyPopularRequest();

}  // namespace tolvan::backend_apis
