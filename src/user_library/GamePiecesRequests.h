#pragma once

#include "data_pieces/DataPieceQuerySource.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ToString.h"

#include <Poco/SharedPtr.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::user_library {

namespace internals {

// A request for pieces: every identifier for every release key, with who asked.
struct GamesPiecesPullRequest {
    std::set<fundamentals::GameReleaseKey> gameReleaseKeys;
    std::set<std::string> pieceIds;
    data_pieces::DataPieceQuerySource querySource = data_pieces::DataPieceQuerySource::Unknown;
};

// The user's own values of pieces: per release key the value text of each identifier to set, the
// releases of a group change in the order given, and per release key and identifier the parts to
// clear.
struct GamePiecesPushRequest {
    using ValuesToSet = std::unordered_map<fundamentals::GameReleaseKey, std::unordered_map<std::string, std::string>>;
    using ValuesToClear =
        std::unordered_map<fundamentals::GameReleaseKey, std::unordered_map<std::string, std::set<std::string>>>;

    ValuesToSet valuesToSet;
    std::vector<fundamentals::GameReleaseKey> gameReleaseKeys;
    ValuesToClear valuesToClear;
};

// A release key read from a page. Besides what the key itself refuses, a platform the client does
// not know and an id that could name
// another place once it is part of a path or a URL ("." or "..", a separator, '?', '#', '%' or a
// control character) is refused with a TracedError.
fundamentals::GameReleaseKey pageGameReleaseKey(const std::string& text);

}  // namespace internals

// The page's "gameReleaseKeys" and "pieceIds"; the query source is left for the caller. Throws
// TracedError for missing or malformed arguments and for keys that do not parse.
internals::GamesPiecesPullRequest createGamesPiecesPullRequest(const Poco::SharedPtr<Poco::JSON::Object>& arguments);

// The page's "overrides": the values to set when `set`, else the parts to clear. Throws TracedError
// for missing, null or malformed fields and for keys that do not parse.
internals::GamePiecesPushRequest createGamePiecesPushRequest(const Poco::JSON::Object& arguments, bool set);

}  // namespace tolvan::user_library

namespace tolvan::fundamentals::string_algorithms {

// "source: {source}, keys ({count}): [{key}, ...], pieceIds ({count}): [{id}, ...]", for log lines.
template <>
std::string
toString<user_library::internals::GamesPiecesPullRequest>(const user_library::internals::GamesPiecesPullRequest& value);

}  // namespace tolvan::fundamentals::string_algorithms
