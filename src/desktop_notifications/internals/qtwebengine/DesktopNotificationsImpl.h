#pragma once

#include "desktop_notifications/internals/DesktopNotificationsImplInterface.h"
#include "desktop_notifications/internals/NotificationPlacement.h"

#include <QObject>

#include <memory>
#include <string>

class QWidget;

namespace tolvan::desktop_notifications::internals {
class DesktopNotificationsClient;
class DesktopNotificationsRenderer;
}  // namespace tolvan::desktop_notifications::internals

namespace tolvan::desktop_notifications {

// Built only with the embedded browser (its folder is left out of other builds).
// The cards in a window of the client's own: the notifications page in the embedded browser, shown
// in a frameless, transparent window that stays on top, takes no focus and has no taskbar entry,
// along the left or right edge of the primary screen. The engine paints the page and gives it the
// mouse itself. Needs the embedded browser (started before the application object). Main thread.
class DesktopNotificationsImpl : public QObject, public internals::DesktopNotificationsImplInterface {
    Q_OBJECT

public:
    using WindowLocation = internals::WindowLocation;

    // `url`: the page to load; empty for the client's notifications page.
    explicit DesktopNotificationsImpl(std::string url = std::string());
    ~DesktopNotificationsImpl() override;

    // The strip on the primary screen (all zero without a screen). Always true.
    static bool translateDesktopLocationToWindowLocation(DesktopNotificationsLocation location, WindowLocation& window);

    void close() override;
    void createWindow(DesktopNotificationsLocation location, const fundamentals::language::Language& language,
                      unsigned char volume) override;
    void addNotification(const std::shared_ptr<DesktopNotification>& notification) override;
    void changeLocation(DesktopNotificationsLocation location) override;
    void changeLanguage(const fundamentals::language::Language& language) override;
    void changeVolume(unsigned char volume) override;
    void changeVisibility(bool visible) override;

    // Null before createWindow.
    QWidget* window() const;
    internals::DesktopNotificationsClient* client() const;
    internals::DesktopNotificationsRenderer* renderer() const;

signals:
    // The window was moved (by the desktop or a change of the screens).
    void windowMoved();

private:
    struct Parts;
    void releaseParts();

    std::string m_url;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace tolvan::desktop_notifications
