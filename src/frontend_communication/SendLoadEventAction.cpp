/*
 * Delivers a load event only to visitors that also derive from SendLoadEventActionVisitor, found
 * by a cross-cast at run time; for any other visitor execute() does nothing.
 */
#include "frontend_communication/SendLoadEventAction.h"

#include "communication/ActionVisitor.h"

namespace tolvan::frontend_communication {

void SendLoadEventAction::execute(communication::ActionVisitor& visitor) const
{
    if (auto* loadEventVisitor = dynamic_cast<SendLoadEventActionVisitor*>(&visitor)) {
        loadEventVisitor->visit(*this);
    }
}

std::unique_ptr<communication::Action> SendLoadEventAction::clone() const
{
    return std::make_unique<SendLoadEventAction>(*this);
}

}  // namespace tolvan::frontend_communication
