/*
 * Builds the client's long-lived services, joins their signals to slots, starts the first
 * connectivity check and takes it all down again. Order carries much of the meaning: members are
 * handed to one another during initialization, slots are connected before the launch action and
 * the adapter check, and the destructor cuts the connections before the members go. All
 * connections here but one are direct, so a slot runs in the thread that emits. Analytics samples
 * mark the progress of construction.
 */
#include "app/Application.h"

#include "analytics/InitializationSampleRegistrar.h"
#include "app/ApplicationServices.h"
#include "app/ClientCoreProxyConnection.h"
#include "authentication/OnlineStateMonitor.h"
#include "authentication/RefreshToken.h"
#include "authentication/TokenGrants.h"
#include "backend_apis/ClientConventions.h"
#include "backend_apis/SendFrontEndProblemReportAction.h"
#include "browser/QovAccessTokenExpiredForWebContentAction.h"
#include "browser/ShowRendererFailureDialogAction.h"
#include "client_application/BandwidthLimitScheduler.h"
#include "client_application/ClientRestart.h"
#include "client_base/ClientIdentity.h"
#include "client_core/CoreAuthListener.h"
#include "client_core/CoreNotification.h"
#include "client_core/CoreStatusListener.h"
#include "client_core/JobQueueListener.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "etags_caching/ETagsDb.h"
#include "experiments/UserExperiment.h"
#include "frontend_communication/WindowIds.h"
#include "fundamentals/Constants.h"
#include "fundamentals/StringAlgorithms.h"
#include "http/PlatformSetup.h"
#include "localization/Translation.h"
#include "operating_system/DialogDisplayer.h"
#include "preferences/ConfigMaps.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "presence/PresenceActions.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "service_library/StopSteps.h"
#include "service_message_interchange/ServiceProcessLauncher.h"
#include "service_message_interchange/internals/ServiceLauncher.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "threads/CurrentThread.h"
#include "ui/UiActions.h"
#include "website_data/UserDataMonitor.h"

#include <Poco/Exception.h>

#include <QCoreApplication>
#include <QTime>

#include <fmt/ostream.h>

#include <charconv>
#include <initializer_list>
#include <utility>

