#pragma once

namespace tolvan::ui {

// An optional tray component. The application object drives it: one step per main-loop step, the
// notification flag from the main view, and a shut-down step once the metrics are shut down.
class TrayManager {
public:
    virtual ~TrayManager() = default;
    virtual void processData() = 0;
    virtual void enableNotification() = 0;
    virtual void disableNotification() = 0;
    virtual void shutdown() = 0;
};

}  // namespace tolvan::ui
