#pragma once

#include "communication/Action.h"
#include "communication/internals/ActionMacros.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <memory>
#include <string>

// The page requests about the executables linked to a game, and what the play task manager answers.
// Immutable values; any thread may build them, the bus delivers them on the main thread.
namespace tolvan::user_library {

// The pages ask to link an executable as the game's play task.
TOLVAN_GAME_ACTION_DECLARATION(LinkExecutableAction, communication::GameAction)
// The pages ask for an executable for the play task they edit.
TOLVAN_GAME_ACTION_DECLARATION(SelectExecutableAction, communication::GameAction, (unsigned int, playTaskId))
// The pages ask to unlink every executable of a game the user added by hand.
TOLVAN_GAME_ACTION_DECLARATION(RemoveExecutablesAction, communication::GameAction)
// The file the user chose for a play task the pages edit; no path when the user cancelled.
TOLVAN_GAME_ACTION_DECLARATION(ExecutableSelectedAction, communication::GameAction, (unsigned int, playTaskId),
                               (fundamentals::Optional<std::string>, executablePath))
// A file the user chose passed the checks and was linked or handed to the pages.
TOLVAN_GAME_ACTION_DECLARATION(ExecutableFileLinkedAction, communication::GameAction)

}  // namespace tolvan::user_library
