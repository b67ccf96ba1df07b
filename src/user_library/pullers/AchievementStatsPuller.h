#pragma once

#include "fundamentals/AbortSignal.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

// Fills "myAchievementsCount" release by release from the release's achievement statistics: "all" is
// the release's total, "unlocked" 0. Asks nothing while the client is offline. Runs on its puller
// thread.
class AchievementStatsPuller final : public GamePiecesPuller, public GamePieceVisitor {
public:
    AchievementStatsPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    using GamePieceVisitor::visit;
    void visit(MyAchievementsCountGamePiece& piece) override;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals
