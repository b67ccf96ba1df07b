#pragma once

#include <functional>
#include <string>

namespace tolvan::frontend_communication {

// A page's request for a native folder chooser, shared by the page side that made it and the
// application that shows the chooser.
struct BrowsePathRequest {
    // Called once with the chosen folder when the user confirms; never when the user cancels.
    std::function<void(const std::string& path)> callback;
    // The window the chooser is attached to: 0 the main window, 1 the window that has the
    // keyboard focus; the application shows nothing for another value.
    int parentWindow = 0;
    // The chooser's prompt.
    std::string title;
};

}  // namespace tolvan::frontend_communication
