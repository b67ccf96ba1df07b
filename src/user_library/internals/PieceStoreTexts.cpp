/*
 * Prints ids and serialised rows by forwarding to each type's own str(), and compares two cache
 * update dates field by field. Nothing is formatted here, so a change to a type's str() also
 * changes its printed form.
 */
#include "user_library/internals/PieceStoreTexts.h"

#include "user_library/internals/GamePiece.h"
#include "user_library/internals/GamePieceCacheUpdateDate.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/QueryPiece.h"
#include "user_library/internals/QueryPieceStorage.h"

#include <ostream>

namespace tolvan::user_library::internals {

std::ostream& operator<<(std::ostream& stream, const GamePieceFullId& id)
{
    return stream << id.str();
}

std::ostream& operator<<(std::ostream& stream, const GamePieceStringSerialisation& piece)
{
    return stream << piece.str();
}

std::ostream& operator<<(std::ostream& stream, const QueryPieceFullId& id)
{
    return stream << id.str();
}

std::ostream& operator<<(std::ostream& stream, const QueryPieceStringSerialization& piece)
{
    return stream << piece.str();
}

bool operator==(const GamePieceCacheUpdateDate& left, const GamePieceCacheUpdateDate& right)
{
    // The same update date under two different users is unequal.
    return left.userId() == right.userId() && left.updateDate() == right.updateDate();
}

}  // namespace tolvan::user_library::internals
