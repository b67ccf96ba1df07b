#include "browser/WindowFocusStateChangedAction.h"

#include "communication/ActionVisitor.h"

namespace tolvan::browser {

void WindowFocusStateChangedAction::execute(communication::ActionVisitor& visitor) const
{
    // One visit per visitor: a visitor of focus changes of its own, else the bus's visit of it.
    if (auto* focusVisitor = dynamic_cast<WindowFocusStateChangedActionVisitor*>(&visitor)) {
        focusVisitor->visit(*this);
    } else {
        visitor.visit(*this);
    }
}

std::unique_ptr<communication::Action> WindowFocusStateChangedAction::clone() const
{
    return std::make_unique<WindowFocusStateChangedAction>(*this);
}

}  // namespace tolvan::browser
