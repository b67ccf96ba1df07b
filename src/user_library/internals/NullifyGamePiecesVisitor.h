#pragma once

#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesCollection.h"

#include <cstdint>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::user_library::internals {

// Fills the per-user game-play pieces and the price with values that say "known to be absent", for
// releases that no source covers; a value a source already gave is kept where its merge keeps it.
class NullifyGamePiecesVisitor : public GamePieceVisitor {
public:
    explicit NullifyGamePiecesVisitor(const unsigned long long& userId);

    void process(const fundamentals::AbortSignal& abortSignal, GamePiecesCollection& collection);

    using GamePieceVisitor::visit;
    void visit(MyAchievementsCountGamePiece& piece) override;
    void visit(MyAchievementsGamePiece& piece) override;
    void visit(MyFriendsActivityGamePiece& piece) override;
    void visit(MyLastPlayedDateGamePiece& piece) override;
    void visit(MyPlayTimeGamePiece& piece) override;
    void visit(PriceGamePiece& piece) override;

private:
    std::uint64_t m_userId;
};

}  // namespace tolvan::user_library::internals
