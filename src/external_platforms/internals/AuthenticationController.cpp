#include "external_platforms/internals/AuthenticationController.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/ExternalAccountsApi.h"
#include "external_platforms/ExternalAccountsUpdatedAction.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/internals/ExternalPlatformReports.h"
#include "external_platforms/internals/PlatformDirtyDisconnect.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms/internals/TrustedLogin.h"
#include "fundamentals/StringAlgorithms.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "http/ResponseFetcher.h"
#include "http/ServiceEndpoint.h"
#include "http/SynchronousRequest.h"
#include "plugin_platform/internals/DeferredCallQueue.h"
#include "preferences/ConfigPreferences.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <set>
#include <utility>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::Authentication;
using external_platforms_fundamentals::CredentialsMap;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::PlatformInterface;
using external_platforms_fundamentals::PlatformLoginCredentialsRefreshErrorReason;
using external_platforms_fundamentals::PlatformLoginErrorReason;
using fundamentals::SupportedPlatform;
using fundamentals::string_algorithms::toString;
using service_library::Logger;

namespace {

const char* authenticationControllerFlag(bool value)
{
    return value ? "true" : "false";
}

template <typename T>
std::string authenticationControllerTextOr(const fundamentals::Optional<T>& value)
{
    return value.hasValue() ? fmt::format("{}", *value) : std::string(unknownInformation);
}

// A silent login failing for one of these reasons will not succeed with the same credentials.
const std::set<PlatformLoginErrorReason>& invalidCredentialReasons()
{
    static const std::set<PlatformLoginErrorReason> reasons = {PlatformLoginErrorReason::InvalidCredentials,
                                                               PlatformLoginErrorReason::InvalidStep,
                                                               PlatformLoginErrorReason::InvalidArgument,
                                                               PlatformLoginErrorReason::MissingCredentials,
                                                               PlatformLoginErrorReason::Expired,
                                                               PlatformLoginErrorReason::Banned,
                                                               PlatformLoginErrorReason::AccessDenied};
    return reasons;
}

CredentialsMap authDataMap(std::string data)
{
    return CredentialsMap{{"auth_data", std::move(data)}};
}

PlatformLoginCredentialsRefreshErrorReason authDataFailureReason(const std::exception& error)
{
    if (const auto* status = dynamic_cast<const http::synchronous_request::UnexpectedHttpStatus*>(&error)) {
        if (status->status().hasValue()) {
            const int code = static_cast<int>(*status->status());
            if (code == 403) {
                return PlatformLoginCredentialsRefreshErrorReason::AccessDenied;
            }
            if (code >= 500) {
                return PlatformLoginCredentialsRefreshErrorReason::ServiceNotAvailable;
            }
        }
        return PlatformLoginCredentialsRefreshErrorReason::UnknownError;
    }
    if (dynamic_cast<const http::ResponseFetcherError*>(&error) != nullptr) {
        return PlatformLoginCredentialsRefreshErrorReason::NetworkError;
    }
    return PlatformLoginCredentialsRefreshErrorReason::UnknownError;
}

}  // namespace

AuthenticationController::AuthenticationController(communication::ActionPublisherInterface& publisher,
                                                   Platforms& platforms, scheduling::OperationExecutor& executor,
                                                   http::AuthenticatedRequestSender& sender,
                                                   const PluginInformationProvider& pluginInformation)
    : FeatureController("Authentication", publisher, platforms), m_executor(executor), m_sender(sender),
      m_pluginInformation(pluginInformation),
      m_handedBack(std::make_shared<plugin_platform::internals::DeferredCallQueue>())
{
    m_loginAttempts.max_load_factor(1.0F);
}

AuthenticationController::~AuthenticationController() = default;

void AuthenticationController::processData()
{
    m_handedBack->callAllAndClean();
    FeatureController::processData();
}

fundamentals::Optional<AuthenticationController::StateBeforeInitAuth>
AuthenticationController::loginAttempt(const SupportedPlatform& platform) const
{
    const auto found = m_loginAttempts.find(platform);
    if (found == m_loginAttempts.end()) {
        return fundamentals::nullOpt;
    }
    return found->second;
}

