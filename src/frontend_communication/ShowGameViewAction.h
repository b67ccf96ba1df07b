#pragma once

#include "communication/Action.h"
#include "frontend_communication/GameViewTabId.h"
#include "fundamentals/GameReleaseKey.h"

#include <memory>

namespace tolvan::frontend_communication {

// Asks the pages to show a game's view on one of its tabs.
class ShowGameViewAction : public communication::GameAction {
public:
    ShowGameViewAction(fundamentals::GameReleaseKey key, GameViewTabId tabId);

    GameViewTabId tabId() const { return m_tabId; }

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    GameViewTabId m_tabId;
};

}  // namespace tolvan::frontend_communication
