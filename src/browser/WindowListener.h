#pragma once

#include "client_base/FocusState.h"

namespace tolvan::browser {

// Told by the browser host about its top-level windows. Main thread.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onFocusStateChanged(client_base::FocusState state) = 0;
    virtual void onWindowHidden() = 0;
    virtual void onWindowShown() = 0;
    virtual void onWindowBoundsChanged() = 0;
};

}  // namespace tolvan::browser
