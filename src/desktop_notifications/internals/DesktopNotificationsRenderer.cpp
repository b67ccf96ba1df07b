/*
 * Turns show and hide requests into calls of the window's two functions, with a show parked in
 * m_showPending until framePainted() runs.
 */
#include "desktop_notifications/internals/DesktopNotificationsRenderer.h"

namespace tolvan::desktop_notifications::internals {

DesktopNotificationsRenderer::DesktopNotificationsRenderer(Window window) : m_window(std::move(window)) {}

void DesktopNotificationsRenderer::changeVisibility(bool show)
{
    if (show) {
        if (!m_visible && !m_showPending) {
            m_showPending = true;
        }
        return;
    }
    m_showPending = false;
    if (m_visible) {
        m_visible = false;
        if (m_window.hide) {
            m_window.hide();
        }
    }
}

void DesktopNotificationsRenderer::framePainted()
{
    if (!m_showPending) {
        return;
    }
    // Both flags are settled before the call, so a show function that calls back in finds the
    // window already visible.
    m_showPending = false;
    m_visible = true;
    if (m_window.show) {
        m_window.show();
    }
}

}  // namespace tolvan::desktop_notifications::internals
