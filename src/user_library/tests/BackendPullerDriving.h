#pragma once

#include "test_support/PollPause.h"
#include "user_library/internals/GamePiecesPullerTypes.h"
#include "user_library/tests/LocalSourcePullersTestSupport.h"

#include <chrono>
#include <thread>

namespace tolvan::user_library::internals::local_sources_test {

// Runs the turns of a backend puller on the test's thread, as its puller thread would, until every
// piece of the request came back (or a generous bound for a broken build passed). True when all did.
template <typename Puller>
bool driveBackendPuller(Puller& puller, GamePiecesCollection collection, RecordingLocalSourceListener& listener)
{
    const std::size_t pieces = collection.size() + listener.filled.size();
    GamePiecesPullerRequest request(listener, std::move(collection));
    puller.pull(request);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (listener.filled.size() < pieces || puller.anythingToProcess()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        puller.processData();
        if (!puller.anythingToProcess()) {
            tolvan::test_support::pauseBeforeNextPoll();
        }
    }
    return true;
}

}  // namespace tolvan::user_library::internals::local_sources_test
