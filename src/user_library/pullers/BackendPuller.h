#pragma once

#include "data_pieces/BackendDataPiecesPuller.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

#include <string>

namespace tolvan::user_library::internals {

using BackendGamePiecesPuller =
    data_pieces::BackendDataPiecesPuller<GamePiecesPullerRequest, PullerEnvironmentInterface>;

// The base of the game-piece pullers that fill a release's pieces from one backend request: it
// names the puller in the log, knows the signed-in user and, when switched on, adds to every
// release the pieces this puller fills besides those asked for, so that they reach the pages and
// the cache too.
class BackendPuller : public BackendGamePiecesPuller {
public:
    BackendPuller(std::string name, const fundamentals::AbortSignal& abortSignal,
                  PullerEnvironmentInterface& environment);
    ~BackendPuller() override;

    unsigned long long userId();
    bool shouldSynthesizeDataPieces() const override;
    void setShouldSynthesizeDataPieces(bool shouldSynthesize);
    void synthesizeDataPieces(GamePiecesCollection& collection) override;

private:
    bool m_shouldSynthesizeDataPieces = false;
};

}  // namespace tolvan::user_library::internals
