#pragma once

#include "client_base/FolderType.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PlayTaskId.h"
#include "fundamentals/ProductId.h"

#include <QObject>

#include <string>

namespace tolvan::client::app {

// Turns the game actions the pages publish (launch, install, uninstall, verify, folders, cloud
// saves, task retries and aborts, update checks) into signals, which the client-core proxy connects
// to the core operations that carry them out. Holds no state; the one thing it does of its own is
// to forget the stored result of a game's last uninstallation before asking for a new one. Main
// thread only: actions arrive in the monitor registry's service step and the signals are emitted
// synchronously from there.
class QovActionReceiver : public QObject, public communication::ActionMonitor, public communication::ActionVisitor {
    Q_OBJECT
public:
    explicit QovActionReceiver(QObject* parent = nullptr);
    ~QovActionReceiver() override;

    void handleAction(const communication::Action& action) override;

    using communication::ActionVisitor::visit;
    void visit(const communication::QovAbortCurrentTaskAction& action) override;
    void visit(const communication::QovCheckForGameUpdateAction& action) override;
    void visit(const communication::QovCloudSyncAbortAction& action) override;
    void visit(const communication::QovImportFolderAction& action) override;
    void visit(const communication::QovLaunchGameAction& action) override;
    void visit(const communication::QovLoginPopupClosedAction& action) override;
    void visit(const communication::QovLoginSuccessAction& action) override;
    void visit(const communication::QovLogoutUserAction& action) override;
    void visit(const communication::QovRetryCloudSyncAction& action) override;
    void visit(const communication::QovRetryFailedTaskAction& action) override;
    void visit(const communication::QovShowGameFolderAction& action) override;
    void visit(const communication::QovStartInstallationFlowAction& action) override;
    void visit(const communication::QovUninstallGameAction& action) override;
    void visit(const communication::QovVerifyGameAction& action) override;

signals:
    void importFolder(const tolvan::fundamentals::GameReleaseKey& key, const std::string& folder);
    void launchQovGame(const tolvan::fundamentals::ProductId& productId,
                       tolvan::fundamentals::Optional<tolvan::fundamentals::PlayTaskId> playTaskId, bool flag,
                       tolvan::fundamentals::Optional<std::string> launchParameters);
    void loginPopupClosed();
    void loginSuccess(const std::string& code);
    void logoutUser();
    void showFolder(const tolvan::fundamentals::GameReleaseKey& key, tolvan::client_base::FolderType folderType);
    void startInstallQovGame(const tolvan::fundamentals::ProductId& productId);
    void startUninstallQovGame(const tolvan::fundamentals::ProductId& productId, bool removeSaves);
    void verifyQovGame(const tolvan::fundamentals::ProductId& productId);
    void abortCloudSync(const tolvan::fundamentals::GameReleaseKey& key);
    void retryCloudSync(const tolvan::fundamentals::GameReleaseKey& key);
    void retryFailedTask(const tolvan::fundamentals::GameReleaseKey& key);
    void abortCurrentTask(const tolvan::fundamentals::GameReleaseKey& key);
    void checkForUpdates(const tolvan::fundamentals::GameReleaseKey& key, bool force);
};

}  // namespace tolvan::client::app
