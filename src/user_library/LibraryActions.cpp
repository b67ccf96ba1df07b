/*
 * Lets the requests to add or remove a release travel as plain actions: execute() hands the action
 * to the visitor's overload for its type, and clone() copies it with its key.
 */
#include "user_library/LibraryActions.h"

#include "communication/ActionVisitor.h"

#include <utility>

namespace tolvan::user_library {

AddToLibraryAction::AddToLibraryAction(fundamentals::GameReleaseKey key) : m_key(std::move(key)) {}

void AddToLibraryAction::execute(communication::ActionVisitor& visitor) const
{
    // Here *this has the concrete type, which selects the overload; the call cannot move to the
    // base class.
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> AddToLibraryAction::clone() const
{
    return std::make_unique<AddToLibraryAction>(*this);
}

RemoveFromLibraryAction::RemoveFromLibraryAction(fundamentals::GameReleaseKey key) : GameAction(std::move(key)) {}

void RemoveFromLibraryAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> RemoveFromLibraryAction::clone() const
{
    return std::make_unique<RemoveFromLibraryAction>(*this);
}

}  // namespace tolvan::user_library
