/*
 * Walks a collection and gives selected pieces an explicit empty value, so that readers can tell
 * known absence from data not yet delivered. process sends the visitor to each piece, and the
 * piece's accept picks the matching overload.
 */
#include "user_library/internals/NullifyGamePiecesVisitor.h"

#include "fundamentals/AbortSignal.h"
#include "user_library/internals/JsonGamePieceInputs.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/MyAchievementsGamePiece.h"
#include "user_library/internals/SimpleGamePieces.h"

#include <memory>

namespace tolvan::user_library::internals {

// The id is copied although it comes by reference, so a later change to the caller's variable has
// no effect on this visitor.
NullifyGamePiecesVisitor::NullifyGamePiecesVisitor(const unsigned long long& userId) : m_userId(userId) {}

void NullifyGamePiecesVisitor::process(const fundamentals::AbortSignal& abortSignal, GamePiecesCollection& collection)
{
    collection.foreachPiece(abortSignal, [this](std::unique_ptr<GamePiece>& piece) { piece->accept(*this); });
}

void NullifyGamePiecesVisitor::visit(MyAchievementsCountGamePiece& piece)
{
    piece.setUserId(m_userId);
    piece.setValue(fundamentals::nullOpt, fundamentals::nullOpt);
}

void NullifyGamePiecesVisitor::visit(MyAchievementsGamePiece& piece)
{
    piece.setUserId(m_userId);
    piece.setValue({});
    // setValue leaves the list unsealed, and an unsealed list does not count as filled; sealing
    // makes the empty list final.
    piece.value()->seal();
}

void NullifyGamePiecesVisitor::visit(MyFriendsActivityGamePiece& piece)
{
    piece.setUserId(m_userId);
    piece.setValue(std::string());
}

void NullifyGamePiecesVisitor::visit(MyLastPlayedDateGamePiece& piece)
{
    piece.setUserId(m_userId);
    piece.setValue(MyLastPlayedDateGamePieceValue(fundamentals::nullOpt));
}

void NullifyGamePiecesVisitor::visit(MyPlayTimeGamePiece& piece)
{
    piece.setUserId(m_userId);
    piece.setValue(MyPlayTimeGamePieceValue(fundamentals::nullOpt));
}

// Unlike the other pieces handled here, the price is given no user id.
void NullifyGamePiecesVisitor::visit(PriceGamePiece& piece)
{
    piece.setValue(fundamentals::nullOpt);
}

}  // namespace tolvan::user_library::internals
