/*
 * Carries one import's game times to whichever visitor handles them: execute() passes the action
 * under its concrete type, which selects the matching visit overload, and clone() copies the times
 * with it.
 */
#include "game_tracking/GameTimesUpdatedAction.h"

#include "communication/ActionVisitor.h"

#include <utility>

namespace tolvan::game_tracking {

GameTimesUpdatedAction::GameTimesUpdatedAction(external_platforms_fundamentals::ImportedGameTimes times)
    : m_times(std::move(times))
{
}

void GameTimesUpdatedAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> GameTimesUpdatedAction::clone() const
{
    return std::make_unique<GameTimesUpdatedAction>(*this);
}

}  // namespace tolvan::game_tracking
