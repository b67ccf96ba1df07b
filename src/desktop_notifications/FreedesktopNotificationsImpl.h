#pragma once

#include "desktop_notifications/internals/DesktopNotificationsImplInterface.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <string>

namespace tolvan::desktop_notifications {

// The text of a card as the desktop's notification service shows it.
struct FreedesktopCardText {
    std::string summary;
    std::string body;
};
// From one fixed table per card type; a page's card from its "Data" "title" and "body". Empty
// summary: the card cannot be shown there.
FreedesktopCardText freedesktopCardText(const DesktopNotification& card);

// The cards through the desktop's notification service (org.freedesktop.Notifications on the
// session bus of DBUS_SESSION_BUS_ADDRESS), where the client has no window of its own. The user's
// click ("default" action) answers Accepted, a dismissal Declined and then Removed, any other end
// Removed. The corner is the desktop's choice. Main thread.
class FreedesktopNotificationsImpl : public QObject, public internals::DesktopNotificationsImplInterface {
    Q_OBJECT

public:
    FreedesktopNotificationsImpl();
    ~FreedesktopNotificationsImpl() override;

    void close() override;
    void createWindow(DesktopNotificationsLocation location, const fundamentals::language::Language& language,
                      unsigned char volume) override;
    void addNotification(const std::shared_ptr<DesktopNotification>& notification) override;
    void changeLocation(DesktopNotificationsLocation location) override;
    void changeLanguage(const fundamentals::language::Language& language) override;
    void changeVolume(unsigned char volume) override;
    void changeVisibility(bool visible) override;

    // The cards the desktop shows and has not closed yet.
    std::size_t shownCount() const { return m_shown.size(); }

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void answerRemoved(const std::shared_ptr<DesktopNotification>& notification, const std::string& why);

    QString m_connectionName;
    bool m_connected = false;
    unsigned char m_volume = 0;
    std::map<uint, std::shared_ptr<DesktopNotification>> m_shown;
};

}  // namespace tolvan::desktop_notifications
