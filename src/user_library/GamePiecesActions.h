#pragma once

#include "communication/Action.h"
#include "user_library/GamePiecesRequests.h"

#include <memory>
#include <utility>

namespace tolvan::user_library {

// An action that carries one request of game pieces; cloning copies the request deeply.
template <typename Request>
class GamePiecesRequestAction : public communication::Action {
public:
    explicit GamePiecesRequestAction(Request request) : m_request(std::move(request)) {}

    const Request& request() const { return m_request; }

protected:
    GamePiecesRequestAction(const GamePiecesRequestAction&) = default;

private:
    Request m_request;
};

#define TOLVAN_GAME_PIECES_ACTION(Name, Request)                                                                       \
    class Name final : public GamePiecesRequestAction<Request> {                                                       \
    public:                                                                                                            \
        using GamePiecesRequestAction<Request>::GamePiecesRequestAction;                                               \
        void execute(communication::ActionVisitor& visitor) const override;                                            \
        std::unique_ptr<communication::Action> clone() const override;                                                 \
    };

// Pieces a page (or the game data observer) asks for.
TOLVAN_GAME_PIECES_ACTION(FillGamePiecesAction, internals::GamesPiecesPullRequest)
// Pieces a page wants fetched anew.
TOLVAN_GAME_PIECES_ACTION(RefreshGamePiecesAction, internals::GamesPiecesPullRequest)
// Pieces whose cache the client refreshes after a change of game data.
TOLVAN_GAME_PIECES_ACTION(UpdateGamePiecesAction, internals::GamesPiecesPullRequest)
TOLVAN_GAME_PIECES_ACTION(UpdateExternallyCachedGamePiecesAction, internals::GamesPiecesPullRequest)
TOLVAN_GAME_PIECES_ACTION(UpdateNonGamesDbGamePiecesAction, internals::GamesPiecesPullRequest)
// The user's own values to set or clear at the library service.
TOLVAN_GAME_PIECES_ACTION(OverrideGamePiecesAction, internals::GamePiecesPushRequest)

#undef TOLVAN_GAME_PIECES_ACTION

}  // namespace tolvan::user_library
