/*
 * Remembers the last focus state for each window name and publishes an action only when that state
 * changes, storing the new state before publishing it.
 */
#include "browser/internals/WindowFocusStateMonitor.h"

#include "browser/WindowFocusStateChangedAction.h"

namespace tolvan::browser::internals {

client_base::FocusState WindowFocusStateMonitor::windowFocusState(const std::string& windowName) const
{
    const auto found = m_states.find(windowName);
    return found == m_states.end() ? client_base::FocusState::Unknown : found->second;
}

void WindowFocusStateMonitor::handleWindowFocusStateChanged(const std::string& windowName,
                                                            client_base::FocusState state)
{
    const auto found = m_states.find(windowName);
    // A name not yet recorded counts as Unknown: a first Unknown stores and publishes nothing, a
    // first Unfocused does both, and a repeated Focused does neither.
    const bool changed = found == m_states.end() ? state != client_base::FocusState::Unknown : found->second != state;
    if (!changed) {
        return;
    }
    m_states[windowName] = state;
    publishAction(std::make_unique<WindowFocusStateChangedAction>(windowName, state));
}

}  // namespace tolvan::browser::internals
