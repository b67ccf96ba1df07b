#pragma once

#include "external_platforms/ExternalAccount.h"
#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::plugin_platform::internals {
class DeferredCallQueue;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// Logs the user's accounts on other platforms in and out. A platform served by its plug-in is driven
// through the plug-in's authentication: login steps become login windows, the window's credentials go
// back to the plug-in, and its outcomes become the signals below, problem reports and log lines. A
// platform whose login the backend holds ("epic") starts from the linked account's auth data, or
// from a login window that runs the backend's login session. Runs on the platforms thread; the
// backend fetches run on the executor, and their results are handed back to this thread through
// processData(). No credentials, auth data or tokens reach a log line or a report.
class AuthenticationController : public QObject, public FeatureController {
    Q_OBJECT

public:
    struct StateBeforeInitAuth {
        bool credentialsPersisted = false;
        bool silentLogin = false;
    };

    // Every referenced object outlives the controller.
    AuthenticationController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                             scheduling::OperationExecutor& executor, http::AuthenticatedRequestSender& sender,
                             const PluginInformationProvider& pluginInformation);
    ~AuthenticationController() override;

    using FeatureController::visit;
    void visit(const communication::QovLogoutUserAction& action) override;
    void visit(const DisconnectPlatformRequestSucceededAction& action) override;
    void visit(const ExternalAccountConflictAction& action) override;
    void visit(const ExternalAccountsUpdatedAction& action) override;
    void visit(const ExternalUsersDetailsRetrievedAction& action) override;
    void visit(const InitAuthenticationAction& action) override;
    void visit(const PlatformLoginAbortAction& action) override;
    void visit(const PlatformLoginCredentialsAction& action) override;
    void visit(const PlatformLoginErrorRedirectAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

    // Runs the backend fetches' results handed back to this thread, then the base's step.
    void processData() override;

    // The login attempt recorded for the platform, if any.
    fundamentals::Optional<StateBeforeInitAuth> loginAttempt(const fundamentals::SupportedPlatform& platform) const;

signals:
    void platformLoginAborted(const tolvan::fundamentals::SupportedPlatform& platform);
    void platformLoginError(const tolvan::fundamentals::SupportedPlatform& platform);
    void platformLoginLost(const tolvan::fundamentals::SupportedPlatform& platform);
    void platformAlreadyLoggedIn(const tolvan::fundamentals::SupportedPlatform& platform,
                                 const tolvan::external_platforms_fundamentals::ExternalUserId& userId,
                                 const tolvan::fundamentals::Optional<std::string>& userName, bool silentLogin);
    void platformLoginSuccess(const tolvan::external_platforms_fundamentals::ExternalUserId& userId,
                              const tolvan::fundamentals::Optional<std::string>& userName, bool silentLogin);
    void platformLoggedOut(const tolvan::fundamentals::SupportedPlatform& platform);
    void platformUserDataRetrieved(const tolvan::fundamentals::SupportedPlatform& platform,
                                   tolvan::fundamentals::Optional<std::string> userId,
                                   tolvan::fundamentals::Optional<std::string> userName);

private:
    using AuthDataSuccess = std::function<void(const external_platforms_fundamentals::CredentialsMap&)>;
    using AuthDataFailure =
        std::function<void(external_platforms_fundamentals::PlatformLoginCredentialsRefreshErrorReason)>;

    void onLoginStep(const fundamentals::SupportedPlatform& platform, const std::string& step,
                     const external_platforms_fundamentals::CredentialsMap& params, const http::Cookies& cookies,
                     const external_platforms_fundamentals::LoginScripts& js);
    void onLoginSuccess(const external_platforms_fundamentals::ExternalUserId& userId,
                        const fundamentals::Optional<std::string>& userName);
    void onLoginError(const fundamentals::SupportedPlatform& platform,
                      external_platforms_fundamentals::PlatformLoginErrorReason reason, const std::string& step);
    void onLoginLost(const fundamentals::SupportedPlatform& platform);
    void onLoginCredentialsRefreshRequired(const fundamentals::SupportedPlatform& platform);
    void logOutPlatform(const fundamentals::SupportedPlatform& platform);

    void authenticateOnBackend(const InitAuthenticationAction& action,
                               external_platforms_fundamentals::Authentication& authentication);
    void passBackendCredentials(const fundamentals::SupportedPlatform& platform,
                                external_platforms_fundamentals::Authentication& authentication);
    // Fetches the auth data and starts the platform's login with it.
    void initAuthenticationWithFetchedData(const fundamentals::SupportedPlatform& platform);
    void getAuthData(const fundamentals::SupportedPlatform& platform, AuthDataSuccess onSuccess,
                     AuthDataFailure onFailure);

    void sendSilentLoginAttemptReports(const fundamentals::SupportedPlatform& platform, bool success);
    void sendDirtyDisconnectReports(const fundamentals::SupportedPlatform& platform, const std::string& reason);
    // The first linked account of the platform; none while the list is not yet retrieved.
    const ExternalAccount* linkedAccount(const fundamentals::SupportedPlatform& platform) const;

    fundamentals::Optional<std::vector<ExternalAccount>> m_globallyConnectedAccounts;
    scheduling::OperationExecutor& m_executor;
    http::AuthenticatedRequestSender& m_sender;
    std::unordered_map<fundamentals::SupportedPlatform, StateBeforeInitAuth> m_loginAttempts;
    const PluginInformationProvider& m_pluginInformation;
    // Shared with the fetches' continuations, which may finish after the controller is gone.
    std::shared_ptr<plugin_platform::internals::DeferredCallQueue> m_handedBack;
};

}  // namespace tolvan::external_platforms::internals
