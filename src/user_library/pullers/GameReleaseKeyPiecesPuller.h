#pragma once

#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::user_library::internals {

// Fills what follows from the release key alone: the platform. Answers synchronously.
class GameReleaseKeyPiecesPuller final : public GamePiecesPuller, public GamePieceVisitor {
public:
    explicit GameReleaseKeyPiecesPuller(const fundamentals::AbortSignal& abortSignal);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    void visit(PlatformGamePiece& piece) override;

private:
    const fundamentals::AbortSignal& m_abortSignal;
};

}  // namespace tolvan::user_library::internals
