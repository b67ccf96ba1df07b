#pragma once

#include "browser/WindowListener.h"

#include <QObject>

namespace tolvan::browser {

// The window listener of this platform: the system's own window handling already follows focus,
// visibility and bounds, so nothing is left to do here.
class NativeWindowListener : public QObject, public WindowListener {
    Q_OBJECT

public:
    using QObject::QObject;

    void onFocusStateChanged(client_base::FocusState) override {}
    void onWindowHidden() override {}
    void onWindowShown() override {}
    void onWindowBoundsChanged() override {}
};

}  // namespace tolvan::browser
