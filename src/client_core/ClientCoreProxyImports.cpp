#include "client_core/ClientCoreProxy.h"

#include "client_application/GameImportController.h"
#include "client_core/ClientCore.h"
#include "communication/Actions.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "game_tracking/GamePlay.h"
#include "service_library/Logger.h"
#include "website_data/UserDataMonitor.h"

// Importing games that are already on disk, the proxy's side: the events that ask the application
// for a folder, the scan of a folder and the report of its end.
namespace TolvanClient {

namespace {
// Raised by the argument-less import events; the receivers never change it.
Poco::EventArgs importsEmptyEventArgs;
}  // namespace

void ClientCoreProxy::handleImportFolderRequested(const tolvan::fundamentals::GameReleaseKey& key,
                                                  const std::string& gameTitle)
{
    ImportFolderArgs args{tolvan::fundamentals::ProductId(key), gameTitle};
    importFolderEvent.notify(this, args);
}

void ClientCoreProxy::handleAddOfflineGameRequested()
{
    addOfflineGameEvent.notify(this, importsEmptyEventArgs);
}

void ClientCoreProxy::onPagesControllerAddOfflineGame(Poco::EventArgs& /*args*/)
{
    addOfflineGameEvent.notify(this, importsEmptyEventArgs);
}

void ClientCoreProxy::scanAndImport(const tolvan::fundamentals::Optional<tolvan::file_system::Path>& folder)
{
    m_gameImportController->scanAndImport(folder, tolvan::website_data::UserDataMonitor::Instance().userId());
}

void ClientCoreProxy::visit(const tolvan::communication::ScanAndImportStateChangeAction& action)
{
    using tolvan::communication::ScanAndImportState;
    const auto state = action.state();
    if (state != ScanAndImportState::Success && state != ScanAndImportState::Error) {
        return;
    }
    if (m_desktopNotifications) {
        const auto found = action.foundGames();
        m_desktopNotifications->showScanAndImportNotification(state == ScanAndImportState::Success, found ? *found : 0U,
                                                              m_gamePlay->isTrackingGame(),
                                                              [this] { emit bringMainWindowToFrontRequested(true); });
    }
    if (m_core) {
        m_core->schedulePeriodicProductCheckIfNotBusy();
    }
}

}  // namespace TolvanClient
