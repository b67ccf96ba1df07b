#pragma once

#include <functional>

namespace tolvan::desktop_notifications::internals {

// When the notification window is on screen: a show request is honoured with the next frame the
// page delivers, so the window never appears empty; a hide takes it off at once and cancels a show
// still waiting for its frame. The engine paints the page into the window itself. Main thread.
class DesktopNotificationsRenderer {
public:
    struct Window {
        std::function<void()> show;
        std::function<void()> hide;
    };

    explicit DesktopNotificationsRenderer(Window window);

    void changeVisibility(bool show);
    bool isVisible() const { return m_visible; }
    bool isShowPending() const { return m_showPending; }
    // The page delivered a frame.
    void framePainted();

private:
    Window m_window;
    bool m_visible = false;
    bool m_showPending = false;
};

}  // namespace tolvan::desktop_notifications::internals
