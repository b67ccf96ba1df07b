#pragma once

#include <string_view>

namespace TolvanClient {

// The commands of later starts that change a game's files. (A start of the game is refused while
// one of these holds its files: the record itself refuses the launch.)
enum class GameCommand { UninstallStart, UninstallComplete, InstallGame, UpdateGame };

// What holds one game as the record of who changes its files shows it, at the moment a command
// about it is decided. One game's hold is its own: another game being uninstalled holds nothing
// of it (the uninstaller takes uninstalls of several games one after another, each with its own end).
enum class GameHold {
    // Installed, and nothing of it under way.
    Idle,
    // Not in the library, and no install of it under way.
    NotInstalled,
    // Its install is being scheduled, queued or running (also one the client resumed by itself).
    Installing,
    // Its update is queued or running.
    Updating,
    // An install or update of it is being cancelled.
    Cancelling,
    // Its uninstall, or its removal from the library, is scheduled or running.
    Uninstalling,
    // A process of it runs, or its launch is under way.
    Running,
    // Another operation holds it (a check of its files, an import).
    Changing,
};

// What becomes of a command in a hold: taken (the work starts or waits for the game's end), joined
// to the same work under way, or refused with 1. Nothing else ends with 0.
enum class GameCommandOutcome { Take, Join, Refuse };

// The decision of every command in every hold, as one table; anything the table does not name is
// refused.
GameCommandOutcome decideGameCommand(GameCommand command, GameHold hold);

std::string_view gameHoldName(GameHold hold);

}  // namespace TolvanClient
