#include "browser/WindowFocusStateChangedAction.h"

#include "communication/ActionVisitor.h"

namespace tolvan::browser {

void WindowFocusStateChangedAction::execute(communication::ActionVisitor& visitor) const
{
    if (auto* focusVisitor = dynamic_cast<WindowFocusStateChangedActionVisitor*>(&visitor)) {
        focusVisitor->visit(*this);
    }
}

std::unique_ptr<communication::Action> WindowFocusStateChangedAction::clone() const
{
    return std::make_unique<WindowFocusStateChangedAction>(*this);
}

}  // namespace tolvan::browser
