/*
 * Translates published actions into Qt signals by double dispatch: handleAction hands the receiver
 * to the action, whose concrete type selects the visit overload that emits the matching signal.
 * The overloads pass the action's values on and return nothing to the publisher. Launch, install,
 * uninstall and verify turn the release key into a ProductId for their signals, while the folder,
 * cloud, task and update-check signals carry the key itself.
 */
#include "client/app/QovActionReceiver.h"

#include "communication/Actions.h"
#include "service_library/Logger.h"
#include "user_library/ProductOperationResultStorage.h"

namespace tolvan::client::app {

using fundamentals::ProductId;
using service_library::Logger;

QovActionReceiver::QovActionReceiver(QObject* parent) : QObject(parent) {}

QovActionReceiver::~QovActionReceiver() = default;

void QovActionReceiver::handleAction(const communication::Action& action)
{
    // The parameter is only the base type, so the action itself has to call back with its concrete
    // type; no type test or cast is needed here.
    action.execute(*this);
}

void QovActionReceiver::visit(const communication::QovAbortCurrentTaskAction& action)
{
    Logger::Debug("Handling QOVAbortCurrentTaskAction by QovActionReceiver");
    emit abortCurrentTask(action.key());
}

void QovActionReceiver::visit(const communication::QovCheckForGameUpdateAction& action)
{
    // The force flag travels unchanged, leaving its meaning to whoever is connected to the signal.
    emit checkForUpdates(action.key(), action.force());
}

void QovActionReceiver::visit(const communication::QovCloudSyncAbortAction& action)
{
    Logger::Debug("Handling QOVCloudSyncAbortAction by QovActionReceiver");
    emit abortCloudSync(action.key());
}

void QovActionReceiver::visit(const communication::QovImportFolderAction& action)
{
    Logger::Debug("Handling QovImportFolderAction by QovActionReceiver");
    emit importFolder(action.key(), action.folder());
}

void QovActionReceiver::visit(const communication::QovLaunchGameAction& action)
{
    Logger::Debug("Handling QovLaunchGameAction by QovActionReceiver for '{}' game.", action.key().str());
    // The third argument is fixed at false for launches arriving this way. The play task and the
    // launch options are optionals in the signal, so a receiver has to handle either one being
    // absent.
    emit launchQovGame(ProductId(action.key()), action.playTaskId(), false, action.launchOptions());
}

void QovActionReceiver::visit(const communication::QovLoginPopupClosedAction&)
{
    Logger::Debug("Handling QovLoginPopupClosedAction by QovActionReceiver");
    emit loginPopupClosed();
}

void QovActionReceiver::visit(const communication::QovLoginSuccessAction& action)
{
    Logger::Debug("Handling QovLoginSuccessAction by QovActionReceiver");
    // The code goes into the signal alone; the log line above names just the action.
    emit loginSuccess(action.code());
}

void QovActionReceiver::visit(const communication::QovLogoutUserAction&)
{
    Logger::Debug("Handling QovLogoutUserAction by QovActionReceiver");
    emit logoutUser();
}

void QovActionReceiver::visit(const communication::QovRetryCloudSyncAction& action)
{
    Logger::Debug("Handling QovRetryCloudSyncAction by QovActionReceiver");
    emit retryCloudSync(action.key());
}

void QovActionReceiver::visit(const communication::QovRetryFailedTaskAction& action)
{
    Logger::Debug("Handling QOVRetryFailedTaskAction by QovActionReceiver");
    emit retryFailedTask(action.key());
}

void QovActionReceiver::visit(const communication::QovShowGameFolderAction& action)
{
    Logger::Debug("Handling QovShowGameFolderAction by QovActionReceiver");
    // One signal serves the different folder kinds, and the receiver tells them apart by
    // folderType.
    emit showFolder(action.key(), action.folderType());
}

void QovActionReceiver::visit(const communication::QovStartInstallationFlowAction& action)
{
    Logger::Debug("Handling QovStartInstallationFlowAction by QovActionReceiver for '{}' game.", action.key().str());
    emit startInstallQovGame(ProductId(action.key()));
}

void QovActionReceiver::visit(const communication::QovUninstallGameAction& action)
{
    Logger::Debug("Handling QovUninstallGameAction by QovActionReceiver for '{}' game.", action.key().str());
    const ProductId productId(action.key());
    // A new uninstallation starts without the outcome of the previous one on the game's page.
    user_library::ProductOperationResultStorage::Instance().removeResultForOperation(
        action.key(), user_library::ProductOperationType::Uninstall);
    emit startUninstallQovGame(productId, action.removeSaves());
}

void QovActionReceiver::visit(const communication::QovVerifyGameAction& action)
{
    Logger::Debug("Handling QovVerifyGameAction by QovActionReceiver.");
    emit verifyQovGame(ProductId(action.key()));
}

}  // namespace tolvan::client::app