namespace tolvan::client_application {

using preferences::Preferences;
using service_library::Logger;

namespace {

// Sends the "applicationInitialization" sample in either case, because live recordings receive
// samples even with the channel off. The registrar for the construction stage exists only with the
// channel on, so callers must allow for null.
std::unique_ptr<analytics::InitializationSampleRegistrar> makeApplicationSampleRegistrar()
{
    analytics::registerInitializationSample("applicationInitialization", {analytics::startedTag()});
    if (!analytics::analyticsEnabled()) {
        return nullptr;
    }
    return std::make_unique<analytics::InitializationSampleRegistrar>(
        "applicationConstruction", analytics::Tags{analytics::startedTag()}, analytics::Tags{analytics::finishedTag()});
}

}  // namespace

// C++ initializes members in the order of their declaration in the class, whatever the order of
// this list. A member that reads another one here has to be declared after it: m_brandedLogin
// reads m_launcherModeProduct, m_metricsManager takes m_lastPresence, and the main view asks
// m_metricsManager and m_authenticator for values. The single-game handler is made only when the
// mode is enabled and a launcher product was given; otherwise it stays null. Lambdas that capture
// this must not be called before the members they use exist.
Application::Application(std::unique_ptr<client_base::QtApplicationWrapper> qtApplication,
                         fundamentals::Optional<ui::LauncherModeProduct> launcherModeProduct,
                         fundamentals::Optional<ui::UpdateModeProduct> updateModeProduct,
                         const fundamentals::Optional<std::string>& loginPayload, std::string browserLogLevel,
                         browser::ResourceProvider& resourceProvider, browser::WindowListener& windowListener,
                         const std::string& initialUrl, const fundamentals::metrics::ClientLaunchType& launchType,
                         fundamentals::Optional<std::string> initialView,
                         fundamentals::Optional<std::string> initialWindow,
                         const fundamentals::SingleGameMode& singleGameMode,
                         fundamentals::Optional<fundamentals::StreamingPlatform> streamingPlatform,
                         const ui::MainView::BrowserHostFactory& browserHostFactory)
    : m_sampleRegistrar(makeApplicationSampleRegistrar()), m_qtApplication(std::move(qtApplication)),
      m_launcherModeProduct(std::move(launcherModeProduct)), m_updateModeProduct(std::move(updateModeProduct)),
      m_brandedLogin(isBrandedLogin(m_launcherModeProduct)),
      m_httpManager(application_services::makeClientHttpManager(m_pauseSignal, m_sleepController)),
      m_authenticator(
          m_httpManager, [] { Preferences::Instance().removeUserCredentials(); },
          std::make_unique<authentication::QovRefreshToken>(), m_clock),
      m_executor("Application executor", 3), m_lastPresence(retrieveLastPresence()),
      m_metricsManager(m_executor, m_httpManager, m_lastPresence),
      m_mainView(
          loginPayload, std::move(browserLogLevel), resourceProvider, windowListener,
          m_launcherModeProduct
              ? fundamentals::Optional<frontend_communication::LoginTypes>(m_launcherModeProduct->loginType)
              : fundamentals::nullOpt,
          m_launcherModeProduct
              ? fundamentals::Optional<fundamentals::GameReleaseKey>(m_launcherModeProduct->releaseKey)
              : fundamentals::nullOpt,
          m_metricsManager.clientInstanceId(), m_metricsManager.createLoginVisitId(),
          m_authenticator.authenticationClient(), m_metricsManager.metricsHeadersProvider(),
          [this] { return m_sleepController.isAsleep(); }, singleGameMode, browserHostFactory),
      m_connectivityMonitor(http::checkIfNetworkInterfaceAvailable(), connectivity::ApiStatus::Unknown),
      m_externalUrlHandler(std::make_unique<ExternalUrlHandler>(initialUrl)), m_launchType(launchType),
      m_connectivityChecker(m_httpManager, preferences::Intervals::Short), m_initialView(std::move(initialView)),
      m_initialWindow(std::move(initialWindow)), m_singleGameMode(singleGameMode),
      m_presenceManager(
          m_clock, m_httpManager,
          [](std::uint64_t userId, presence::Presence presence) {
              // Stored as text under the user's ID; retrieveLastPresence() turns such a text back
              // into a value.
              Preferences::Instance().setUserPresence(userId, fmt::format("{}", presence));
          },
          m_lastPresence),
      m_commServiceInterface(application_services::makeCommServiceLauncher(application_services::commServiceEndpoint()),
                             authentication::OnlineStateMonitor::Instance(),
                             application_services::commServiceEndpoint().port),
      m_pusherMessagesHandler(allPusherMessageTypes(), m_commServiceInterface),
      m_streamingPlatform(std::move(streamingPlatform)),
      m_singleGameModeHandler(
          m_singleGameMode.enabled && m_launcherModeProduct
              ? std::make_unique<SingleGameModeHandler>(*m_launcherModeProduct, m_streamingPlatform, m_httpManager)
              : nullptr),
      m_directoriesSetupScheduler(m_clientServiceInterface),
      m_taskbarButtonController(std::make_unique<TaskbarButtonController>()),
      m_userClientLanguageTracker(Preferences::Instance().language(), fundamentals::systemChronoClock),
      m_experimentHandler(m_executor),
      m_coreProxyFactory([](const CoreProxyArguments& arguments) -> std::unique_ptr<CoreProxyHandle> {
          // Stored for later: the connection is made when the factory is called, not here.
          return std::make_unique<ClientCoreProxyConnection>(arguments);
      }),
      m_watchdogClock(&fundamentals::stdChronoClock),
      m_shutdownStepTimeout(preferences::config_preferences::shutdownStepTimeout())
{
    // Comes before startInitialTasks() and the adapter check, since the objects behind both were
    // given m_httpManager.
    http::loadSslCertificates(backend_apis::certificatePath());
    // With the channel off there is no registrar. With it on, the stage gives three samples:
    // started, this step, and finished at the reset below.
    if (m_sampleRegistrar) {
        m_sampleRegistrar->step("memberInitializationFinished");
    }
    Logger::Info("Initializing application.");
    // Whichever thread runs this constructor is taken as the main thread, so the object must be
    // built there.
    threads::CurrentThread::setMainThread(std::this_thread::get_id());
    // Qt builds its default settings and data locations from these names, so a change here moves
    // where such files are looked for.
    QCoreApplication::setOrganizationName("QOV");
    QCoreApplication::setOrganizationDomain("qov.invalid");
    QCoreApplication::setApplicationName(QString::fromStdWString(fundamentals::constants::applicationName));

    (void)website_data::UserDataMonitor::Instance();
    // Paired with Shutdown() in the destructor.
    TolvanClient::StorageDBSerializer::Start();

    // In single-game mode the jump list controller stays empty and the update controller null, so
    // code that uses them must check first. If the mode is enabled without a launcher product,
    // neither branch starts anything.
    if (m_singleGameMode.enabled) {
        if (m_singleGameModeHandler) {
            m_singleGameModeHandler->startInitialTasks();
        }
    } else {
        auto& settings = Preferences::Instance();
        m_jumpListController.emplace(settings.language(), settings.store() != fundamentals::storeNone,
                                     settings.createShutdownJumpList());
        m_clientUpdateController = std::make_unique<update_management::ClientUpdateController>(
            m_sleepController, std::make_unique<service_message_interchange::ServiceProcessLauncher>());
    }
    etags_caching::prepareETagsDbOrGoWithout(fundamentals::constants::clientETagsDbFilenameSuffix);
    // Stored before the launch action is published below, because that action reads the campaign
    // parameters back from the preferences.
    if (loginPayload) {
        Preferences::Instance().setCampaignParamsForLogIn(loginPayload);
    }

    // The slots are attached before the action and the check that follow, since a direct signal
    // emitted with no receiver is simply lost.
    connectAuthenticator();
    connectInternetConnectivityChecker();
    setUpHttpManager();
    connectExternalUrlHandler();
    connectMainView();
    connectPusherMessageHandler();
    connectPresenceManager();

    publishAction(std::make_unique<communication::ClientLaunchMetricsAction>(
        m_launchType, Preferences::Instance().campaignParamsForLogIn()));
    // Runs after connectInternetConnectivityChecker(), so a result signalled during the check
    // reaches onConnectivityChecked().
    m_connectivityChecker.forceNetworkAdapterCheck();
    m_connectivityChecker.restartNetworkAdapterChecks();
    // Destroying the registrar sends the closing "finished" sample; on a null pointer this does
    // nothing.
    m_sampleRegistrar.reset();
}

Application::~Application()
{
    // The tray goes before the main view's windows.
    m_mainView.setTrayIconShown({});
    // The members go in reverse order while this object still receives their signals: a last
    // signal of a member being destroyed (the HTTP manager's final speed, for one) must not reach a
    // slot that calls back into it.
    for (QObject* sender :
         std::initializer_list<QObject*>{&m_httpManager, &m_authenticator, &m_connectivityChecker, &m_mainView,
                                         m_externalUrlHandler.get(), &m_presenceManager, &m_pusherMessagesHandler}) {
        // Null for signal, receiver and method removes all connections going out of the sender,
        // not just those to this object. Links between members go too, such as the one from the
        // main view to the external URL handler.
        QObject::disconnect(sender, nullptr, nullptr, nullptr);
    }
    try {
        Logger::Info("Destroying application.");
        application_services::compactMainDatabaseAtShutdown();
        TolvanClient::StorageDBSerializer::Shutdown();
        // Lives until the end of the try block, so it spans the call below whether that returns or
        // throws.
        const service_library::StopStep destroying("the client core's proxy destroyed");
        destroyClientCoreProxy();
    } catch (...) {
        // Nothing may leave the destructor; what failed was logged above.
    }
}

// Needs nothing but its argument, which lets the constructor call it while other members are not
// yet built. The result is true only if a product was given, its release key converts to a product
// ID and that ID is not Empty.
bool Application::isBrandedLogin(const fundamentals::Optional<ui::LauncherModeProduct>& product)
{
    if (!product) {
        return false;
    }
    const auto productId = fundamentals::tryToProductId(product->releaseKey);
    // The presence test has to come first: a key that does not convert leaves nothing to
    // dereference.
    return productId && *productId != fundamentals::ProductId::Empty;
}

// Called during member initialization, so it relies on the preferences and not on other members.
// No user, no stored presence, an unknown presence name and a caught exception all give Online, so
// start-up goes on with a usable value.
presence::Presence Application::retrieveLastPresence()
{
    try {
        const std::string userIdText = Preferences::Instance().userId();
        // Handled apart because an empty text would fail to parse and be logged as an error,
        // though it just means that no user ID is stored.
        if (userIdText.empty()) {
            return presence::Presence::Online;
        }
        std::uint64_t userId = 0;
        const auto* end = userIdText.data() + userIdText.size();
        const auto [position, error] = std::from_chars(userIdText.data(), end, userId);
        // from_chars stops at the first character it cannot use without calling that an error, so
        // the end position is checked too. "123abc" gives 123 with the position at "a" and is
        // refused; "-5" fails because the type is unsigned, and 18446744073709551616 because it is
        // one above the 64-bit limit.
        if (error != std::errc() || position != end) {
            throw error_handling::TracedError("Not a decimal user ID: " + userIdText);
        }
        const auto stored = Preferences::Instance().userPresence(userId);
        if (!stored) {
            return presence::Presence::Online;
        }
        // A name that matches no presence value falls back to Online without an error line.
        return fundamentals::enum_traits::EnumTraits<presence::Presence>::tryFromValueName(*stored).valueOr(
            presence::Presence::Online);
    } catch (const std::exception& error) {
        Logger::Error("Failed to convert persisted user ID when trying to retrieve last presence (assuming it's "
                      "'online'): {}",
                      error.what());
        return presence::Presence::Online;
    }
}

// Replaces the configured timeout and the standard clock set by the constructor. The clock is kept
// by address, so the caller must keep it alive for as long as this object may use it.
void Application::setShutdownWatchdog(std::chrono::milliseconds stepTimeout, const SteadyClock& clock)
{
    m_shutdownStepTimeout = stepTimeout;
    m_watchdogClock = &clock;
}

// Connections.

void Application::connectAuthenticator()
{
    // With a direct connection the emitting call waits until the slot returns. The slot must
    // therefore be quick and must not assume that it runs in the main thread.
    connect(&m_authenticator, &authentication::Authenticator::signInFinished, this, &Application::onSignInFinished,
            Qt::DirectConnection);
    connect(&m_authenticator, &authentication::Authenticator::apiStatusChecked, this, &Application::onApiStatusChecked,
            Qt::DirectConnection);
    connect(&m_authenticator, &authentication::Authenticator::accessTokenRefreshed, this,
            &Application::onAccessTokenRefreshed, Qt::DirectConnection);
}

void Application::connectInternetConnectivityChecker()
{
    // onApiStatusChecked() is also connected to the authenticator, so its statuses come from two
    // senders.
    connect(&m_connectivityChecker, &connectivity::InternetConnectivityChecker::apiStatusChecked, this,
            &Application::onApiStatusChecked, Qt::DirectConnection);
    connect(&m_connectivityChecker, &connectivity::InternetConnectivityChecker::networkAdapterAvailabilityChecked, this,
            &Application::onConnectivityChecked, Qt::DirectConnection);
}

void Application::setUpHttpManager()
{
    // The handle is kept, which makes it possible to cut this one connection while the others
    // stay.
    m_authLostConnection =
        connect(&m_httpManager, &http::HttpManager::authLost, this, &Application::onAuthLost, Qt::DirectConnection);
    // The same slot also serves the authenticator's signal, so a refresh by either object arrives
    // in one place.
    connect(&m_httpManager, &http::HttpManager::accessTokenRefreshed, this, &Application::onAccessTokenRefreshed,
            Qt::DirectConnection);
    connect(&m_httpManager, &http::HttpClientManager::authSuccess, this, &Application::onAuthSuccess,
            Qt::DirectConnection);
    connect(&m_httpManager, &http::HttpClientManager::downloadSpeedUpdate, this, &Application::onDownloadSpeedUpdate,
            Qt::DirectConnection);
    // The one queued connection: the arguments are copied and the slot runs later, from the event
    // loop of this object's thread, when the emitting call need not be on the stack any more.
    connect(&m_httpManager, &http::HttpClientManager::receivedNotAcceptableResponse, this,
            &Application::onReceivedNotAcceptableResponse, Qt::QueuedConnection);
    // The configured headers are read whenever the provider is called, not once here. The lambda
    // captures nothing, so it does not depend on this object's lifetime.
    m_httpManager.addExtraHeadersProvider(http::ExtraHeadersProvider([] {
        const auto& headers = preferences::config_preferences::extraRequestHeaders();
        return std::unordered_map<std::string, std::string>(headers.begin(), headers.end());
    }));
}

void Application::connectExternalUrlHandler()
{
    // The connections belong to this very handler object. If the pointer were given a new one, it
    // would have none of them and this method would have to run again.
    auto* handler = m_externalUrlHandler.get();
    connect(handler, &ExternalUrlHandler::openGameView, this, &Application::openGameView, Qt::DirectConnection);
    connect(handler, &ExternalUrlHandler::installGame, this, &Application::installGame, Qt::DirectConnection);
    connect(handler, &ExternalUrlHandler::launchGame, this, &Application::handleLaunchGame, Qt::DirectConnection);
    connect(handler, &ExternalUrlHandler::openStoreUrl, this, &Application::openStoreUrl, Qt::DirectConnection);
    connect(handler, &ExternalUrlHandler::installDlcs, this, &Application::installDlcs, Qt::DirectConnection);
    connect(handler, &ExternalUrlHandler::focusGame, this, &Application::onFocusGameExternalCommand,
            Qt::DirectConnection);
    connect(handler, &ExternalUrlHandler::showInstallationScreen, this,
            &Application::onShowInstallationScreenExternalCommand, Qt::DirectConnection);
}

void Application::connectMainView()
{
    // This signal has two receivers, and Qt calls them in the order they were connected: the
    // initial URL is handled first, then the main window is shown. Swapping the two statements
    // would swap those steps.
    connect(&m_mainView, &ui::MainView::browserPagesInitialised, m_externalUrlHandler.get(),
            &ExternalUrlHandler::handleInitialUrl, Qt::DirectConnection);
    connect(&m_mainView, &ui::MainView::browserPagesInitialised, this, &Application::switchToMainWindow,
            Qt::DirectConnection);
    // The scheduler is named as the receiver, so Qt drops the connection when the scheduler is
    // destroyed and the lambda cannot run on it afterwards.
    connect(
        &m_mainView, &ui::MainView::failedToPersistPreferences, &m_directoriesSetupScheduler,
        [this](const std::string& setting) {
            Logger::Notice("Failed to persist setting '{}'. Trying to schedule file and directory setup.", setting);
            m_directoriesSetupScheduler.tryScheduleFilesAndDirectoriesSetup();
        },
        Qt::DirectConnection);
}

void Application::connectPusherMessageHandler()
{
    // Joins two members directly, with no slot of this class in between: a presence status
    // received in a pusher message goes straight to the presence manager.
    connect(&m_pusherMessagesHandler, &PusherMessagesHandler::newOwnPresenceStatus, &m_presenceManager,
            &presence::PresenceManager::onNewOwnPresenceStatus, Qt::DirectConnection);
}

void Application::connectPresenceManager()
{
    // The way back from the presence manager: changes that it reports as external arrive in this
    // object's slot.
    connect(&m_presenceManager, &presence::PresenceManager::presenceExternallyChanged, this,
            &Application::onPresenceExternallyChanged, Qt::DirectConnection);
}

}  // namespace tolvan::client_application
