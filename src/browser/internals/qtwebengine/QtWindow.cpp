#include "browser/internals/qtwebengine/QtWindow.h"

#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/X11Workspace.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>

namespace tolvan::browser::internals::qtwebengine {

namespace {

ScreenRect qtWindowRect(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// A platform that shows no window to anyone (offscreen, minimal) has no user to lose one.
bool windowsShownToAUser()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

// Presses and moves over the page's view reach the window's drag handling first.
class QtWindowDragFilter : public QObject {
public:
    QtWindowDragFilter(QtWindow& window, QWidget& view) : QObject(&view), m_window(window)
    {
        view.installEventFilter(this);
        for (QObject* child : view.children()) {
            child->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
            break;
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* widget = qobject_cast<QWidget*>(watched);
            if (mouse->button() == Qt::LeftButton && widget != nullptr) {
                const QPoint inWindow = widget->mapTo(&m_window, mouse->position().toPoint());
                return m_window.pressAt(inWindow, mouse->globalPosition().toPoint());
            }
            break;
        }
        // The moves and the release of a drag are the window's, as its press was: the page never saw
        // the press, and a release or drag of its own would leave it waiting for the next click.
        case QEvent::MouseMove:
            if (m_window.dragging()) {
                if ((static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) != 0) {
                    m_window.dragTo(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
                }
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_window.dragging()) {
                m_window.release();
                return true;
            }
            break;
        // A double click does nothing here (no system preference says otherwise).
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QtWindow& m_window;
};

}  // namespace

QtWindow::QtWindow(const std::shared_ptr<QtBrowser>& browser) : m_browser(browser)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QWebEngineView* view = browser->view()) {
        layout->addWidget(view);
        new QtWindowDragFilter(*this, *view);
    }
}

QtWindow::~QtWindow() = default;

void QtWindow::show()
{
    // A window left on another workspace comes to the user's, as a link or a second start shows it.
    bringToCurrentWorkspace(*this);
    if (QWidget::isMinimized()) {
        showNormal();
    } else {
        QWidget::show();
    }
    activate();
}

void QtWindow::activate()
{
    raise();
    activateWindow();
    activateAsPager(*this);
}

void QtWindow::setTitle(const std::string& title)
{
    setWindowTitle(QString::fromStdString(title));
}

std::string QtWindow::title() const
{
    return windowTitle().toStdString();
}

void QtWindow::minimize()
{
    showMinimized();
}

void QtWindow::toggleFullScreen()
{
    if (QWidget::isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
}

void QtWindow::setFrameless(bool frameless)
{
    setWindowFlag(Qt::FramelessWindowHint, frameless);
}

void QtWindow::setResizable(bool resizable)
{
    if (!resizable) {
        setFixedSize(size());
    } else {
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void QtWindow::setMinimumSize(std::int32_t width, std::int32_t height)
{
    QWidget::setMinimumSize(width, height);
}

ScreenRect QtWindow::frame() const
{
    return qtWindowRect(geometry());
}

void QtWindow::setFrame(const ScreenRect& frame)
{
    // A window that may not be resized keeps exactly the size it is given.
    if (minimumSize() == maximumSize()) {
        setFixedSize(frame.width, frame.height);
    }
    setGeometry(frame.x, frame.y, frame.width, frame.height);
}

std::optional<ScreenRect> QtWindow::screenFrame() const
{
    const QScreen* current = screen();
    if (current == nullptr) {
        current = QGuiApplication::primaryScreen();
    }
    if (current == nullptr) {
        return std::nullopt;
    }
    return qtWindowRect(current->geometry());
}

std::vector<ScreenRect> QtWindow::availableScreenFrames() const
{
    std::vector<ScreenRect> frames;
    if (!windowsShownToAUser()) {
        return frames;
    }
    const QScreen* own = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (own != nullptr) {
        frames.push_back(qtWindowRect(own->availableGeometry()));
    }
    for (const QScreen* each : QGuiApplication::screens()) {
        if (each != own) {
            frames.push_back(qtWindowRect(each->availableGeometry()));
        }
    }
    return frames;
}

std::int32_t QtWindow::contentHeight() const
{
    return height();
}

void QtWindow::setDraggableRegions(const std::string& frameName, const std::vector<engine::DraggableRegion>& regions)
{
    m_regionsFrameName = frameName;
    m_regions = regions;
}

bool QtWindow::pressAt(QPoint pagePoint, QPoint globalPoint)
{
    if (QWidget::isFullScreen() || !draggableRegionAt(m_regions, pagePoint.x(), pagePoint.y())) {
        return false;
    }
    if (m_events.draggableRegionPressed) {
        m_events.draggableRegionPressed(m_regionsFrameName);
    }
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland")) && windowHandle() != nullptr) {
        windowHandle()->startSystemMove();
        return true;
    }
    m_dragging = true;
    m_grabOffset = globalPoint - pos();
    return true;
}

void QtWindow::dragTo(QPoint globalPoint)
{
    if (!m_dragging) {
        return;
    }
    // The drag rule counts from the bottom left: flip the frames about the main screen.
    const QScreen* mainScreen = QGuiApplication::primaryScreen();
    const QScreen* current = screen() != nullptr ? screen() : mainScreen;
    if (mainScreen == nullptr || current == nullptr) {
        move(globalPoint - m_grabOffset);
        return;
    }
    const int top = mainScreen->geometry().bottom() + 1;
    const auto flipped = [top](const QRect& rect) {
        return ScreenRect{rect.x(), top - rect.y() - rect.height(), rect.width(), rect.height()};
    };
    std::vector<ScreenRect> screens;
    for (const QScreen* each : QGuiApplication::screens()) {
        screens.push_back(flipped(each->geometry()));
    }
    const ScreenRect window = flipped(frameGeometry());
    // Where the grab point sits, counted from the window's bottom left.
    const ScreenPoint grab{m_grabOffset.x(), window.height - m_grabOffset.y()};
    const ScreenPoint mouse{globalPoint.x(), top - globalPoint.y()};
    const ScreenPoint origin =
        dragTarget(mouse, grab, flipped(mainScreen->geometry()), flipped(current->geometry()), window, screens);
    move(origin.x, top - origin.y - window.height);
}

void QtWindow::putAway()
{
    // Hidden, a window is found again from the client's icon in the tray; without that icon now (no
    // tray, or one that came or went since) it would be lost to the user (nothing shows that the
    // client still runs), so it goes to the task bar instead.
    if (!windowsShownToAUser() || (m_events.trayIconShown && m_events.trayIconShown())) {
        QWidget::hide();
    } else {
        showMinimized();
    }
}

void QtWindow::closeEvent(QCloseEvent* event)
{
    if (m_keptWhenClosed) {
        event->ignore();
        putAway();
        return;
    }
    if (m_events.aboutToClose) {
        m_events.aboutToClose();
    }
    event->accept();
    if (const std::shared_ptr<QtBrowser> browser = m_browser.lock()) {
        browser->close();
    }
}

void QtWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && m_events.activationChanged) {
        m_events.activationChanged(isActiveWindow());
    }
    // The window's own change, so the title bar follows full screen however it was reached.
    if (event->type() == QEvent::WindowStateChange && m_events.fullScreenChanged) {
        const bool was = (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowFullScreen) != 0;
        if (was != QWidget::isFullScreen()) {
            m_events.fullScreenChanged(QWidget::isFullScreen());
        }
    }
    QWidget::changeEvent(event);
}

void QtWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    reportFrame();
}

void QtWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reportFrame();
}

void QtWindow::reportFrame()
{
    // Only the frame the user gave the window counts: not a hidden window's, nor the screen's while
    // the window fills it.
    const Qt::WindowStates notNormal = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if (m_events.frameChanged && QWidget::isVisible() && (windowState() & notNormal) == 0) {
        m_events.frameChanged(frame());
    }
}

}  // namespace tolvan::browser::internals::qtwebengine
