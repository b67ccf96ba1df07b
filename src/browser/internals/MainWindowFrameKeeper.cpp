#include "browser/internals/MainWindowFrameKeeper.h"

#include "browser/internals/WindowConfiguration.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"

#include <exception>
#include <utility>

namespace tolvan::browser::internals {

using service_library::Logger;

MainWindowFrameKeeper::MainWindowFrameKeeper(std::chrono::milliseconds pause)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(pause);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { writePending(); });
}

MainWindowFrameKeeper::~MainWindowFrameKeeper()
{
    writePending();
}

void MainWindowFrameKeeper::frameChanged(const ScreenRect& frame)
{
    if (frame.width <= 0 || frame.height <= 0) {
        return;
    }
    m_pending = frame;
    m_timer.start();
}

void MainWindowFrameKeeper::writePending()
{
    m_timer.stop();
    if (!m_pending) {
        return;
    }
    const ScreenRect frame = *m_pending;
    m_pending.reset();
    try {
        auto& preferences = preferences::Preferences::Instance();
        if (!m_stored) {
            const ScreenRect stored = storedMainWindowPlacement();
            m_stored = Stored{preferences.isWindowPositionSet() ? std::optional<ScreenPoint>({stored.x, stored.y})
                                                                : std::nullopt,
                              {stored.width, stored.height}};
        }
        if (m_stored->position != ScreenPoint{frame.x, frame.y}) {
            preferences.setWindowPos(frame.x, frame.y);
            m_stored->position = ScreenPoint{frame.x, frame.y};
        }
        if (m_stored->size != std::make_pair(frame.width, frame.height)) {
            preferences.setWindowSize(static_cast<unsigned int>(frame.width), static_cast<unsigned int>(frame.height));
            m_stored->size = {frame.width, frame.height};
        }
    } catch (const std::exception& error) {
        Logger::Warning("The main window's frame could not be stored: {}", error.what());
        m_stored.reset();
    }
}

}  // namespace tolvan::browser::internals
