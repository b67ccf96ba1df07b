#pragma once

#include "authentication/OnlineState.h"
#include "frontend_communication/LoginTypes.h"
#include "fundamentals/ProductId.h"

#include <Poco/UUID.h>
#include <QObject>

namespace tolvan::authentication {
class UserOnlineState;
}

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::controls {

// Carries one request for a product's installation screen: a signed-out user first gets the log-in
// or registration form; once signed in, a background check on the executor asks the builds service
// whether the product has a build to install, and only then is the screen opened. Slots and
// signals run on the main thread, the check on a worker of the executor; its result arrives when
// the owner polls the executor. Destroying the handler abandons an unfinished check, so no result
// reaches a destroyed handler.
class InstallationScreenHandler : public QObject {
    Q_OBJECT

public:
    InstallationScreenHandler(fundamentals::ProductId productId, authentication::UserOnlineState& onlineState,
                              http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor,
                              frontend_communication::LoginTypes loginType);
    ~InstallationScreenHandler() override;
    InstallationScreenHandler(const InstallationScreenHandler&) = delete;
    InstallationScreenHandler& operator=(const InstallationScreenHandler&) = delete;

    const fundamentals::ProductId& productId() const { return m_productId; }
    // True when no check is pending or running.
    bool isDone() const;
    // Starts the check unless one is still under way.
    void scheduleOpenInstallationScreen();

public slots:
    void pageContentLoaded();
    void onlineStateChanged(tolvan::authentication::OnlineState state);

signals:
    void launchInstallationScreen(const tolvan::fundamentals::ProductId& productId);
    void showLoginForm(const tolvan::fundamentals::ProductId& productId);
    void showRegisterForm(const tolvan::fundamentals::ProductId& productId);
    void failedInstallationScreen();

private:
    const fundamentals::ProductId m_productId;
    authentication::UserOnlineState& m_onlineState;
    http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor& m_executor;
    const frontend_communication::LoginTypes m_loginType;
    Poco::UUID m_operationId;
};

}  // namespace tolvan::controls
