#pragma once

namespace tolvan::ui {

// An optional tray component. The application object drives it: one step per main-loop step, the
// notification flag from the main view, and a shut-down step once the metrics are shut down. The
// main window asks it, whenever it is put away, whether the client's icon is in a tray right now.
class TrayManager {
public:
    virtual ~TrayManager() = default;
    virtual void processData() = 0;
    virtual void enableNotification() = 0;
    virtual void disableNotification() = 0;
    virtual void shutdown() = 0;
    virtual bool iconShown() = 0;
};

}  // namespace tolvan::ui
