#include "frontend_communication/ShowGameViewAction.h"

#include "communication/ActionVisitor.h"

#include <utility>

namespace tolvan::frontend_communication {

ShowGameViewAction::ShowGameViewAction(fundamentals::GameReleaseKey key, GameViewTabId tabId)
    : GameAction(std::move(key)), m_tabId(tabId)
{
}

void ShowGameViewAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> ShowGameViewAction::clone() const
{
    return std::make_unique<ShowGameViewAction>(*this);
}

}  // namespace tolvan::frontend_communication
