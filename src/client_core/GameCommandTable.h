#pragma once

#include <span>
#include <string_view>

namespace TolvanClient {

// Everything that writes or removes a game's files or its record and is decided by what holds the
// game: the commands of later starts, the page's uninstall, the reports of other programs and the
// folder watcher's events. (A start of the game is refused while one of these holds its files: the
// record itself refuses the launch.)
enum class GameCommand {
    UninstallStart,
    UninstallComplete,
    InstallGame,
    UpdateGame,
    // The page's uninstall: it stops an install or update of the game that holds its files and takes
    // the game's queued jobs with it.
    PageUninstall,
    // `installed`: a game another program installed is added to the library from its folder.
    Installed,
    // `gamePatchedExternally`, `installedDlc`: the record of an installed game is read again from
    // the files another program changed.
    PatchedExternally,
    // The folder watcher saw the folder of an installed game go.
    FolderRemoved,
    // The page's import of a game from a folder the user chose, and a start that names a game's
    // folder: as `installed`, the record is written only for a game of which nothing is known.
    PageImport,
};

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

// One cell of the table that ends other than in a refusal.
struct GameCommandRow {
    GameCommand command;
    GameHold hold;
    GameCommandOutcome outcome;
};

// The cells that end other than in a refusal, in the table's order (for tests and documents).
std::span<const GameCommandRow> gameCommandRows();

std::string_view gameHoldName(GameHold hold);
std::string_view gameCommandName(GameCommand command);

}  // namespace TolvanClient
