#pragma once

#include "user_library/internals/GamePieceSynthesizer.h"

#include <map>
#include <set>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

// The one place where the game-piece pullers and the piece types they handle are registered. Each
// table is built on first use and read-only afterwards, so any thread may read it.
namespace tolvan::user_library::internals {

using SupportedPiecesTable = std::map<std::type_index, std::set<std::string>>;

// The piece types each of the 22 pullers fills.
const SupportedPiecesTable& supportedPiecesByPullerType();
// The piece types 7 of them add to the requests they answer; no type twice.
const GamePieceSynthesizer::Table& synthesizedPiecesByPullerType();
// Whether the cacher stores what the puller filled: true for 14 of the 22.
bool isPullerResultForCaching(const std::type_index& puller);
// Whether the puller is one of the 22, cached or not.
bool isPullerKnownToCacher(const std::type_index& puller);

// How a puller's thread gives it what it needs.
enum class PullerThreadKind {
    // Built from the thread's abort signal (and the environment).
    Simple,
    // Also given the thread's own main-database connection.
    Database,
};

struct PullerThreadEntry {
    std::type_index puller;
    std::string threadName;
    PullerThreadKind kind;
    // Whether the puller adds the sibling pieces of what it answers.
    bool synthesizes;
    // Whether the thread runs only when the client has other platforms.
    bool needsExternalPlatforms;
};

// The game-piece scheduler's threads, in the order they are created.
const std::vector<PullerThreadEntry>& pullerThreadTable();

// The pullers a filler sends a request to first, and per puller those that get what it left unfilled,
// each list in the order its requests are queued.
struct GamePiecesFillerList {
    std::vector<std::type_index> firstPullers;
    std::vector<std::pair<std::type_index, std::vector<std::type_index>>> dependants;
};

// The lists of the scheduler's fillers; the puller of other platforms joins them only when it runs.
GamePiecesFillerList requestRespondingFillerList(bool withExternalPlatforms);
GamePiecesFillerList refreshFillerList(bool withExternalPlatforms);
GamePiecesFillerList cacheInvalidatingFillerList(bool withExternalPlatforms);
GamePiecesFillerList nonGamesDbCacheInvalidatingFillerList(bool withExternalPlatforms);

}  // namespace tolvan::user_library::internals
