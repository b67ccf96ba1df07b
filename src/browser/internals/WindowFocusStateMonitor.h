#pragma once

#include "client_base/FocusState.h"
#include "communication/ActionPublisher.h"

#include <string>
#include <unordered_map>

namespace tolvan::browser::internals {

// Publishes the focus changes of each client window by name: a change of a recorded state, or a
// first state that is known. Recorded states are kept for the monitor's life. Main thread.
class WindowFocusStateMonitor : public communication::ActionPublisher {
public:
    client_base::FocusState windowFocusState(const std::string& windowName) const;
    void handleWindowFocusStateChanged(const std::string& windowName, client_base::FocusState state);

private:
    std::unordered_map<std::string, client_base::FocusState> m_states;
};

}  // namespace tolvan::browser::internals
