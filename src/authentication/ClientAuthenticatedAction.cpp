/*
 * Hands the action to a visitor under its concrete type, which selects the matching visit
 * overload, and copies it for holders of a base pointer.
 */
#include "authentication/ClientAuthenticatedAction.h"

#include "communication/ActionVisitor.h"

namespace tolvan::authentication {

void ClientAuthenticatedAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> ClientAuthenticatedAction::clone() const
{
    return std::make_unique<ClientAuthenticatedAction>(*this);
}

}  // namespace tolvan::authentication
