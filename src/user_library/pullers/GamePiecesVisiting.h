#pragma once

#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

#include <functional>
#include <memory>
#include <typeindex>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::user_library::internals {

class GamePieceVisitorInterface;

// Moves the pieces the predicate accepts out of the collection and returns them; the rest goes
// straight on to the listener as not filled under the puller (no report when nothing is left).
GamePiecesCollection takePullersOwnPieces(GamePiecesCollection& collection,
                                          const std::function<bool(const std::unique_ptr<GamePiece>&)>& own,
                                          GamePiecesPullerListener& listener, const std::type_index& puller);

// Lets every piece of the collection accept the visitor, in collection order until the signal is
// raised, and then runs `afterVisit` on it when given. A standard exception of one piece is logged
// with the piece and its release and the walk goes on, so that one broken piece never costs the
// page the others.
void visitGamePieces(GamePiecesCollection& collection, const fundamentals::AbortSignal& abortSignal,
                     GamePieceVisitorInterface& visitor, const std::function<void(GamePiece&)>& afterVisit = {});

}  // namespace tolvan::user_library::internals
