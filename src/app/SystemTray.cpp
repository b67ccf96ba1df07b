#include "app/SystemTray.h"

#include "service_library/Logger.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <xcb/xcb.h>

#include <utility>

namespace tolvan::client_application {

using service_library::Logger;

namespace {

// Wakes the tray's follower on the X events that announce a tray manager (its MANAGER message to
// the root window) or its end (the destruction of the tray's window, which Qt watches once it
// found it). Other destructions wake it too; it then finds nothing changed.
class TrayManagerEvents : public QAbstractNativeEventFilter {
public:
    explicit TrayManagerEvents(std::function<void()> changed) : m_changed(std::move(changed)) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType == "xcb_generic_event_t" && message != nullptr) {
            const auto kind = static_cast<const xcb_generic_event_t*>(message)->response_type & ~0x80;
            if (kind == XCB_CLIENT_MESSAGE || kind == XCB_DESTROY_NOTIFY) {
                m_changed();
            }
        }
        return false;
    }

private:
    std::function<void()> m_changed;
};

}  // namespace

struct SystemTray::Impl {
    explicit Impl(Actions given)
        : actions(std::move(given)), events([this] {
              // After the event is handled: Qt's own tray tracking sees it first.
              if (!lookPending) {
                  lookPending = true;
                  QTimer::singleShot(0, &menu, [this] {
                      lookPending = false;
                      lookAgain();
                  });
              }
          })
    {
    }

    // Makes the icon when a tray has come, and says when it went.
    void lookAgain()
    {
        if (shutDown) {
            return;
        }
        const bool available = QSystemTrayIcon::isSystemTrayAvailable();
        if (available == shown) {
            return;
        }
        shown = available;
        if (available) {
            // Shown while there was no tray, the icon went nowhere: it is shown anew to this one.
            icon.hide();
            icon.show();
            Logger::Info("The client's icon is in the system tray.");
            return;
        }
        Logger::Info("The desktop has no system tray: a main window closed to the tray is minimised instead.");
        if (actions.gone) {
            actions.gone();
        }
    }

    Actions actions;
    QMenu menu;
    QSystemTrayIcon icon;
    TrayManagerEvents events;
    bool shown = false;
    bool lookPending = false;
    bool shutDown = false;
};

std::unique_ptr<SystemTray> SystemTray::create(Actions actions)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(std::move(actions));
    Impl* state = impl.get();
    QObject::connect(state->menu.addAction(QStringLiteral("Show")), &QAction::triggered, &state->menu, [state] {
        if (state->actions.show) {
            state->actions.show();
        }
    });
    QObject::connect(state->menu.addAction(QStringLiteral("Quit")), &QAction::triggered, &state->menu, [state] {
        if (state->actions.quit) {
            state->actions.quit();
        }
    });
    // A click on the icon itself shows the window too, as most desktops' tray icons do.
    QObject::connect(&state->icon, &QSystemTrayIcon::activated, &state->menu,
                     [state](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && state->actions.show) {
                             state->actions.show();
                         }
                     });
    QIcon image = QGuiApplication::windowIcon();
    if (image.isNull()) {
        image = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    }
    state->icon.setIcon(image);
    state->icon.setToolTip(QCoreApplication::applicationName());
    state->icon.setContextMenu(&state->menu);
    // The tray of a screen that came, or the one that is now the primary screen's.
    const auto screensChanged = [state] { state->lookAgain(); };
    QObject::connect(application, &QGuiApplication::screenAdded, &state->menu, screensChanged);
    QObject::connect(application, &QGuiApplication::screenRemoved, &state->menu, screensChanged);
    QObject::connect(application, &QGuiApplication::primaryScreenChanged, &state->menu, screensChanged);
    application->installNativeEventFilter(&state->events);
    state->lookAgain();
    if (!state->shown) {
        Logger::Info("The desktop has no system tray yet: a main window closed to the tray is minimised until one "
                     "comes.");
    }
    return std::unique_ptr<SystemTray>(new SystemTray(std::move(impl)));
}

SystemTray::SystemTray(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

SystemTray::~SystemTray()
{
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(&m_impl->events);
    }
}

void SystemTray::shutdown()
{
    m_impl->shutDown = true;
    m_impl->shown = false;
    m_impl->icon.hide();
}

bool SystemTray::iconShown()
{
    m_impl->lookAgain();
    return m_impl->shown;
}

std::vector<std::string> SystemTray::menuEntriesForTesting() const
{
    std::vector<std::string> entries;
    for (const QAction* action : m_impl->menu.actions()) {
        entries.push_back(action->text().toStdString());
    }
    return entries;
}

void SystemTray::chooseForTesting(const std::string& entry)
{
    for (QAction* action : m_impl->menu.actions()) {
        if (action->text().toStdString() == entry) {
            action->trigger();
            return;
        }
    }
}

}  // namespace tolvan::client_application
