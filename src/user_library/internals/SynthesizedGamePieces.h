#pragma once

#include "user_library/internals/GamePieceSynthesizer.h"

// The pullers that add the pieces they fill anyway to the requests they answer. Only their types
// are needed here; the pullers' own code defines what they do.
namespace tolvan::user_library::internals {

class GamesDbPiecesPullerByRelease;
class LibraryPiecesPuller;
class LegacyProductDetailsPuller;
class CatalogPuller;
class ProductDetailsPuller;
class GameTouchesPuller;
class GamePlayPiecesPuller;

// The table the game-piece scheduler gives its synthesizer: 7 pullers, no identifier twice.
const GamePieceSynthesizer::Table& synthesizedPiecesByPullerType();

}  // namespace tolvan::user_library::internals
