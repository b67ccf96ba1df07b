#pragma once

#include "fundamentals/AbortSignal.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

// Completes "myAchievements" release by release with every achievement of the release in the client
// language: merged into a partial list (or set when there is none), then sealed. Asks nothing while
// the client is offline. Runs on its puller thread.
class AchievementsPuller final : public GamePiecesPuller, public GamePieceVisitor {
public:
    AchievementsPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    using GamePieceVisitor::visit;
    void visit(MyAchievementsGamePiece& piece) override;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals
