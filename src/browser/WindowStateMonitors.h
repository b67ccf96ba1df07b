#pragma once

#include "client_base/FocusState.h"
#include "communication/ActionPublisher.h"
#include "fundamentals/TrayState.h"

namespace tolvan::browser {

// Publishes each change of the application's focus the system reports; a state told again is no
// change. Starts at "unknown". Main thread.
class ApplicationFocusStateMonitor : public communication::ActionPublisher {
public:
    void handleApplicationFocusStateChanged(client_base::FocusState state);
    client_base::FocusState applicationFocusState() const { return m_state; }

private:
    client_base::FocusState m_state = client_base::FocusState::Unknown;
};

// Publishes whether the client is minimised to the tray and remembers the last state: a change as it
// comes, and every state that is set. Starts at "unknown". Main thread.
class TrayStateMonitor : public communication::ActionPublisher {
public:
    void handleTrayStateChanged(fundamentals::TrayState state);
    void set(fundamentals::TrayState state);
    fundamentals::TrayState trayState() const { return m_state; }

private:
    fundamentals::TrayState m_state = fundamentals::TrayState::Unknown;
};

}  // namespace tolvan::browser