// A1
void AuthenticationController::visit(const InitAuthenticationAction& action)
{
    const auto platform = platformCheck(action.platform(), "InitAuthenticationAction");
    if (!platform) {
        return;
    }
    const SupportedPlatform& code = action.platform();
    Logger::Info("Trying to start the authentication process for the '{}' platform.", code);
    Authentication& authentication = platform->authentication();
    if (authentication.isAuthenticated()) {
        Logger::Info("User is already authenticated to the '{}' platform.", code);
        const ExternalUserId userId = authentication.userId().value();
        const auto userName = authentication.userName();
        emit platformAlreadyLoggedIn(code, userId, userName, action.silentLogin());
        return;
    }
    if (authentication.isAuthenticationInProgress()) {
        Logger::Info("Authentication is already in progress for the '{}' platform.", code);
        return;
    }
    const bool persisted = authentication.hasPersistedCredentials();
    const bool backend = isBackendAuthenticationPlatform(code);
    if (!persisted && action.silentLogin() && !backend) {
        Logger::Error("Silent login was scheduled for the '{}' platform, but no credentials were persisted.", code);
        return;
    }
    Logger::Info("Starting authentication process for '{}' platform. Were credentials persisted - {}. SilentLogin - "
                 "{}. ",
                 code, authenticationControllerFlag(persisted), authenticationControllerFlag(action.silentLogin()));
    try {
        m_loginAttempts.insert_or_assign(code, StateBeforeInitAuth{persisted, action.silentLogin()});
        if (backend) {
            authenticateOnBackend(action, authentication);
        } else {
            authentication.initAuthentication();
        }
    } catch (const error_handling::TracedError& error) {
        Logger::Info("Authentication to the '{}' platform is already in progress, error: {}", code, error.what());
    }
}

// A2
void AuthenticationController::connectPlatformToSignals(PlatformInterface& platform)
{
    Authentication& authentication = platform.authentication();
    const SupportedPlatform code = platform.platform();
    connect(
        &authentication, &Authentication::loginStep, this,
        [this, code](const std::string& step, const CredentialsMap& params, const http::Cookies& cookies,
                     const external_platforms_fundamentals::LoginScripts& js) {
            onLoginStep(code, step, params, cookies, js);
        },
        Qt::DirectConnection);
    connect(
        &authentication, &Authentication::loginSuccess, this,
        [this](const ExternalUserId& userId, fundamentals::Optional<std::string> userName) {
            onLoginSuccess(userId, userName);
        },
        Qt::DirectConnection);
    connect(
        &authentication, &Authentication::loginError, this,
        [this, code](PlatformLoginErrorReason reason, const std::string& step) { onLoginError(code, reason, step); },
        Qt::DirectConnection);
    connect(
        &authentication, &Authentication::loginCredentialsStored, this,
        [code] { Logger::Info("Login stored for platform '{}'", code); }, Qt::DirectConnection);
    connect(
        &authentication, &Authentication::loginLost, this, [this, code] { onLoginLost(code); }, Qt::DirectConnection);
    connect(
        &authentication, &Authentication::loginCredentialsRefreshRequired, this,
        [this, code] { onLoginCredentialsRefreshRequired(code); }, Qt::DirectConnection);
}

// A3
void AuthenticationController::onLoginStep(const SupportedPlatform& platform, const std::string& step,
                                           const CredentialsMap& params, const http::Cookies& cookies,
                                           const external_platforms_fundamentals::LoginScripts& js)
{
    std::string paramsText;
    for (const auto& [key, value] : params) {
        paramsText += (paramsText.empty() ? "" : " ") + fmt::format("{}:{}", key, value);
    }
    Logger::Info("LoginStep '{}' with params '{}', {} cookies and {} java scripts is requested for '{}' platform.",
                 step, paramsText, cookies.size(), js.size(), platform);
    publishAction(std::make_unique<ShowLoginStepAction>(platform, step, params, cookies, js, false));
}

// A4, B2
void AuthenticationController::visit(const PlatformLoginCredentialsAction& action)
{
    const auto platform = platformCheck(action.platform(), "PlatformLoginCredentialsAction");
    if (!platform) {
        return;
    }
    if (isBackendAuthenticationPlatform(action.platform())) {
        passBackendCredentials(action.platform(), platform->authentication());
        return;
    }
    platform->authentication().passLoginCredentials(action.step(), action.credentials(), action.cookies());
}

