#include "client_core/GameCommandTable.h"

namespace TolvanClient {

namespace {

using C = GameCommand;
using H = GameHold;
using O = GameCommandOutcome;

// Every row that ends other than in a refusal; each command's refusal says which hold refused it.
// An install that is under way is joined only into the same folder (the handler refuses another).
// A running game's update waits for its end; one of a game another operation holds (a check of
// its files) waits for that operation's lock, and is refused when it does not get it. An uninstall
// of another game holds nothing of this one.
//
// The page's uninstall stops the install or update that holds the game (its files go once that
// has let them go), waits for a check's lock, and takes the game's queued jobs with it; one not
// installed is taken for what an install cut short left (its task refuses a game of which nothing
// is stored, and tells the page). Only a game that runs or is being uninstalled refuses it. A game another program
// installed is added only when nothing of it is known or under way: one installed already keeps its record and its
// folder. The files another program changed are read again into the record of an installed game
// that nothing else changes (a running game too: its files are not touched, the update the check
// then asks for waits for its end). A folder the watcher saw go takes the game out of the library
// when nothing holds it; while its uninstall is under way the uninstall's own removal is that
// event's cause, and it joins that uninstall.
constexpr GameCommandRow rows[] = {
    {C::UninstallStart, H::Idle, O::Take},
    {C::UninstallComplete, H::Idle, O::Take},
    {C::InstallGame, H::NotInstalled, O::Take},
    {C::InstallGame, H::Installing, O::Join},
    {C::UpdateGame, H::Idle, O::Take},
    {C::UpdateGame, H::Running, O::Take},
    {C::UpdateGame, H::Changing, O::Take},
    {C::UpdateGame, H::Installing, O::Join},
    {C::UpdateGame, H::Updating, O::Join},
    {C::PageUninstall, H::Idle, O::Take},
    {C::PageUninstall, H::NotInstalled, O::Take},
    {C::PageUninstall, H::Installing, O::Take},
    {C::PageUninstall, H::Updating, O::Take},
    {C::PageUninstall, H::Cancelling, O::Take},
    {C::PageUninstall, H::Changing, O::Take},
    {C::Installed, H::NotInstalled, O::Take},
    {C::PatchedExternally, H::Idle, O::Take},
    {C::PatchedExternally, H::Running, O::Take},
    {C::PageImport, H::NotInstalled, O::Take},
    {C::FolderRemoved, H::Idle, O::Take},
    {C::FolderRemoved, H::Uninstalling, O::Join},
};

}  // namespace

GameCommandOutcome decideGameCommand(GameCommand command, GameHold hold)
{
    for (const GameCommandRow& row : rows) {
        if (row.command == command && row.hold == hold) {
            return row.outcome;
        }
    }
    // Anything else: refused, nothing changed.
    return GameCommandOutcome::Refuse;
}

std::span<const GameCommandRow> gameCommandRows()
{
    return rows;
}

std::string_view gameCommandName(GameCommand command)
{
    switch (command) {
    case GameCommand::UninstallStart:
        return "uninstallStart";
    case GameCommand::UninstallComplete:
        return "uninstallComplete";
    case GameCommand::InstallGame:
        return "installGame";
    case GameCommand::UpdateGame:
        return "updateGame";
    case GameCommand::PageUninstall:
        return "the page's uninstall";
    case GameCommand::Installed:
        return "installed";
    case GameCommand::PatchedExternally:
        return "gamePatchedExternally";
    case GameCommand::FolderRemoved:
        return "the folder watcher's removal";
    case GameCommand::PageImport:
        return "the page's import of a folder";
    }
    return "unknown";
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
