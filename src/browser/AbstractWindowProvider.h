#pragma once

#include "browser/AbstractWindow.h"
#include "browser/internals/engine/BrowserHandle.h"

#include <string>

namespace tolvan::browser {

// The client's windows by name and by browser, for the user interface. Main thread only.
class AbstractWindowProvider {
public:
    virtual ~AbstractWindowProvider() = default;

    virtual bool wellKnownWindowExists(const std::string& name) const = 0;
    // TracedError "Trying to get well known window (<name>) which doesn't exist".
    virtual AbstractWindow& wellKnownWindow(const std::string& name) = 0;
    virtual const AbstractWindow& wellKnownWindow(const std::string& name) const = 0;
    // TracedError "Trying to get window for browser that is unknown to WindowManager.".
    virtual AbstractWindow& windowForBrowser(const internals::engine::BrowserPtr& browser) = 0;
    virtual const AbstractWindow& windowForBrowser(const internals::engine::BrowserPtr& browser) const = 0;
    virtual bool isAnyWindowFocused() const = 0;
};

}  // namespace tolvan::browser
