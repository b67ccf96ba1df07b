#include "frontend_communication/DownloadGoodiesAction.h"

#include "communication/ActionVisitor.h"

#include <utility>

namespace tolvan::frontend_communication {

DownloadGoodiesAction::DownloadGoodiesAction(fundamentals::GameReleaseKey key,
                                             std::vector<client_base::ExtrasId> goodies)
    : GameAction(std::move(key)), m_goodies(std::move(goodies))
{
}

void DownloadGoodiesAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> DownloadGoodiesAction::clone() const
{
    return std::make_unique<DownloadGoodiesAction>(*this);
}

}  // namespace tolvan::frontend_communication
