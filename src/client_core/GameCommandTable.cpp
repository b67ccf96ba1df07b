#include "client_core/GameCommandTable.h"

namespace TolvanClient {

namespace {

struct GameCommandRow {
    GameCommand command;
    GameHold hold;
    GameCommandOutcome outcome;
};

using C = GameCommand;
using H = GameHold;
using O = GameCommandOutcome;

// Every row that ends other than in a refusal; each command's refusal says which hold refused it.
// An install that is under way is joined only into the same folder (the handler refuses another).
// A running game's update waits for its end; one of a game another operation holds (a check of
// its files) waits for that operation's lock, and is refused when it does not get it. An uninstall
// of another game holds nothing of this one.
constexpr GameCommandRow gameCommandRows[] = {
    {C::UninstallStart, H::Idle, O::Take},      {C::UninstallComplete, H::Idle, O::Take},
    {C::InstallGame, H::NotInstalled, O::Take}, {C::InstallGame, H::Installing, O::Join},
    {C::UpdateGame, H::Idle, O::Take},          {C::UpdateGame, H::Running, O::Take},
    {C::UpdateGame, H::Changing, O::Take},      {C::UpdateGame, H::Installing, O::Join},
    {C::UpdateGame, H::Updating, O::Join},
};

}  // namespace

GameCommandOutcome decideGameCommand(GameCommand command, GameHold hold)
{
    for (const GameCommandRow& row : gameCommandRows) {
        if (row.command == command && row.hold == hold) {
            return row.outcome;
        }
    }
    // Anything else: refused, nothing changed.
    return GameCommandOutcome::Refuse;
}

std::string_view gameHoldName(GameHold hold)
{
    switch (hold) {
    case GameHold::Idle:
        return "idle";
    case GameHold::NotInstalled:
        return "not installed";
    case GameHold::Installing:
        return "installing";
    case GameHold::Updating:
        return "updating";
    case GameHold::Cancelling:
        return "cancelling";
    case GameHold::Uninstalling:
        return "uninstalling";
    case GameHold::Running:
        return "running";
    case GameHold::Changing:
        return "changing";
    }
    return "unknown";
}

}  // namespace TolvanClient
