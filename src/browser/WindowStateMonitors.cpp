#include "browser/WindowStateMonitors.h"

#include "communication/Actions.h"

namespace tolvan::browser {

void ApplicationFocusStateMonitor::handleApplicationFocusStateChanged(client_base::FocusState state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    publishAction(std::make_unique<communication::ApplicationFocusStateChangedAction>(state));
}

void TrayStateMonitor::handleTrayStateChanged(fundamentals::TrayState state)
{
    if (state != m_state) {
        set(state);
    }
}

void TrayStateMonitor::set(fundamentals::TrayState state)
{
    m_state = state;
    publishAction(std::make_unique<communication::TrayStateChangedAction>(state));
}

}  // namespace tolvan::browser