// A5
void AuthenticationController::onLoginSuccess(const ExternalUserId& userId,
                                              const fundamentals::Optional<std::string>& userName)
{
    const SupportedPlatform& platform = userId.platform();
    Logger::Info("Login to '{}' platform with user name '{}' was successful.", platform,
                 userName.hasValue() ? *userName : std::string(unknownInformation));
    const auto attempt = loginAttempt(platform);
    const bool silent = attempt.hasValue() && attempt->silentLogin;
    if (attempt.hasValue() && !attempt->silentLogin && attempt->credentialsPersisted) {
        sendSilentLoginAttemptReports(platform, true);
    }
    emit platformLoginSuccess(userId, userName, silent);
    PlatformDirtyDisconnect::resetReportSuppression(platform);
}

// A6
void AuthenticationController::onLoginError(const SupportedPlatform& code, PlatformLoginErrorReason reason,
                                            const std::string& step)
{
    const auto platform = platformCheck(code, "onLoginError");
    if (!platform) {
        return;
    }
    const auto attempt = loginAttempt(code);
    const bool silent = attempt.hasValue() && attempt->silentLogin;
    const bool persisted = attempt.hasValue() && attempt->credentialsPersisted;
    Logger::Info("Login to '{}' platform failed. Silent: {}, storedCredentials: {},  Step: {}, reason: {}.", code,
                 authenticationControllerFlag(silent), authenticationControllerFlag(persisted), step, toString(reason));
    erasePostponedActionsDueToLoggingOut(code);
    if (!silent && persisted) {
        sendSilentLoginAttemptReports(code, false);
    }
    if (silent && invalidCredentialReasons().contains(reason)) {
        m_loginAttempts.erase(code);
        platform->authentication().clearPersistedCredentials();
        onLoginLost(code);
        return;
    }
    if (reason != PlatformLoginErrorReason::InvalidCredentials && reason != PlatformLoginErrorReason::NetworkError) {
        sendDirtyDisconnectReports(code, toString(reason));
    }
    emit platformLoginError(code);
}

// A7
void AuthenticationController::onLoginLost(const SupportedPlatform& code)
{
    Logger::Info("Login to platform '{}' lost", code);
    if (!platformCheck(code, "onLoginLost")) {
        return;
    }
    sendDirtyDisconnectReports(code, "LoginLost");
    emit platformLoginLost(code);
}

// A8
void AuthenticationController::visit(const PlatformLoginAbortAction& action)
{
    FeatureController::visit(action);
    const auto platform = platformCheck(action.platform(), "PlatformLoginAbortAction");
    if (platform && !platform->authentication().isAuthenticated()) {
        emit platformLoginAborted(platform->platform());
    }
}

// A9
void AuthenticationController::logOutPlatform(const SupportedPlatform& code)
{
    const auto platform = platformCheck(code, "logOutPlatform");
    if (!platform) {
        Logger::Info("Platform '{}' does not exist in the Feature controller.", code);
        emit platformLoggedOut(code);
        return;
    }
    Authentication& authentication = platform->authentication();
    if (!authentication.isAuthenticated() && !authentication.hasPersistedCredentials()) {
        Logger::Info("Platform '{}' is already logged out.", platform->name());
        emit platformLoggedOut(code);
        return;
    }
    Logger::Info("Logging out platform '{}'.", platform->name());
    m_loginAttempts.erase(code);
    authentication.clearPersistedCredentials();
    emit platformLoggedOut(platform->platform());
}

void AuthenticationController::visit(const DisconnectPlatformRequestSucceededAction& action)
{
    logOutPlatform(action.platform());
}

void AuthenticationController::visit(const ExternalAccountConflictAction& action)
{
    logOutPlatform(action.platform());
}

// A10
void AuthenticationController::visit(const ExternalAccountsUpdatedAction& action)
{
    m_globallyConnectedAccounts = action.accounts();
}

// A11
void AuthenticationController::visit(const ExternalUsersDetailsRetrievedAction& action)
{
    for (const auto& user : action.infos()) {
        const auto platform = platforms().platform(user.id.platform()).lock();
        if (!platform) {
            return;
        }
        Authentication& authentication = platform->authentication();
        const auto userId = authentication.userId();
        if (!userId.hasValue() || !(*userId == user.id)) {
            continue;
        }
        const auto userName = authentication.userName();
        publishAction(
            std::make_unique<ExternalPlatformUserDataRetrievedAction>(platform->platform(), userId, userName));
        emit platformUserDataRetrieved(platform->platform(), fmt::format("{}", user.id), userName);
    }
}

