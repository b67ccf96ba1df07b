#include "app/HeadlessApplication.h"

#include "app/ApplicationServices.h"

#include "authentication/ClientAuthenticatedAction.h"
#include "authentication/OnlineStateMonitor.h"
#include "authentication/RefreshToken.h"
#include "authentication/TokenGrants.h"
#include "backend_apis/ClientConventions.h"
#include "client_application/BandwidthLimitScheduler.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "connectivity/ApiStatusCheck.h"
#include "etags_caching/ETagsDb.h"
#include "experiments/UserExperiment.h"
#include "fundamentals/Constants.h"
#include "fundamentals/ProcessEnd.h"
#include "fundamentals/QtMetaTypes.h"
#include "http/PlatformSetup.h"
#include "preferences/ConfigMaps.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "presence/Presence.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "threads/CurrentThread.h"
#include "ui/TolvanDbProcedure.h"
#include "website_data/UserDataMonitor.h"
#include "json/Object.h"

#include <Poco/Exception.h>

#include <QCoreApplication>
#include <QTime>

#include <fmt/ostream.h>

#include <initializer_list>
#include <thread>
#include <unordered_map>

namespace tolvan::client_application {

using preferences::ConfigurationProvider;
using preferences::Preferences;
using service_library::Logger;

HeadlessApplication::HeadlessApplication()
    : m_processDataTimer(this),
      m_httpManager(application_services::makeClientHttpManager(m_pauseSignal, m_sleepController)),
      m_authenticator(
          m_httpManager, [] { Preferences::Instance().removeUserCredentials(); },
          std::make_unique<authentication::QovRefreshToken>(), m_clock),
      m_executor("HeadlessApplication executor", 3),
      m_metricsManager(m_executor, m_httpManager, presence::Presence::Online),
      m_connectivityMonitor(http::checkIfNetworkInterfaceAvailable(), connectivity::ApiStatus::Unknown),
      m_connectivityChecker(m_httpManager, preferences::Intervals::Short)
{
    http::loadSslCertificates(backend_apis::certificatePath());
    Logger::Info("Initializing headless application.");
    threads::CurrentThread::setMainThread(std::this_thread::get_id());
    QCoreApplication::setOrganizationName("QOV");
    QCoreApplication::setOrganizationDomain("qov.invalid");
    QCoreApplication::setApplicationName(QString::fromStdWString(fundamentals::constants::applicationName));

    (void)authentication::OnlineStateMonitor::Instance();
    (void)website_data::UserDataMonitor::Instance();
    TolvanClient::StorageDBSerializer::Start();
    etags_caching::prepareETagsDbOrGoWithout(fundamentals::constants::clientETagsDbFilenameSuffix);

    connectSignals();
    m_connectivityChecker.forceNetworkAdapterCheck();
    m_connectivityChecker.restartNetworkAdapterChecks();
}

HeadlessApplication::~HeadlessApplication()
{
    // A last signal of a member being destroyed must not reach a slot that calls back into it.
    for (QObject* sender : std::initializer_list<QObject*>{&m_httpManager, &m_authenticator, &m_connectivityChecker}) {
        QObject::disconnect(sender, nullptr, this, nullptr);
    }
    try {
        Logger::Info("Destroying headless application.");
        application_services::compactMainDatabaseAtShutdown();
        TolvanClient::StorageDBSerializer::Shutdown();
    } catch (...) {
        // Nothing may leave the destructor; what failed was logged above.
    }
}

void HeadlessApplication::connectSignals()
{
    connect(this, &HeadlessApplication::requestShutdown, this, &HeadlessApplication::onShutdownRequested,
            Qt::QueuedConnection);
    connect(&m_authenticator, &authentication::Authenticator::signInFinished, this,
            &HeadlessApplication::onSignInFinished, Qt::DirectConnection);
    connect(&m_authenticator, &authentication::Authenticator::apiStatusChecked, this,
            &HeadlessApplication::onApiStatusChecked, Qt::DirectConnection);
    connect(&m_authenticator, &authentication::Authenticator::accessTokenRefreshed, this,
            &HeadlessApplication::onAccessTokenRefreshed, Qt::DirectConnection);
    connect(&m_connectivityChecker, &connectivity::InternetConnectivityChecker::apiStatusChecked, this,
            &HeadlessApplication::onApiStatusChecked, Qt::DirectConnection);
    connect(&m_connectivityChecker, &connectivity::InternetConnectivityChecker::networkAdapterAvailabilityChecked, this,
            &HeadlessApplication::onConnectivityChecked, Qt::DirectConnection);
    m_authLostConnection = connect(&m_httpManager, &http::HttpManager::authLost, this, &HeadlessApplication::onAuthLost,
                                   Qt::DirectConnection);
    connect(&m_httpManager, &http::HttpManager::accessTokenRefreshed, this,
            &HeadlessApplication::onAccessTokenRefreshed, Qt::DirectConnection);
    connect(&m_httpManager, &http::HttpClientManager::authSuccess, this, &HeadlessApplication::onAuthSuccess,
            Qt::DirectConnection);
    m_httpManager.addExtraHeadersProvider(http::ExtraHeadersProvider([] {
        const auto& headers = preferences::config_preferences::extraRequestHeaders();
        return std::unordered_map<std::string, std::string>(headers.begin(), headers.end());
    }));
}

int HeadlessApplication::execute()
{
    Logger::Info("Headless application beginning execution.");
    const auto result = ui::runCreateOrUpgradeTolvanDbProcedure();
    Logger::Info("Tolvan DB initialization finished with result: '{}'", ui::dbInitializationResultName(result));
    ConfigurationProvider::initialize(json::Object(), preferences::EndpointOverrides::Enabled);
    connect(&m_processDataTimer, &QTimer::timeout, this, &HeadlessApplication::processData);
    m_processDataTimer.start(processDataInterval);
    performInitialApiStatusCheck();
    scheduleWork();
    return QCoreApplication::exec();
}

void HeadlessApplication::processData()
{
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    m_connectivityChecker.processData();
    m_metricsManager.processData();
    m_authenticator.serviceCalls();
    m_executor.runConsumers();
    if (m_awaitsTokenExchanges &&
        m_tokenExchangeWait->check(m_stopClock->now()) != StopTokenExchangeWait::State::Waiting) {
        m_awaitsTokenExchanges = false;
        finishShutdown();
    }
}

void HeadlessApplication::applyProcessorCounts()
{
    m_httpManager.changeGameDownloadProcessorCount(ConfigurationProvider::instance().downloadParallelization());
    m_httpManager.changeNormalProcessorCount(
        preferences::config_preferences::httpManagerParallelizationFactorRegularPriority());
}

void HeadlessApplication::performInitialApiStatusCheck()
{
    m_executor.runProducer(
        "Initial API status check",
        [&sender = m_httpManager](const fundamentals::AbortSignal& abortSignal) {
            return connectivity::checkApiStatus(abortSignal, sender, true, initialApiCheckTimeout);
        },
        [this](const connectivity::ApiStatus& status) {
            m_connectivityChecker.restartApiStatusChecks();
            m_connectivityMonitor.setApiStatus(status);
            applyProcessorCounts();
            initializeLogin();
        },
        [this](const std::exception& error) {
            Logger::Error("Unexpected error during API status check: {}", error.what());
            m_connectivityMonitor.setApiStatus(connectivity::ApiStatus::Offline);
            applyProcessorCounts();
            initializeLogin();
        });
}

void HeadlessApplication::scheduleWork()
{
    m_executor.runProducer(
        "Headless application operation",
        [this](const fundamentals::AbortSignal& abortSignal) { return doWork(abortSignal); },
        [this](const fundamentals::ReturnCode& code) {
            Logger::Info("Headless application finished execution with code: {:f}", code);
            emit requestShutdown(code);
        },
        [this](const std::exception& error) {
            Logger::Error("Headless application failed execution: {}", error.what());
            emit requestShutdown(fundamentals::ReturnCode::UnknownFailure);
        });
}

void HeadlessApplication::initializeLogin()
{
    if (m_connectivityMonitor.apiStatus() == connectivity::ApiStatus::Unknown) {
        Logger::Debug("Cannot initialize login yet: API status hasn't been checked yet.");
        return;
    }
    if (!requiresLogin()) {
        // Signing in would rotate the stored refresh token for nothing, and a run that ends soon
        // after could lose the new one.
        Logger::Info("The headless work needs no sign-in; the stored sign-in is left for the next start.");
        authentication::OnlineStateMonitor::Instance().initialize(false);
        return;
    }
    auto& settings = Preferences::Instance();
    const bool tokenStored = m_authenticator.persistedRefreshTokenExists();
    authentication::OnlineStateMonitor::Instance().initialize(tokenStored && !settings.userId().empty() &&
                                                              !settings.username().empty());
    if (tokenStored) {
        m_authenticator.signInWithPersistedRefreshToken();
        return;
    }
    Logger::Error("Headless application requires login but no refresh token exists.");
    handleAuthenticationFailure();
}

void HeadlessApplication::onSignInFinished(const authentication::AuthenticationMethod& method,
                                           const authentication::SignInResult& result)
{
    // The shut-down let the exchange end only so that its tokens are kept: nothing starts from it.
    if (m_returnCode) {
        Logger::Info("The run ends: the sign-in's answer starts nothing; the stored sign-in is left for the next "
                     "start.");
        return;
    }
    application_services::recordExperimentsAfterSignIn(website_data::UserDataMonitor::Instance().userId());
    if (result.state != authentication::SignInResult::State::Success) {
        handleAuthenticationFailure();
        return;
    }
    Logger::Info("Authentication success.");
    authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
    website_data::UserDataMonitor::Instance().handleSignIn(result);
    if (!m_connectivityMonitor.isApiOnline()) {
        m_connectivityChecker.forceApiStatusCheck();
    }
    publishAction(std::make_unique<authentication::ClientAuthenticatedAction>(method));
}

void HeadlessApplication::handleAuthenticationFailure()
{
    authentication::OnlineStateMonitor::Instance().handleSignInFailure();
    if (m_httpManager.isSignedIn()) {
        m_httpManager.signOut();
    }
    if (requiresLogin()) {
        emit requestShutdown(fundamentals::ReturnCode::AuthenticationRequired);
    }
}

void HeadlessApplication::onApiStatusChecked(const connectivity::ApiStatus& status)
{
    m_connectivityMonitor.setApiStatus(status);
    applyProcessorCounts();
}

void HeadlessApplication::onConnectivityChecked(bool available)
{
    if (available != m_connectivityMonitor.isNetworkInterfaceAvailable()) {
        Logger::Info("Detected network adapter state change. New state is {}",
                     available ? "connected" : "disconnected");
        m_connectivityChecker.forceApiStatusCheck();
        if (available) {
            m_authenticator.authenticateCurrentUser();
        }
    }
    m_connectivityMonitor.setNetworkInterfaceAvailable(available);
}

// These three may run on the thread of the request that refreshed the token: they log (never a
// token value) and hand the tokens on.

void HeadlessApplication::onAccessTokenRefreshed(const http::AuthenticationTokens& tokens)
{
    Logger::Info("Access token refresh with result: {}.", tokens.status());
    if (tokens.userId() == 0) {
        Logger::Info("User isn't signed into HTTP manager.");
    } else {
        Logger::Info("User signed to HTTP manager with ID {}.", tokens.userId());
    }
}

void HeadlessApplication::onAuthSuccess(const http::AuthenticationTokens& tokens)
{
    Logger::Info("Authorization for user '{}' succeeded.", tokens.userId());
    m_authenticator.handleAccessTokenRefreshedExternally(tokens);
}

void HeadlessApplication::onAuthLost()
{
    Logger::Info("Authentication lost.");
    m_authenticator.forgetSignInTheServiceRefused();
}

void HeadlessApplication::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void HeadlessApplication::onShutdownRequested(const fundamentals::ReturnCode& code)
{
    if (m_returnCode) {
        Logger::Warning("Application requested to shut down again with code {:f}; previously with code {:f}.", code,
                        *m_returnCode);
        return;
    }
    Logger::Info("Headless application beginning shutdown sequence with return code {:f}.", code);
    // The process ends with this stop: work that outlasts its bound ends the process, not its owner.
    fundamentals::noteTheStopBegins();
    m_returnCode = code;
    // No exchange of a refresh token begins from here on, one under way is let end, and none that
    // the service refuses deletes the stored token (StopTokenExchangeWait).
    m_tokenExchangeWait = std::make_unique<StopTokenExchangeWait>(m_httpManager.tokenExchanges(), m_stopClock->now(),
                                                                  stopTokenExchangeBound);
    disconnect(m_authLostConnection);
    m_metricsManager.shutdown();
}

void HeadlessApplication::visit(const communication::MetricsManagerShutdownAction&)
{
    // Every monitor hears the action; only the end of this object's own shut-down ends the loop.
    if (!m_returnCode || !m_metricsManager.isShutdown()) {
        Logger::Debug("Metrics manager shutdown completion arrived outside the shutdown sequence.");
        return;
    }
    // The requests are aborted next: an exchange of a refresh token under way is let end first, and
    // the main loop's timer goes on until it has (processData).
    if (m_tokenExchangeWait->check(m_stopClock->now()) == StopTokenExchangeWait::State::Waiting) {
        m_awaitsTokenExchanges = true;
        return;
    }
    finishShutdown();
}

void HeadlessApplication::finishShutdown()
{
    m_httpManager.abortAllRequests();
    m_connectivityChecker.stop();
    m_executor.shutdown();
    m_authenticator.shutdown(false);
    m_processDataTimer.stop();
    QCoreApplication::exit(static_cast<int>(*m_returnCode));
}

}  // namespace tolvan::client_application
