#include "browser/ClientCefWindow.h"

#include "browser/internals/WindowProperties.h"
#include "browser/internals/engine/NativeWindow.h"
#include "service_library/Logger.h"

#include <utility>

namespace tolvan::browser {

ClientCefWindow::ClientCefWindow(internals::engine::BrowserPtr browser,
                                 std::shared_ptr<internals::engine::NativeWindow> window, std::string name)
    : m_browser(std::move(browser)), m_window(std::move(window)), m_name(std::move(name))
{
}

ClientCefWindow::~ClientCefWindow()
{
    // The native window may outlive this object: its callbacks must not reach it any more.
    if (m_window) {
        m_window->setEvents({});
    }
}

internals::engine::NativeWindow* ClientCefWindow::window() const
{
    return m_closing ? nullptr : m_window.get();
}

void ClientCefWindow::show()
{
    if (internals::engine::NativeWindow* native = window()) {
        native->show();
    }
}

void ClientCefWindow::bringToTop()
{
    show();
}

void ClientCefWindow::hide()
{
    if (internals::engine::NativeWindow* native = window()) {
        native->hide();
    }
}

void ClientCefWindow::centerOnCurrentScreen()
{
    internals::engine::NativeWindow* native = window();
    if (native == nullptr) {
        return;
    }
    const std::optional<internals::ScreenRect> screen = native->screenFrame();
    if (!screen) {
        return;
    }
    internals::ScreenRect frame = native->frame();
    frame.x = screen->x + (screen->width - frame.width) / 2;
    frame.y = screen->y + (screen->height - frame.height) / 2;
    native->setFrame(frame);
}

void ClientCefWindow::setTitle(const std::string& title)
{
    if (internals::engine::NativeWindow* native = window()) {
        native->setTitle(title);
    }
}

void ClientCefWindow::forceToTop()
{
    if (internals::engine::NativeWindow* native = window()) {
        native->show();
        native->activate();
    }
}

void ClientCefWindow::maximize()
{
    internals::engine::NativeWindow* native = window();
    if (native == nullptr || native->isFullScreen()) {
        return;
    }
    // A window of fixed size offers no maximise: full screen would stretch a page laid out for it.
    if (!internals::windowProperties(windowType()).zoomButton) {
        service_library::Logger::Info("The window '{}' cannot be maximised.", m_name);
        return;
    }
    native->toggleFullScreen();
}

void ClientCefWindow::restore()
{
    if (internals::engine::NativeWindow* native = window(); native != nullptr && native->isFullScreen()) {
        native->toggleFullScreen();
    }
}

bool ClientCefWindow::isMaximized() const
{
    const internals::engine::NativeWindow* native = window();
    return native != nullptr && native->isFullScreen();
}

void ClientCefWindow::minimize()
{
    if (internals::engine::NativeWindow* native = window()) {
        native->minimize();
    }
}

void ClientCefWindow::close()
{
    // Also while closing: the window may still be on screen.
    if (!m_forceCloseEnabled && internals::windowProperties(windowType()).keptWhenClosed) {
        // The native window puts itself away as a window the user closed.
        if (m_window) {
            m_window->close();
        }
        return;
    }
    if (m_window) {
        m_window->setEvents({});
        m_window->hide();
    }
    if (m_browser) {
        m_browser->close();
    }
}

bool ClientCefWindow::isMinimized() const
{
    const internals::engine::NativeWindow* native = window();
    return native == nullptr || native->isMinimized();
}

bool ClientCefWindow::isVisible() const
{
    const internals::engine::NativeWindow* native = window();
    return native == nullptr || native->isVisible();
}

std::int32_t ClientCefWindow::identifier() const
{
    return m_browser ? m_browser->identifier() : 0;
}

WindowType ClientCefWindow::windowType() const
{
    return windowTypeFromId(m_name);
}

bool ClientCefWindow::isSame(const internals::engine::BrowserHandle& browser) const
{
    return m_browser && m_browser->identifier() == browser.identifier();
}

bool ClientCefWindow::isSame(const internals::engine::NativeWindow& window) const
{
    return m_window.get() == &window;
}

}  // namespace tolvan::browser
