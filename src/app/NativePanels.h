#pragma once

#include "fundamentals/Optional.h"

#include <functional>
#include <string>

namespace tolvan::client_application {

// The open panels of the native handlers: a folder or file chooser shown on a window, which
// answers through its completion with the chosen path, or with none when the user cancelled. The
// handler that asks returns at once; the completion runs on the main thread, later or before
// beginSheet returns. Main thread.
class NativePanels {
public:
    // The window a panel is shown on.
    enum class Window { Main, Key };

    struct Request {
        std::string prompt;
        std::string startFolder;
        // Folders only (false: files only).
        bool chooseDirectories = true;
        bool canCreateDirectories = false;
        // Whether bundles are browsed as folders instead of chosen as one item.
        bool browsePackages = false;
    };

    using Completion = std::function<void(const fundamentals::Optional<std::string>& path)>;

    virtual ~NativePanels() = default;

    // Shows the panel and calls the completion once with the outcome; false, without a panel and
    // without a call, when there is no window of that kind.
    virtual bool beginSheet(Window window, const Request& request, Completion completion) = 0;
};

// The panels of the client without a window: every panel is cancelled at once, so each handler
// takes its cancel branch.
class HeadlessNativePanels : public NativePanels {
public:
    bool beginSheet(Window window, const Request& request, Completion completion) override;
};

}  // namespace tolvan::client_application
