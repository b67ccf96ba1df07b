#pragma once

#include "browser/AbstractWindow.h"
#include "browser/internals/engine/BrowserHandle.h"

#include <memory>
#include <string>

namespace tolvan::browser {

namespace internals::engine {
class NativeWindow;
}

// The client's handle on the native window that shows one browser: a well-known window, a pop-up
// or a plug-in's login window. It holds the browser; the native window goes away only through
// close(). Once marked closing it has no native window any more and reports itself visible and
// minimised. Main thread only.
class ClientCefWindow : public AbstractWindow {
public:
    ClientCefWindow(internals::engine::BrowserPtr browser, std::shared_ptr<internals::engine::NativeWindow> window,
                    std::string name);
    ~ClientCefWindow() override;
    ClientCefWindow(const ClientCefWindow&) = delete;
    ClientCefWindow& operator=(const ClientCefWindow&) = delete;

    void show() override;
    void bringToTop() override;
    void activate() override {}
    void deactivate() override {}
    void hide() override;
    void setSize(std::uint32_t, std::uint32_t) override {}
    void setPosition(std::int32_t, std::int32_t) override {}
    void moveToCursorScreen() override {}
    void cropToCursorScreen() override {}
    void cropToCurrentScreen() override {}
    void centerOnCursorScreen() override {}
    void centerOnCurrentScreen() override;
    void setTitle(const std::string& title) override;
    // Raised and made the active window.
    void forceToTop() override;
    // Full screen is the maximised state: maximize() enters it (not for a window without a maximise
    // button), restore() leaves it.
    void maximize() override;
    void restore() override;
    void minimize() override;
    // A window kept when closed is only hidden (unless force close is on); any other closes its
    // browser by force and gives up its native window.
    void close() override;
    void displayAlert() override {}
    bool isMaximized() const override;
    bool isMinimized() const override;
    bool isActive() const override { return false; }
    bool isFocused() const override { return m_focused; }
    bool isVisible() const override;
    std::pair<std::uint32_t, std::uint32_t> size() const override { return {0, 0}; }
    std::pair<std::int32_t, std::int32_t> position() const override { return {0, 0}; }
    std::int32_t identifier() const override;
    WindowType windowType() const override;
    std::string windowName() const override { return m_name; }
    void setForceCloseEnabled(bool enabled) override { m_forceCloseEnabled = enabled; }
    bool forceCloseEnabled() const override { return m_forceCloseEnabled; }

    // Null once closing.
    internals::engine::NativeWindow* window() const;
    const internals::engine::BrowserPtr& browser() const { return m_browser; }
    bool isSame(const internals::engine::BrowserHandle& browser) const;
    bool isSame(const internals::engine::NativeWindow& window) const;
    bool isClosing() const { return m_closing; }
    void setCloseState() { m_closing = true; }
    void setIsFocused(bool focused) { m_focused = focused; }
    void setPhysicalSize(std::uint32_t, std::uint32_t) {}
    std::pair<std::uint32_t, std::uint32_t> physicalSize() const { return {0, 0}; }

private:
    internals::engine::BrowserPtr m_browser;
    std::shared_ptr<internals::engine::NativeWindow> m_window;
    std::string m_name;
    bool m_forceCloseEnabled = false;
    bool m_focused = false;
    bool m_closing = false;
};

}  // namespace tolvan::browser
