#pragma once

#include "fundamentals/AbortSignal.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

// Fills "reviewScore" of the store's own releases with their average rating, one request per
// release, online or not; pieces of other platforms leave untouched. Runs on its puller thread.
class ReviewPuller final : public GamePiecesPuller, public GamePieceVisitor {
public:
    ReviewPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    using GamePieceVisitor::visit;
    void visit(ReviewScoreGamePiece& piece) override;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals
