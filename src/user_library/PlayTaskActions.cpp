/*
 * Defines by macro the five action types that the header declares; each definition repeats the
 * base class and fields of its declaration in the same order, so a change to either has to be made
 * in both.
 */
#include "user_library/PlayTaskActions.h"

#include "communication/ActionVisitor.h"

#include <utility>

namespace tolvan::user_library {

TOLVAN_GAME_ACTION_DEFINITION(LinkExecutableAction, communication::GameAction)
TOLVAN_GAME_ACTION_DEFINITION(SelectExecutableAction, communication::GameAction, (unsigned int, playTaskId))
TOLVAN_GAME_ACTION_DEFINITION(RemoveExecutablesAction, communication::GameAction)
TOLVAN_GAME_ACTION_DEFINITION(ExecutableSelectedAction, communication::GameAction, (unsigned int, playTaskId),
                              (fundamentals::Optional<std::string>, executablePath))
TOLVAN_GAME_ACTION_DEFINITION(ExecutableFileLinkedAction, communication::GameAction)

}  // namespace tolvan::user_library
