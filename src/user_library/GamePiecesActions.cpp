#include "user_library/GamePiecesActions.h"

#include "communication/ActionVisitor.h"

namespace tolvan::user_library {

#define TOLVAN_GAME_PIECES_ACTION_DEFINITION(Name)                                                                     \
    void Name::execute(communication::ActionVisitor& visitor) const                                                    \
    {                                                                                                                  \
        visitor.visit(*this);                                                                                          \
    }                                                                                                                  \
    std::unique_ptr<communication::Action> Name::clone() const                                                         \
    {                                                                                                                  \
        return std::make_unique<Name>(request());                                                                      \
    }

TOLVAN_GAME_PIECES_ACTION_DEFINITION(FillGamePiecesAction)
TOLVAN_GAME_PIECES_ACTION_DEFINITION(RefreshGamePiecesAction)
TOLVAN_GAME_PIECES_ACTION_DEFINITION(UpdateGamePiecesAction)
TOLVAN_GAME_PIECES_ACTION_DEFINITION(UpdateExternallyCachedGamePiecesAction)
TOLVAN_GAME_PIECES_ACTION_DEFINITION(UpdateNonGamesDbGamePiecesAction)
TOLVAN_GAME_PIECES_ACTION_DEFINITION(OverrideGamePiecesAction)

#undef TOLVAN_GAME_PIECES_ACTION_DEFINITION

}  // namespace tolvan::user_library
