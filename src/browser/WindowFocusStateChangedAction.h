#pragma once

#include "client_base/FocusState.h"
#include "communication/Action.h"

#include <memory>
#include <string>

namespace tolvan::browser {

class WindowFocusStateChangedAction;

// The visitors of window focus changes: an action visitor that also derives from this receives them.
class WindowFocusStateChangedActionVisitor {
public:
    virtual ~WindowFocusStateChangedActionVisitor() = default;
    virtual void visit(const WindowFocusStateChangedAction& action) = 0;
};

// A client window gained or lost the focus.
class WindowFocusStateChangedAction : public communication::Action {
public:
    WindowFocusStateChangedAction(std::string windowName, client_base::FocusState focusState)
        : m_windowName(std::move(windowName)), m_focusState(focusState)
    {
    }

    const std::string& windowName() const { return m_windowName; }
    client_base::FocusState focusState() const { return m_focusState; }

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    std::string m_windowName;
    client_base::FocusState m_focusState;
};

}  // namespace tolvan::browser
