#pragma once

#include "browser/internals/engine/NativeWindow.h"

#include <QPoint>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {

class QtBrowser;

// The top-level window of one browser: a widget holding the browser's view. Closing it puts it
// away when it is kept (hidden to the client's tray icon, or minimised), otherwise closes the
// browser with it. A press in one of the page's draggable
// regions moves the window: the system moves it on Wayland, the window follows the mouse
// elsewhere. Main thread only.
class QtWindow : public QWidget, public engine::NativeWindow {
public:
    explicit QtWindow(const std::shared_ptr<QtBrowser>& browser);
    ~QtWindow() override;

    void show() override;
    void hide() override { QWidget::hide(); }
    void activate() override;
    void setTitle(const std::string& title) override;
    std::string title() const override;
    void minimize() override;
    void toggleFullScreen() override;
    bool isFullScreen() const override { return QWidget::isFullScreen(); }
    bool isVisible() const override { return QWidget::isVisible(); }
    bool isMinimized() const override { return QWidget::isMinimized(); }
    void close() override { QWidget::close(); }
    void setKeptWhenClosed(bool kept) override { m_keptWhenClosed = kept; }
    void setFrameless(bool frameless) override;
    void setResizable(bool resizable) override;
    void setMinimumSize(std::int32_t width, std::int32_t height) override;
    ScreenRect frame() const override;
    void setFrame(const ScreenRect& frame) override;
    std::optional<ScreenRect> screenFrame() const override;
    std::vector<ScreenRect> availableScreenFrames() const override;
    std::int32_t contentHeight() const override;
    void setDraggableRegions(const std::string& frameName,
                             const std::vector<engine::DraggableRegion>& regions) override;
    void setEvents(engine::NativeWindowEvents events) override { m_events = std::move(events); }

    // A press at the point of the page (its coordinates): whether it started a move.
    bool pressAt(QPoint pagePoint, QPoint globalPoint);
    void dragTo(QPoint globalPoint);
    void release() { m_dragging = false; }
    bool dragging() const { return m_dragging; }
    std::vector<engine::DraggableRegion> draggableRegionsForTesting() const { return m_regions; }

protected:
    // A kept window that is closed.
    void putAway();
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reportFrame();

    std::weak_ptr<QtBrowser> m_browser;
    engine::NativeWindowEvents m_events;
    bool m_keptWhenClosed = false;
    std::vector<engine::DraggableRegion> m_regions;
    std::string m_regionsFrameName;
    bool m_dragging = false;
    QPoint m_grabOffset;
};

}  // namespace tolvan::browser::internals::qtwebengine
