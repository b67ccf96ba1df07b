/*
 * Wraps a finished batch in shared ownership and queues a call that hands it to the monitors able
 * to receive game pieces.
 */
#include "user_library/internals/GamePiecesPublisher.h"

#include <memory>
#include <typeinfo>
#include <utility>

namespace tolvan::user_library::internals {

GamePiecesSenderMonitor::~GamePiecesSenderMonitor() = default;

GamePiecesPublisher::GamePiecesPublisher() = default;

GamePiecesPublisher::~GamePiecesPublisher() = default;

void GamePiecesPublisher::publishGamePieces(GamePiecesCollection collection)
{
    // Delivery comes after this function has returned, so the queued call has to keep the batch
    // alive itself.
    std::shared_ptr<const GamePiecesCollection> shared = std::make_shared<GamePiecesCollection>(std::move(collection));
    communication::ClientMonitorRegistry::Instance().push(
        [shared](communication::AbstractMonitor* monitor) {
            // Monitors of other kinds give null here and are skipped.
            if (auto* sender = dynamic_cast<GamePiecesSenderMonitor*>(monitor)) {
                sender->sendGamePiecesToFrontend(*shared);
            }
        },
        typeid(GamePiecesPublisher));
}

}  // namespace tolvan::user_library::internals