// A12
void AuthenticationController::visit(const communication::QovLogoutUserAction& /*action*/)
{
    for (const auto& reference : platforms().platforms()) {
        const auto platform = reference.lock();
        if (!platform) {
            continue;
        }
        if (platform->authentication().isAuthenticated()) {
            Logger::Info("Will attempt to log out of platform '{}' due to QOV user logout.", platform->name());
            emit platformLoggedOut(platform->platform());
        } else {
            Logger::Debug("Logging out of platform '{}' due to QOV user logout is not needed: user is not "
                          "authenticated.",
                          platform->name());
        }
    }
}

// A13
void AuthenticationController::sendSilentLoginAttemptReports(const SupportedPlatform& platform, bool success)
{
    const auto id = m_pluginInformation.id(platform);
    const auto version = m_pluginInformation.version(platform);
    problem_reporter::legacy::ProblemReporter::Instance().externalPlatformSilentLoginAttempt(
        platform.str(), authenticationControllerTextOr(id), authenticationControllerTextOr(version),
        authenticationControllerTextOr(preferences::config_preferences::clientInstanceId()), success);
    (void)problem_reports::ProblemReportSender::instance().send<SilentLoginAttempt>(platform, id, version, success);
}

void AuthenticationController::sendDirtyDisconnectReports(const SupportedPlatform& platform, const std::string& reason)
{
    const auto id = m_pluginInformation.id(platform);
    const auto version = m_pluginInformation.version(platform);
    if (!problem_reports::ProblemReportSender::instance().send<PlatformDirtyDisconnect>(platform, id, version,
                                                                                        reason)) {
        return;
    }
    PlatformDirtyDisconnect::suppressReports(platform);
    problem_reporter::legacy::ProblemReporter::Instance().externalPlatformDirtyDisconnect(
        platform.str(), authenticationControllerTextOr(id), authenticationControllerTextOr(version), reason,
        authenticationControllerTextOr(preferences::config_preferences::clientInstanceId()));
}

const ExternalAccount* AuthenticationController::linkedAccount(const SupportedPlatform& platform) const
{
    if (!m_globallyConnectedAccounts.hasValue()) {
        return nullptr;
    }
    for (const auto& account : *m_globallyConnectedAccounts) {
        if (account.externalUserId().platform() == platform) {
            return &account;
        }
    }
    return nullptr;
}

// B1
void AuthenticationController::authenticateOnBackend(const InitAuthenticationAction& action,
                                                     Authentication& authentication)
{
    const SupportedPlatform& platform = action.platform();
    if (!m_globallyConnectedAccounts.hasValue()) {
        Logger::Error("Globally connected platforms are not yet retrieved. Cannot init authentication for platform {}.",
                      platform);
        return;
    }
    const ExternalAccount* account = linkedAccount(platform);
    if (account != nullptr && account->isTrusted()) {
        if (account->authData().hasValue()) {
            Logger::Info("Platform {} is globally connected. AuthData will be passed to initAuthentication.", platform);
            authentication.initAuthentication(authDataMap(account->authData()->value()));
        } else {
            Logger::Info("Platform {} is globally connected. Attached authData is empty, so explicit retrieving "
                         "AuthData will be triggered.",
                         platform);
            initAuthenticationWithFetchedData(platform);
        }
        return;
    }
    Logger::Info("This is {} login to 'trusted' platform {}. It will trigger login window.",
                 account == nullptr ? "first" : "backend", platform);
    const TrustedLoginWindowProperties& window = trustedWindowPropertiesOf(platform);
    std::map<std::string, std::string> params = {
        {"window_title", window.title},
        {"window_width", window.width},
        {"window_height", window.height},
        {"start_uri",
         requests::initTrustedAuthenticationRequestUri(m_sender.userId(), platform, onSuccessUri, onErrorUri)},
        {"end_uri_regex", trustedLoginEndUriRegex()},
        {"error_uri_regex", trustedLoginErrorUriRegex()}};
    publishAction(std::make_unique<ShowLoginStepAction>(platform, "login_step", std::move(params),
                                                        std::vector<http::Cookie>{},
                                                        std::unordered_multimap<std::string, std::string>{}, true));
}

// B2
void AuthenticationController::passBackendCredentials(const SupportedPlatform& platform, Authentication& authentication)
{
    if (authentication.isAuthenticated() || authentication.isAuthenticationInProgress()) {
        Logger::Error("Authentication is already in progress for the '{}' platform.", platform);
        return;
    }
    const ExternalAccount* account = linkedAccount(platform);
    if (account != nullptr && account->authData().hasValue()) {
        Logger::Info("Platform {} is globally connected. AuthData will be passed to initAuthentication.", platform);
        authentication.initAuthentication(authDataMap(account->authData()->value()));
        return;
    }
    initAuthenticationWithFetchedData(platform);
}

