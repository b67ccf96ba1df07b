/*
 * Connects the generic filler to game pieces by turning its failure hook into a Qt signal and
 * telling it which pieces count as unknown.
 */
#include "user_library/internals/GamePiecesFiller.h"

#include "user_library/internals/JsonGamePieces.h"

#include <utility>

namespace tolvan::user_library::internals {

GamePiecesFiller::GamePiecesFiller(CacherQueue& cacherQueue, Dependencies dependencies)
    : GamePiecesDataFiller(cacherQueue, std::move(dependencies))
{
}

void GamePiecesFiller::onFailedToFillDataPieces(GamePiecesCollection& collection)
{
    emit failedToFillGamePieces(collection);
}

bool GamePiecesFiller::isDataPieceUnknown(const GamePiece& piece) const
{
    // The pointer form of the cast yields null on a mismatch instead of throwing.
    return dynamic_cast<const UnknownGamePiece*>(&piece) != nullptr;
}

}  // namespace tolvan::user_library::internals
