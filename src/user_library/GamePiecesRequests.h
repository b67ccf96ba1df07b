#pragma once

#include "data_pieces/DataPieceQuerySource.h"
#include "fundamentals/GameReleaseKey.h"

#include <map>
#include <set>
#include <string>

namespace tolvan::user_library {

// A page's request for pieces: every identifier for every release key.
struct GamesPiecesPullRequest {
    std::set<fundamentals::GameReleaseKey> gameReleaseKeys;
    std::set<std::string> pieceIds;
    data_pieces::DataPieceQuerySource querySource = data_pieces::DataPieceQuerySource::Unknown;
};

// A page's own values of pieces: per release key, the value text of each identifier.
struct GamePiecesPushRequest {
    std::map<fundamentals::GameReleaseKey, std::map<std::string, std::string>> pieces;
};

}  // namespace tolvan::user_library