void AuthenticationController::initAuthenticationWithFetchedData(const SupportedPlatform& platform)
{
    getAuthData(
        platform,
        [this, platform](const CredentialsMap& data) {
            Logger::Info("AuthData for platform {} retrieved.", platform);
            if (const auto running = platformCheck(platform, "AuthData retrieved")) {
                running->authentication().initAuthentication(data);
            }
        },
        [this, platform](PlatformLoginCredentialsRefreshErrorReason /*reason*/) {
            // Its request may be one the client's stop refused or cut, no failure of the backend's.
            http::logFailureUnlessTheStop(m_sender, "authentication failed",
                                          fmt::format("Cannot retrieve AuthData for platform {}", platform),
                                          fmt::format("The authentication of platform {} is not done", platform));
        });
}

// B3
void AuthenticationController::visit(const PlatformLoginErrorRedirectAction& action)
{
    if (!platformCheck(action.platform(), "PlatformLoginErrorRedirectAction")) {
        return;
    }
    if (toLoginErrorRedirectType(http::explodeUrl(action.errorUri())) != LoginErrorRedirectType::AccountConflict) {
        return;
    }
    const ExternalAccount* account = linkedAccount(action.platform());
    fundamentals::Optional<std::string> attempted;
    if (account != nullptr) {
        attempted = account->userName();
    }
    publishAction(std::make_unique<ExternalAccountConflictAction>(action.platform(), std::move(attempted),
                                                                  fundamentals::nullOpt));
}

// B4
void AuthenticationController::onLoginCredentialsRefreshRequired(const SupportedPlatform& platform)
{
    Logger::Info("LoginCredentials to platform '{}' refresh required.", platform);
    if (!platformCheck(platform, "onLoginCredentialsRefreshRequired")) {
        return;
    }
    getAuthData(
        platform,
        [this, platform](const CredentialsMap& data) {
            Logger::Info("AuthData for platform {} retrieved.", platform);
            if (const auto running = platformCheck(platform, "AuthData retrieved")) {
                running->authentication().loginCredentialsRefreshSuccess(data);
            }
        },
        [this, platform](PlatformLoginCredentialsRefreshErrorReason reason) {
            if (const auto running = platformCheck(platform, "AuthData not retrieved")) {
                running->authentication().loginCredentialsRefreshFailure(reason);
            }
        });
}

// B5. The producer runs on a worker, the continuations where the executor's finished operations are
// collected (the main thread); the call on the platform's authentication is handed back to the
// platforms thread, the only one that drives a platform.
void AuthenticationController::getAuthData(const SupportedPlatform& platform, AuthDataSuccess onSuccess,
                                           AuthDataFailure onFailure)
{
    auto handedBack = m_handedBack;
    auto& sender = m_sender;
    const auto guarded = [platform](const std::function<void()>& call) {
        return [platform, call] {
            try {
                call();
            } catch (const std::exception& error) {
                Logger::Error("Failed to hand over the authData result of platform {}: {}", platform, error.what());
            }
        };
    };
    (void)m_executor.runProducer<std::string>(
        fmt::format("Retrieving credentials for trusted platform {} and user {}.", platform, m_sender.userId()),
        [&sender, platform](const fundamentals::AbortSignal& abort) {
            ExternalAccountsApi api(sender, abort);
            return api.refreshAuthData(platform);
        },
        [handedBack, guarded, onSuccess = std::move(onSuccess)](std::string&& result) {
            handedBack->add(guarded([onSuccess, data = authDataMap(std::move(result))] { onSuccess(data); }));
        },
        [&sender, handedBack, guarded, platform, onFailure = std::move(onFailure)](const std::exception& error) {
            const auto reason = authDataFailureReason(error);
            // A request the client's stop refused or cut is no failure of the backend's.
            http::logFailureUnlessTheStop(sender, error,
                                          fmt::format("Failed to retrieve authData for platform {}. Reason: {}, Error",
                                                      platform, toString(reason)),
                                          fmt::format("The authData for platform {} is not retrieved", platform), true);
            handedBack->add(guarded([onFailure, reason] { onFailure(reason); }));
        });
}

}  // namespace tolvan::external_platforms::internals
