#pragma once

#include "browser/internals/WindowPlacement.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace tolvan::browser::internals {

// Keeps the main window's frame in the user's settings, its place with `Preferences::setWindowPos`
// and its size with `Preferences::setWindowSize`, so that the next start opens the window where the
// user left it. A drag or a resize reports a frame for every step: the last one is written once
// they pause for a moment, and at once when asked (at shut-down, and when the keeper goes); a part
// that is stored already is not written again. A failed write is a Warning and the next frame tries
// again. Main thread only.
class MainWindowFrameKeeper {
public:
    static constexpr std::chrono::milliseconds defaultPause{500};

    explicit MainWindowFrameKeeper(std::chrono::milliseconds pause = defaultPause);
    ~MainWindowFrameKeeper();
    MainWindowFrameKeeper(const MainWindowFrameKeeper&) = delete;
    MainWindowFrameKeeper& operator=(const MainWindowFrameKeeper&) = delete;

    // The window's frame now (screen coordinates, top left).
    void frameChanged(const ScreenRect& frame);
    // Writes a frame that waits for the pause.
    void writePending();
    bool hasPendingFrame() const { return m_pending.has_value(); }

private:
    QTimer m_timer;
    std::optional<ScreenRect> m_pending;
    // What the settings hold, as far as this keeper knows: the place (none before one is stored)
    // and the size.
    struct Stored {
        std::optional<ScreenPoint> position;
        std::pair<std::int32_t, std::int32_t> size;
    };
    std::optional<Stored> m_stored;
};

}  // namespace tolvan::browser::internals
