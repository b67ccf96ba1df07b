#pragma once

#include "fundamentals/AbortSignal.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

// Fills "myLastPlayedDate" from the user's touches of the whole library, which the touches
// provider keeps: refreshed for invalidating requests (and then only online), otherwise answered
// from what it holds, offline too. Releases the answer names but the request did not get their
// pieces synthesized; requested releases it does not name get a known-absent date. Runs on its
// puller thread.
class GameTouchesPuller final : public GamePiecesPuller {
public:
    GameTouchesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    void pullTouches(GamePiecesCollection& collection, GamePiecesPullerListener& listener);

private:
    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals
