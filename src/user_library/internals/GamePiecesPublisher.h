#pragma once

#include "communication/AbstractMonitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "user_library/internals/GamePiecesCollection.h"

namespace tolvan::user_library::internals {

// Receives every batch of finished game pieces on the main thread; the page's pieces sender is one.
class GamePiecesSenderMonitor : public virtual communication::AbstractMonitor {
public:
    ~GamePiecesSenderMonitor() override;
    virtual void sendGamePiecesToFrontend(const GamePiecesCollection& collection) = 0;
};

// Hands batches of finished game pieces to every GamePiecesSenderMonitor. Its registry base holds
// nothing: every call goes to the process-wide instance.
class GamePiecesPublisher : public communication::ClientMonitorRegistry {
public:
    GamePiecesPublisher();
    ~GamePiecesPublisher() override;

    // Queues one delivery of the batch, shared read-only by every receiver; the registry delivers
    // it in its next service step. Main thread only, as every push onto the registry.
    static void publishGamePieces(GamePiecesCollection collection);
};

}  // namespace tolvan::user_library::internals
