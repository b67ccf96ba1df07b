#include "user_library/pullers/GamePiecesVisiting.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "service_library/Logger.h"
#include "user_library/internals/GamePieceVisitor.h"

#include <exception>

namespace tolvan::user_library::internals {

GamePiecesCollection takePullersOwnPieces(GamePiecesCollection& collection,
                                          const std::function<bool(const std::unique_ptr<GamePiece>&)>& own,
                                          GamePiecesPullerListener& listener, const std::type_index& puller)
{
    GamePiecesCollection taken = collection.extract(own);
    if (collection.size() != 0) {
        listener.onPiecesNotFilled(collection, puller);
    }
    return taken;
}

void visitGamePieces(GamePiecesCollection& collection, const fundamentals::AbortSignal& abortSignal,
                     GamePieceVisitorInterface& visitor, const std::function<void(GamePiece&)>& afterVisit)
{
    collection.foreachPiece(abortSignal, [&visitor, &afterVisit](std::unique_ptr<GamePiece>& piece) {
        try {
            piece->accept(visitor);
        } catch (const std::exception& error) {
            service_library::Logger::Error("Failed to fill '{}' piece for GRK '{}': {}", piece->identifier(),
                                           piece->key().str(), error_handling::shortErrorMessage(error));
        }
        if (afterVisit) {
            afterVisit(*piece);
        }
    });
}

}  // namespace tolvan::user_library::internals
