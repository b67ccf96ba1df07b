/*
 * Carries a window's name and focus state as an action, both set by the constructor and read
 * through const accessors.
 */
#pragma once

#include "client_base/FocusState.h"
#include "communication/Action.h"
#include "communication/ActionVisitor.h"

#include <memory>
#include <string>
#include <utility>

namespace tolvan::browser {

// One of the client's windows gained or lost the input focus.
class WindowFocusStateChangedAction : public communication::Action {
public:
    WindowFocusStateChangedAction(std::string windowName, client_base::FocusState focusState)
        : m_windowName(std::move(windowName)), m_focusState(focusState)
    {
    }

    // The reference is valid only as long as this action; copy the name to keep it longer.
    const std::string& windowName() const { return m_windowName; }
    client_base::FocusState focusState() const { return m_focusState; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        // The clone has its own copy of the name, so it may outlive the original.
        return std::make_unique<WindowFocusStateChangedAction>(*this);
    }

private:
    std::string m_windowName;
    client_base::FocusState m_focusState;
};

}  // namespace tolvan::browser
