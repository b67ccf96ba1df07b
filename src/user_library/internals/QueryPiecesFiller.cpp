/*
 * Connects the generic filler to Qt by emitting unfillable pieces as a signal, and recognises
 * unknown pieces by their dynamic type.
 */
#include "user_library/internals/QueryPiecesFiller.h"

#include <utility>

namespace tolvan::user_library::internals {

QueryPiecesFiller::QueryPiecesFiller(CacherQueue& cacherQueue, Dependencies dependencies)
    : QueryPiecesDataFiller(cacherQueue, std::move(dependencies))
{
}

void QueryPiecesFiller::onFailedToFillDataPieces(QueryPiecesCollection& collection)
{
    emit failedToFillQueryPieces(collection);
}

bool QueryPiecesFiller::isDataPieceUnknown(const QueryPiece& piece) const
{
    // The pointer form gives null on a mismatch instead of throwing.
    return dynamic_cast<const UnknownQueryPiece*>(&piece) != nullptr;
}

}  // namespace tolvan::user_library::internals
