#include "app/SystemTray.h"

#include "service_library/Logger.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include <utility>

namespace tolvan::client_application {

using service_library::Logger;

struct SystemTray::Impl {
    explicit Impl(Actions given) : actions(std::move(given)) {}

    Actions actions;
    QMenu menu;
    QSystemTrayIcon icon;
};

std::unique_ptr<SystemTray> SystemTray::createWhereAvailable(Actions actions)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Logger::Info("The desktop has no system tray: a main window closed to the tray is minimised instead.");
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
    state->icon.show();
    Logger::Info("The client's icon is in the system tray.");
    return std::unique_ptr<SystemTray>(new SystemTray(std::move(impl)));
}

SystemTray::SystemTray(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

SystemTray::~SystemTray() = default;

void SystemTray::shutdown()
{
    m_impl->icon.hide();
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
