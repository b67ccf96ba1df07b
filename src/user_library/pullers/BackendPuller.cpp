/*
 * Extends a backend puller with the pieces it can fill beyond those asked for. The flag kept here
 * answers shouldSynthesizeDataPieces(); synthesizeDataPieces() does not test it, so the decision
 * lies with the caller. The environment's synthesizer then adds the new pieces to the collection
 * it is given.
 */
#include "user_library/pullers/BackendPuller.h"

#include "user_library/internals/GamePiece.h"
#include "user_library/internals/GamePieceSynthesizer.h"

#include <utility>

namespace tolvan::user_library::internals {

BackendPuller::BackendPuller(std::string name, const fundamentals::AbortSignal& abortSignal,
                             PullerEnvironmentInterface& environment)
    : BackendGamePiecesPuller(std::move(name), abortSignal, environment)
{
}

BackendPuller::~BackendPuller() = default;

// Asks the provider on each call, so a change of user shows at once.
unsigned long long BackendPuller::userId()
{
    return environment().userIdProvider()();
}

bool BackendPuller::shouldSynthesizeDataPieces() const
{
    return m_shouldSynthesizeDataPieces;
}

void BackendPuller::setShouldSynthesizeDataPieces(bool shouldSynthesize)
{
    m_shouldSynthesizeDataPieces = shouldSynthesize;
}

// Serves one release per call, that of the first key in the first group.
void BackendPuller::synthesizeDataPieces(GamePiecesCollection& collection)
{
    // With no groups, begin() below would have nothing to point to.
    if (collection.empty()) {
        return;
    }
    // Copied: the synthesizer adds to the collection the key is read from.
    const fundamentals::GameReleaseKey key = collection.groups().begin()->second.begin()->first;
    environment().gamePieceSynthesizer().synthesizeGamePieces(respondingPuller(), key, firstPieceSource(collection),
                                                              collection);
}

}  // namespace tolvan::user_library::internals
