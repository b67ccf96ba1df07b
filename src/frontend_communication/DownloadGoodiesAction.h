#pragma once

#include "client_base/ExtrasId.h"
#include "communication/Action.h"
#include "fundamentals/GameReleaseKey.h"

#include <memory>
#include <vector>

namespace tolvan::frontend_communication {

// A page asks to download some extras (goodies) of a game: the game's release key and the extras,
// each naming the product that lists it.
class DownloadGoodiesAction : public communication::GameAction {
public:
    DownloadGoodiesAction(fundamentals::GameReleaseKey key, std::vector<client_base::ExtrasId> goodies);

    const std::vector<client_base::ExtrasId>& goodies() const { return m_goodies; }

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    std::vector<client_base::ExtrasId> m_goodies;
};

}  // namespace tolvan::frontend_communication
