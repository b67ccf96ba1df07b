#include "user_library/PlayTaskActions.h"

#include "communication/ActionVisitor.h"

#include <utility>

namespace tolvan::user_library {

#define TOLVAN_PLAY_TASK_ACTION_DEFINITION(Name)                                                                       \
    void Name::execute(communication::ActionVisitor& visitor) const                                                    \
    {                                                                                                                  \
        visitor.visit(*this);                                                                                          \
    }                                                                                                                  \
    std::unique_ptr<communication::Action> Name::clone() const                                                         \
    {                                                                                                                  \
        return std::make_unique<Name>(*this);                                                                          \
    }

LinkExecutableAction::LinkExecutableAction(fundamentals::GameReleaseKey key) : GameAction(std::move(key)) {}

SelectExecutableAction::SelectExecutableAction(fundamentals::GameReleaseKey key, unsigned int playTaskId)
    : GameAction(std::move(key)), m_playTaskId(playTaskId)
{
}

RemoveExecutablesAction::RemoveExecutablesAction(fundamentals::GameReleaseKey key) : GameAction(std::move(key)) {}

ExecutableSelectedAction::ExecutableSelectedAction(fundamentals::GameReleaseKey key, unsigned int playTaskId,
                                                   fundamentals::Optional<std::string> executablePath)
    : GameAction(std::move(key)), m_playTaskId(playTaskId), m_executablePath(std::move(executablePath))
{
}

ExecutableFileLinkedAction::ExecutableFileLinkedAction(fundamentals::GameReleaseKey key) : GameAction(std::move(key)) {}

TOLVAN_PLAY_TASK_ACTION_DEFINITION(LinkExecutableAction)
TOLVAN_PLAY_TASK_ACTION_DEFINITION(SelectExecutableAction)
TOLVAN_PLAY_TASK_ACTION_DEFINITION(RemoveExecutablesAction)
TOLVAN_PLAY_TASK_ACTION_DEFINITION(ExecutableSelectedAction)
TOLVAN_PLAY_TASK_ACTION_DEFINITION(ExecutableFileLinkedAction)

#undef TOLVAN_PLAY_TASK_ACTION_DEFINITION

}  // namespace tolvan::user_library
