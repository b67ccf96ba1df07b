#pragma once

#include "communication/Action.h"
#include "external_platforms_fundamentals/GameRecords.h"

#include <memory>

namespace tolvan::game_tracking {

// Play times and last plays of another store's games, as its import delivered them; the game-time
// data manager uploads what the backend does not know yet.
class GameTimesUpdatedAction final : public communication::Action {
public:
    explicit GameTimesUpdatedAction(external_platforms_fundamentals::ImportedGameTimes times);

    const external_platforms_fundamentals::ImportedGameTimes& times() const { return m_times; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    external_platforms_fundamentals::ImportedGameTimes m_times;
};

}  // namespace tolvan::game_tracking
