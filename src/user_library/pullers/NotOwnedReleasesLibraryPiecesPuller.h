#pragma once

#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

// The last answer for the user's own tags, rating and hidden flag of a release the library left
// without them: a release the user does not own has none of them. Sends and reads nothing.
class NotOwnedReleasesLibraryPiecesPuller final : public GamePiecesPuller, public GamePieceVisitor {
public:
    NotOwnedReleasesLibraryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                        PullerEnvironmentInterface& environment);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    void visit(MyIsHiddenGamePiece& piece) override;
    void visit(MyRatingGamePiece& piece) override;
    void visit(MyTagsGamePiece& piece) override;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals
