#include "user_library/internals/MyAchievementsGamePiece.h"

#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceVisitor.h"

#include <utility>

namespace tolvan::user_library::internals {

MyAchievementsGamePiece::MyAchievementsGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& MyAchievementsGamePiece::identifier() const
{
    return myAchievementsGamePieceName;
}

void MyAchievementsGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

bool MyAchievementsGamePiece::hasValue() const
{
    return false;
}

bool MyAchievementsGamePiece::isPartiallyFilled() const
{
    return value() != nullptr;
}

}  // namespace tolvan::user_library::internals
