/*
 * Owns the client core and the services around it, and takes them through start, running and stop.
 * startClientCore builds the core, onCoreInitialized then runs the sequence that creates the
 * downloader, sink, schedulers and chat backend, and serviceCalls, which has to be called again
 * and again, moves their work on. Stopping takes two steps: handleRequestShutdown saves the play
 * time and asks the core to prepare, and a later serviceCalls delivers the core's last
 * notification, which leads to onShutdownPreparationComplete. Several members hold references to
 * one another or to the core, so the order in which they are made and destroyed matters.
 */
#include "client_core/ClientCoreProxy.h"

#include "authentication/OnlineState.h"
#include "authentication/OnlineStateMonitor.h"
#include "backend_apis/AccessTokenRefreshedAction.h"
#include "browser/PageResource.h"
#include "client/app/AutoUpdateController.h"
#include "client/app/PrivateChannelPasswordController.h"
#include "client/app/QovActionReceiver.h"
#include "client_application/ClientRestart.h"
#include "client_application/GameImportController.h"
#include "client_core/ClientCore.h"
#include "client_core/CoreRules.h"
#include "client_core/InitializationData.h"
#include "client_core/LoginStepWindow.h"
#include "client_core/PluginLocations.h"
#include "client_core/SettingsChangedReceiver.h"
#include "client_core/internals/ProxyInitialization.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "communication/Action.h"
#include "communication/Actions.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "external_platforms/ExternalPlatformsController.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/PlatformsConnectionStatusMonitor.h"
#include "external_platforms/chat/ChatBackend.h"
#include "file_system/FileOperations.h"
#include "file_system/FileSystemErrors.h"
#include "frontend_communication/OverlaysMessenger.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/SingleGameMode.h"
#include "game_tracking/GamePlay.h"
#include "game_tracking/PlayTimeClock.h"
#include "http/AuthenticationTokens.h"
#include "http/HttpManager.h"
#include "localization/Translation.h"
#include "offline_products/ProductsInstalledExternally.h"
#include "plugin_platform/PluginManager.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "process_launching/ProcessInformation.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "scheduling/ActionThread.h"
#include "scheduling/ActionThreadsDispatcher.h"
#include "scheduling/JobStateMonitor.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SleepController.h"
#include "scheduling/Timer.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/EnvironmentSettings.h"
#include "service_library/Logger.h"
#include "service_library/StopSteps.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "sql_fundamentals/DatabaseWaits.h"
#include "ui/ProductPresentationData.h"
#include "ui/UpdateModeProduct.h"
#include "user_library/GamePiecesSink.h"
#include "user_library/GamesPiecesRequestScheduler.h"
#include "user_library/GamesRequestScheduler.h"
#include "user_library/PlayTaskManager.h"
#include "user_library/QueryPiecesRequestScheduler.h"
#include "website_data/UserDataMonitor.h"
#include "website_data/WebCacheDownloader.h"

#include <Poco/Delegate.h>

#include <exception>
#include <filesystem>
#include <utility>

namespace TolvanClient {

using tolvan::error_handling::NonRecoverableErrorNotification;
using tolvan::service_library::Logger;

namespace {

// A plain function, so its address can be given to the schedulers and managers, which then ask for
// the current user each time and do not keep an id from before a change of user.
unsigned long long signedInUserId()
{
    return tolvan::website_data::UserDataMonitor::Instance().userId();
}

// Returns the path whether or not the file is there; a missing file is merely logged and the
// service is started with that path all the same.
std::string commServiceConfigFile()
{
    const auto path = core_rules::commServiceConfigPath(ApplicationEnvironment::GetGlobalSupportPackagePath());
    std::error_code error;
    // The overload with an error code does not throw: a path that cannot be examined counts as
    // missing here.
    if (!std::filesystem::exists(path, error)) {
        Logger::Info("The Communication Service's configuration '{}' does not exist.", path);
    }
    return path;
}

// Every action but the query-piece requests, which the main thread's scheduler serves, reaches the
// action threads.
class QueryPiecesActionDetector final : public tolvan::communication::ActionVisitor {
public:
    using ActionVisitor::visit;
    void visit(const tolvan::user_library::SendQueryPiecesAction& /*action*/) override { found = true; }
    bool found = false;
};

// Executes the action on a small visitor to learn its type: a SendQueryPiecesAction sets found and
// gives false, while another action leaves found unset and gives true. The using declaration in
// the detector keeps the base class's other visit overloads from being hidden by the override.
bool isClonedIntoActionThreads(const tolvan::communication::Action& action)
{
    QueryPiecesActionDetector detector;
    action.execute(detector);
    return !detector.found;
}

std::string proxyExecutablePath()
{
    return tolvan::process_launching::currentProcessPath();
}

// How long a game's process may take to start.
constexpr std::chrono::milliseconds proxyGameLaunchTimeout{15000};

std::unique_ptr<tolvan::game_tracking::GamePlay>
makeGamePlay(const tolvan::fundamentals::SingleGameMode& singleGameMode,
             const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
             const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>* playTimeClock)
{
    // The arguments are read from the preferences once, when the game play is made, and copied
    // into its vector, so a later change to them has no effect on this object.
    const auto arguments = tolvan::preferences::config_preferences::overlayExecutableArguments(
        tolvan::browser::page_resource::overlayUrl());
    return std::make_unique<tolvan::game_tracking::GamePlay>(
        std::make_unique<tolvan::service_message_interchange::ClientServiceInterface>(),
        tolvan::preferences::config_preferences::overlayExecutableFilePathName(),
        std::vector<tolvan::process_launching::ProcessArgument>(arguments.begin(), arguments.end()),
        tolvan::service_library::EnvironmentSettings::IsProduction(), singleGameMode,
        tolvan::preferences::Preferences::Instance(), proxyGameLaunchTimeout, clock, playTimeClock);
}

}  // namespace

// Members are initialised in the order of their declaration, not of this list. m_gamePlay reads
// m_parts and m_clock, so both must be declared before it in the class. The sleep controller, the
// single game mode and the communication service are the caller's; the destructor and later calls
// still use what is kept of them, so they should outlive the proxy.
ClientCoreProxy::ClientCoreProxy(
    const tolvan::fundamentals::Optional<tolvan::ui::LauncherModeProduct>& launcherModeProduct,
    const tolvan::fundamentals::Optional<tolvan::ui::UpdateModeProduct>& updateModeProduct,
    const tolvan::scheduling::SleepController& sleepController, tolvan::connectivity::ApiStatus apiStatus,
    tolvan::fundamentals::Optional<std::string> clientPageStartArgument,
    const tolvan::fundamentals::SingleGameMode& singleGameMode,
    tolvan::service_message_interchange::CommServiceInterface& commService,
    const tolvan::fundamentals::Optional<tolvan::fundamentals::StreamingPlatform>& streamingPlatform,
    std::function<tolvan::presence::PresenceInformation()> presenceInformationProvider,
    std::function<tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>()> storeLocaleProvider,
    ClientCoreProxyParts parts)
    : m_parts(std::move(parts)), m_launcherModeProduct(launcherModeProduct), m_updateModeProduct(updateModeProduct),
      m_apiStatus(apiStatus),
      // A clock of the parts times play as well; without one, the environment may name the file
      // that moves the play time clock (the acceptance tests' minute of play).
      m_gamePlay(makeGamePlay(singleGameMode, m_parts.gameClock ? *m_parts.gameClock : m_clock,
                              m_parts.gameClock ? nullptr : tolvan::game_tracking::playTimeClockFromEnvironment())),
      m_commService(commService),
      m_overlaysMessenger(std::make_unique<tolvan::frontend_communication::OverlaysMessenger>(commService)),
      m_autoUpdateController(std::make_unique<tolvan::client::app::AutoUpdateController>()),
      m_settingsChangedReceiver(std::make_unique<SettingsChangedReceiver>()),
      m_webCacheClientService(std::make_unique<tolvan::service_message_interchange::ClientServiceInterface>()),
      m_sleepController(sleepController),
      m_privateChannelPasswordController(std::make_unique<tolvan::client::app::PrivateChannelPasswordController>()),
      m_actionReceiver(std::make_unique<tolvan::client::app::QovActionReceiver>()),
      m_actionThreadsDispatcher(
          std::make_unique<tolvan::scheduling::ActionThreadsDispatcher>(&isClonedIntoActionThreads)),
      m_genericExecutor("Generic Executor", 3),
      m_platformsConnectionStatusMonitor(
          std::make_unique<tolvan::external_platforms::PlatformsConnectionStatusMonitor>()),
      m_keyValueStorageManager(std::make_unique<tolvan::plugin_platform::PersistentKeyValueStorageManager>()),
      m_clientPageStartArgument(std::move(clientPageStartArgument)), m_singleGameMode(singleGameMode),
      m_streamingPlatform(streamingPlatform), m_presenceInformationProvider(std::move(presenceInformationProvider)),
      m_gamePieceEnvironmentExecutor("Game piece environment", 5), m_externalPlatformsExecutor("External platforms", 3),
      m_storeLocaleProvider(std::move(storeLocaleProvider)),
      m_gameImportController(std::make_unique<tolvan::client_application::GameImportController>())
{
    // The result is dropped: the call makes sure that the monitor has been asked for here, in the
    // constructor, ahead of createGamesPiecesRequestScheduler, which lends it to the scheduler.
    tolvan::scheduling::JobStateMonitor::Instance();
    m_playTaskManager = std::make_unique<tolvan::user_library::PlayTaskManager>(&signedInUserId);
    connect(m_playTaskManager.get(), &tolvan::user_library::PlayTaskManager::findExecutable, this,
            &ClientCoreProxy::findExecutableForPlayTask);
    connect(m_playTaskManager.get(), &tolvan::user_library::PlayTaskManager::launchCustomPlayTaskExecutable, this,
            &ClientCoreProxy::scheduleLaunchCustomPlayTaskExecutable);

    // Poco keeps a bare pointer to this object. The destructor has to remove an equal delegate,
    // with the same object and the same method, or the next change of user data would call into a
    // destroyed proxy.
    tolvan::website_data::UserDataMonitor::Instance().userDataChanged +=
        Poco::delegate(this, &ClientCoreProxy::userDataChanged);
    connect(
        &m_commService, &tolvan::service_message_interchange::CommServiceInterface::connectingFailed, this,
        [this](const tolvan::error_handling::TracedError& error) {
            // One failure is told in four ways: the log, both problem reporters and the user. The
            // reports carry the short untranslated message, while the user gets a text in the
            // language of the preferences.
            const auto message = tolvan::error_handling::shortErrorMessage(error);
            Logger::Error("Unable to connect to Communication Service: {}", message);
            tolvan::problem_reporter::legacy::ProblemReporter::Instance().reconnectingToCommunicationServiceFailed(
                message);
            tolvan::problem_reports::ProblemReportSender::instance()
                .send<tolvan::client_application::ReconnectingToCommunicationServiceFailed>(message);
            reportUserError(NonRecoverableErrorNotification(
                tolvan::localization::translationFor(tolvan::localization::LocalizationItem::CommServiceLostError,
                                                     tolvan::preferences::Preferences::Instance().language(),
                                                     std::pair<std::string, std::string>("appName", "Tolvan")),
                error));
        },
        Qt::DirectConnection);
    // With direct connections the handlers run in the emitting thread and are done before the emit
    // returns. A queued handler for sleep might not be delivered until the machine is awake again.
    connect(&m_sleepController, &tolvan::scheduling::SleepController::sleep, this, &ClientCoreProxy::sleep,
            Qt::DirectConnection);
    connect(&m_sleepController, &tolvan::scheduling::SleepController::wake, this, &ClientCoreProxy::wake,
            Qt::DirectConnection);
    connectGamePlay();
    connectOperationRequests();
    connectControllerRequests();
}

// Takes the parts down from the users to the used: first the event source that could still call
// in, then the schedulers, then the action threads and last the controller those threads call. It
// also works when no orderly shutdown went before, since the calls for the schedulers accept that
// they were never made.
ClientCoreProxy::~ClientCoreProxy()
{
    tolvan::website_data::UserDataMonitor::Instance().userDataChanged -=
        Poco::delegate(this, &ClientCoreProxy::userDataChanged);
    // The scheduler holds the sink, the downloader and the game play, which go before it otherwise,
    // and its pullers read the core's providers.
    stopPiecesSchedulers();
    // The dispatcher's threads may still hand actions to the controller: they end first.
    m_actionThreadsDispatcher->shutdown();
    m_externalPlatformsController.reset();
    // A later core of the process (a test's) waits for the databases as usual.
    tolvan::sql_fundamentals::liftDatabaseWaitBound();
}

// The common way out for errors that the client cannot recover from. It just raises the signal and
// returns, so the caller must itself stop what it was doing. The handler of connectingFailed gets
// here through a direct connection, so the signal is raised on whichever thread reported that
// failure.
void ClientCoreProxy::reportUserError(const NonRecoverableErrorNotification& error)
{
    emit userErrorNotification(error);
}

// True from startClientCore until the core is destroyed or released, and so already before the
// core can be used in full; isCoreInitialized answers that second question.
bool ClientCoreProxy::isCoreConstructed() const
{
    return static_cast<bool>(m_core);
}

bool ClientCoreProxy::isCoreInitialized() const
{
    return m_coreInitializedFlag.load();
}

// Replaces a core that already exists. When the constructor throws, m_core stays empty,
// isCoreConstructed gives false and the user is told; exceptions of other types pass through to
// the caller.
void ClientCoreProxy::startClientCore(tolvan::http::HttpManager& http, tolvan::fundamentals::PauseSignal& pause,
                                      CoreNotificationQueue& queue)
{
    Logger::Info("Core initialization procedure starting");
    try {
        // Both stay empty unless the client was started for one particular game, which is how the
        // core can tell the two cases apart.
        tolvan::fundamentals::Optional<tolvan::fundamentals::GameReleaseKey> release;
        tolvan::fundamentals::Optional<std::string> path;
        if (m_launcherModeProduct) {
            release = m_launcherModeProduct->releaseKey;
            path = m_launcherModeProduct->gamePath;
        }
        auto& onlineState = tolvan::authentication::OnlineStateMonitor::Instance();
        // The old core must be gone before the new one is built. Assigning the new pointer alone
        // would build the second core while the first still lived, and the first would then remove
        // its registered providers after the second had registered its own.
        destroyCore();
        // The status is the latest one stored by onApiStatusChanged, which keeps it even while
        // there is no core to tell.
        m_core = std::make_unique<ClientCore>(*this, m_commService, release, path, onlineState,
                                              *m_settingsChangedReceiver, m_sleepController, m_apiStatus.load(), http,
                                              pause, queue, m_singleGameMode, m_parts.coreParts);
        // An optional hook that sees the finished core before its initialisation is reported. It
        // runs inside the try, so a notification thrown by it is reported like one from the
        // constructor.
        if (m_parts.coreCreated) {
            m_parts.coreCreated(*m_core);
        }
    } catch (const NonRecoverableErrorNotification& error) {
        Logger::Fatal("Failed to create client core. {}", tolvan::error_handling::shortErrorMessage(error));
        reportUserError(error);
    }
}

// A function in the parts takes precedence over the configuration. It is asked anew on each call,
// at initialisation and at each change of the online state, so the answer may differ between them.
bool ClientCoreProxy::keepCommServiceAlive() const
{
    return m_parts.keepCommServiceAlive ? m_parts.keepCommServiceAlive()
                                        : tolvan::preferences::config_preferences::keepCommServiceAlive();
}

void ClientCoreProxy::startCommService()
{
    m_commService.start(commServiceConfigFile(), "Global",
                        tolvan::service_library::EnvironmentSettings::GetEnvironmentName());
}

// A failed database load ends the start here: the sequence does not run, so the schedulers are not
// made and coreInitialized is not emitted.
void ClientCoreProxy::onCoreInitialized(const InitializationData& data)
{
    if (data.result != InitializationData::InitializationResult::Success) {
        reportUserError(NonRecoverableErrorNotification(tolvan::localization::translationFor(
            tolvan::localization::LocalizationItem::DatabaseLoadError,
            tolvan::preferences::Preferences::Instance().language(), tolvan::localization::TranslationArguments{})));
        return;
    }
    try {
        // The order of the handlers matters. A notification already holds a text for the user and
        // goes out unchanged; another exception is wrapped in a general message with the original
        // attached.
        runInitializationSequence(data);
    } catch (const NonRecoverableErrorNotification& error) {
        reportUserError(error);
    } catch (const std::exception& error) {
        reportUserError(NonRecoverableErrorNotification("Error during core initialization sequence.", error));
    }
}

// Builds the parts in the order of their dependencies: downloader and sink come before the
// schedulers that hold references to them, and the announcement comes after both. An exception on
// the way leaves through onCoreInitialized, and what was made so far stays.
void ClientCoreProxy::runInitializationSequence(const InitializationData& data)
{
    // The core may have gone between its initialisation and the delivery of the result. Much of
    // what follows dereferences m_core without another test.
    if (!m_core) {
        return;
    }
    scheduleSendCampaignParameters();
    if (keepCommServiceAlive()) {
        startCommService();
    }
    // Directory errors end here with a log line, since the client can start without its cache
    // folder; they do not abort the sequence.
    try {
        tolvan::file_system::createDirectory(tolvan::file_system::Path(
            (std::filesystem::path(ApplicationEnvironment::GetWebcachePath()) / "common").string()));
    } catch (const tolvan::file_system::DirectoryError& error) {
        Logger::Error("Failed to create web-cache directory: {}", tolvan::error_handling::shortErrorMessage(error));
    }
    startPeriodicGameTimeSyncTask();
    // In single game mode no controller for other platforms is made, which is why onAuthSuccess
    // tests the pointer before using it.
    if (!m_singleGameMode.enabled) {
        initializePlatformsManager();
    }
    m_chatBackend = std::make_unique<tolvan::external_platforms::chat::ChatBackend>(
        m_core->httpRequestSender(),
        [] { return tolvan::authentication::OnlineStateMonitor::Instance().isUserLoggedInAndOnline(); }, m_clock);
    // The request schedulers of an earlier start use the downloader and the sink: they go first.
    m_gamesRequestScheduler.reset();
    m_gamesPiecesRequestScheduler.reset();
    m_webCacheDownloader = std::make_unique<tolvan::website_data::WebCacheDownloader>(
        *m_webCacheClientService, ApplicationEnvironment::GetWebcachePath(), m_core->httpRequestSender());
    connectWebCacheDownloader();
    // Sets the starting state from the result of the initialisation. Later changes arrive as
    // InternetConnectivityChangedAction, and those that came before this point found no downloader
    // and were passed over.
    m_webCacheDownloader->setDownloadsEnabled(data.apiStatus == tolvan::connectivity::ApiStatus::Online);
    const auto sinkSettings =
        proxy_initialization::gamePiecesSinkSettings(tolvan::user_library::GamePiecesSink::defaultPrioritySettings_,
                                                     proxy_initialization::configuredSinkTimeoutOverrides());
    // Must stand before createGamesPiecesRequestScheduler, which dereferences the sink. The
    // scheduler of an earlier start was reset above, so the sink being replaced here no longer has
    // that user.
    m_gamePiecesSink = std::make_unique<tolvan::user_library::GamePiecesSink>(m_clock, sinkSettings);
    createGamesPiecesRequestScheduler();
    m_queryPiecesRequestScheduler = std::make_unique<tolvan::user_library::QueryPiecesRequestScheduler>(
        m_core->httpRequestSender(), tolvan::authentication::OnlineStateMonitor::Instance(), &signedInUserId,
        [] { return tolvan::preferences::provider::clientLanguage(); }, storeLocale());
    m_gamesRequestScheduler = std::make_unique<tolvan::user_library::GamesRequestScheduler>(m_core->httpRequestSender(),
                                                                                            *m_webCacheDownloader);
    // The setting is read at this moment: with cloud saves off, this sequence starts no timer.
    if (tolvan::preferences::Preferences::Instance().featureCloudSaves()) {
        startPeriodicCloudStorageSyncTimer();
    }
    // Asked for explicitly because userDataChanged skips its request while there is no downloader.
    // User data that arrived before this point would otherwise go without its resources until the
    // next change.
    m_webCacheDownloader->requestUserDataResources(tolvan::website_data::UserDataMonitor::Instance().userData());
    m_core->scheduleRefreshGamePlayBulkPieces(signedInUserId());
    m_core->synchroniseLibraryReleases();
    publishAction<tolvan::communication::QovAuthenticationSuccessAction>();
    // Set before the signal, so that a slot which calls isCoreInitialized already gets true. From
    // here on onAuthSuccess does its work as well.
    m_coreInitializedFlag.store(true);
    emit coreInitialized();
    m_mainDatabaseSetAside = data.mainDatabaseSetAside;
    importLauncherModeProduct();
    m_playTaskManager->cleanupLinkedExecutables(m_genericExecutor);
    Logger::Info("Core initialization sequence complete");
}

// The lambda copies the provider instead of capturing this, so a scheduler may hold it without
// depending on the proxy. The test inside matters because calling an empty std::function throws;
// without a provider the answer is an empty locale.
std::function<tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>()> ClientCoreProxy::storeLocale() const
{
    return [provider = m_storeLocaleProvider] {
        return provider ? provider() : tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>();
    };
}

// The downloader, the sink and the core are dereferenced here and must exist. The scheduler uses
// them from its own threads, so stopPiecesSchedulers has to run before one of them is destroyed.
// Installed products, the automatic update setting and the language are given as functions and
// therefore read when needed, not fixed at creation.
void ClientCoreProxy::createGamesPiecesRequestScheduler()
{
    auto& onlineState = tolvan::authentication::OnlineStateMonitor::Instance();
    auto& jobStates = tolvan::scheduling::JobStateMonitor::Instance();
    // The other platforms' plug-ins give no pieces on this platform yet: no controller is lent.
    m_gamesPiecesRequestScheduler = std::make_unique<tolvan::user_library::GamesPiecesRequestScheduler>(
        m_core->httpRequestSender(), m_core->subSystemController(), tolvan::fundamentals::nullOpt,
        [] { return tolvan::product_management::InstalledProducts::Instance().products(); },
        [] { return tolvan::preferences::Preferences::Instance().featureAutoUpdateGames(); }, *m_gamePlay,
        *m_webCacheDownloader, m_gamePieceEnvironmentExecutor, m_core->cloudSavesSynchronizer(), *m_gamePiecesSink,
        onlineState, &signedInUserId, jobStates, [] { return tolvan::preferences::provider::clientLanguage(); },
        storeLocale());
}

void ClientCoreProxy::importLauncherModeProduct()
{
    // The first test also protects the dereference in the second. The core's presentation data of
    // installed products goes into the decision, so the import has to wait until the core is
    // ready.
    if (!m_launcherModeProduct || !proxy_initialization::importsLauncherProduct(
                                      *m_launcherModeProduct, m_core->generateInstalledPresentationData())) {
        return;
    }
    const auto& product = *m_launcherModeProduct;
    Logger::Info("Trying to import offline product at path '{}', with id: {}", product.gamePath, product.releaseKey);
    // A result other than OK is logged as a warning and the start goes on without the product.
    const auto result =
        m_core->handleProductInstalledExternally(tolvan::fundamentals::ProductId(product.releaseKey), product.gamePath);
    if (result != tolvan::offline_products::AddOfflineProductResult::OK) {
        Logger::Warning("productId that was passed as client argument ({}) could not be imported from {}. Result: {}",
                        product.releaseKey, product.gamePath,
                        tolvan::offline_products::AddOfflineProductResultToString(result));
    }
}

// Wires one action thread to the controller for other platforms. The thread is made first because
// the controller takes a reference to it, and the core must exist because its request sender is
// lent.
void ClientCoreProxy::initializePlatformsManager()
{
    auto thread = std::make_unique<tolvan::scheduling::ActionThread>("PlatformsThread");
    // The parts may name another executable; otherwise the path of the running process is used.
    // The plug-in locations are worked out from it.
    const auto executable = m_parts.executablePath ? m_parts.executablePath() : proxyExecutablePath();
    const auto locations = pluginLocations(PluginLayout::LinuxPrefix, executable,
                                           tolvan::fundamentals::constants::userRootPath + "/plugins",
                                           tolvan::preferences::config_preferences::pluginInterpreter());
    m_pluginManager = std::make_unique<tolvan::plugin_platform::PluginManager>(
        tolvan::fundamentals::PauseSignal::nonPauseable_, tolvan::fundamentals::constants::pluginsUserRootPath,
        locations.searchFolders, locations.interpreter, locations.runnerScript, &signedInUserId,
        *m_keyValueStorageManager, std::string(), ApplicationEnvironment::GetLogsPath());
    auto* core = m_core.get();
    m_externalPlatformsController = std::make_unique<tolvan::external_platforms::ExternalPlatformsController>(
        m_externalPlatformsExecutor, *thread, *m_pluginManager,
        [core] { return core != nullptr && core->isSignedIn(); }, m_core->httpRequestSender(),
        tolvan::fundamentals::AbortSignal::nonAbortable_);
    // The processor is registered while this function still owns the thread. After the move below,
    // the local pointer is empty, but the thread object stays at its address, so the controller's
    // reference remains good. Starting comes last, when the thread has its processor.
    thread->registerProcessor(m_externalPlatformsController->actionThreadProcessor());
    m_actionThreadsDispatcher->registerThread(std::move(thread));
    m_actionThreadsDispatcher->startAllThreads();
}

// One turn of the proxy's work: results of the executors first, then the core, then the parts that
// were created during initialisation. Between the two steps of the shutdown it has to be called
// further, because the core's final notification is delivered from here.
void ClientCoreProxy::serviceCalls()
{
    m_genericExecutor.runConsumers();
    m_gamePieceEnvironmentExecutor.runConsumers();
    m_externalPlatformsExecutor.runConsumers();
    m_gameImportController->runConsumers();
    if (m_core) {
        // May delete the core: its last notification reaches onShutdownPreparationComplete.
        m_core->serviceCalls();
    }
    // Needs no test, unlike the parts below, because the constructor makes the game play and the
    // shutdown merely clears it. The downloader, the chat backend and the games scheduler may have
    // been reset a moment ago by the core's call above, so each is tested just before its use.
    m_gamePlay->processRunningGames();
    m_actionThreadsDispatcher->publishOutputActions();
    if (m_gamePiecesSink) {
        m_gamePiecesSink->process();
    }
    if (m_webCacheDownloader) {
        m_webCacheDownloader->serviceCalls();
    }
    if (m_chatBackend) {
        m_chatBackend->processData();
    }
    if (m_gamesRequestScheduler) {
        m_gamesRequestScheduler->processData();
    }
    if (m_queryPiecesRequestScheduler) {
        m_queryPiecesRequestScheduler->sendPendingPieces();
    }
    m_commService.serviceCalls();
}

// The callback copies the core's address as it is now. Its null test covers a timer made without a
// core, not a core that goes later, so the timer has to be stopped before the core is deleted.
void ClientCoreProxy::startPeriodicCheckTimer()
{
    using Configuration = tolvan::preferences::ConfigurationProvider;
    const auto interval = std::chrono::milliseconds(
        Configuration::instance().shortInterval(Configuration::TimeIntervalResolution::Milliseconds));
    const auto& clock = m_parts.timerClock ? *m_parts.timerClock : tolvan::scheduling::internals::defaultClock();
    auto* core = m_core.get();
    // Elsewhere the member is cast back with static_pointer_cast to MillisecondsTimer, which is
    // right as long as this is the type created here. The cast of an empty pointer gives an empty
    // one, so stopping a timer that was never started does nothing.
    m_periodicProductCheckTimer = std::make_shared<tolvan::scheduling::MillisecondsTimer>(
        "Periodic Product Check", interval,
        [core] {
            if (core != nullptr) {
                // Said before the check is asked, or its skip said: the log then tells which turn of
                // the timer a check or a skip answers.
                Logger::Info("The periodic product check is due.");
                core->schedulePeriodicProductCheckIfNotBusy();
            }
        },
        tolvan::fundamentals::constants::defaultPeriodicCheckDelay, clock);
}

// May be called repeatedly and at different stages: each scheduler is shut down, then destroyed,
// and a second call finds empty pointers. Both the shutdown paths and destroyCore rely on that.
void ClientCoreProxy::stopPiecesSchedulers()
{
    if (m_gamesPiecesRequestScheduler) {
        m_gamesPiecesRequestScheduler->shutdown();
        m_gamesPiecesRequestScheduler.reset();
    }
    if (m_queryPiecesRequestScheduler) {
        m_queryPiecesRequestScheduler->shutdown();
        m_queryPiecesRequestScheduler.reset();
    }
}

void ClientCoreProxy::destroyCore()
{
    // The pullers' threads read the cached-items providers that the core registered and removes
    // when it goes: they are stopped and joined first, whenever the core goes (a scheduler made by
    // an initialisation that finished after the stop began included).
    stopPiecesSchedulers();
    m_core.reset();
}

// The first step of the stop, while the core still exists and works. It ends by asking the core to
// prepare and does not wait; the rest follows in onShutdownPreparationComplete.
void ClientCoreProxy::handleRequestShutdown()
{
    Logger::Info("ClientCoreProxy shutdown initiated.");
    // From here on no write of the stop (the running games' sessions, the jobs' states) waits long
    // for another program holding a database: what it cannot write is kept or reported.
    tolvan::sql_fundamentals::boundDatabaseWaitsForTheStop(tolvan::sql_fundamentals::stopDatabaseWaitBound);
    stopPiecesSchedulers();
    m_desktopNotifications.reset();
    // With null for signal, receiver and method, Qt removes every connection from the game play's
    // signals. Storing and clearing the games afterwards therefore calls no slot through them.
    disconnect(m_gamePlay.get(), nullptr, nullptr, nullptr);
    // Stopped early, so that no new product check begins while the core is being asked to finish.
    if (auto timer = std::static_pointer_cast<tolvan::scheduling::MillisecondsTimer>(m_periodicProductCheckTimer)) {
        timer->stop();
    }
    // The running games' play time so far is kept as sessions ending now, uploaded at a later sync;
    // the core's sub-systems still run.
    {
        // The block limits the life of the step object: it covers the storing of the sessions and
        // ends before the cloud timer is stopped and the core is asked.
        const tolvan::service_library::StopStep store("the running games' sessions stored",
                                                      tolvan::service_library::StopWait::OtherProgram,
                                                      tolvan::sql_fundamentals::stopDatabaseWaitBound);
        storePendingGameSessionsLocally();
    }
    stopPeriodicCloudStorageSyncTimer();
    if (m_core) {
        m_core->requestShutdown();
    }
}

// The second step of the stop, reached from within the core's own serviceCalls. It takes down what
// is left around the core and then gives the core away. The step object declared first lives until
// the function returns and so spans all of it.
void ClientCoreProxy::onShutdownPreparationComplete()
{
    Logger::Info("Performing shutdown (onShutdownPreparationComplete())");
    // The core's executors wait for their operations within their stop's bound, then end the
    // process at once.
    const tolvan::service_library::StopStep ending("the core's threads end",
                                                   tolvan::service_library::StopWait::OwnThreads,
                                                   tolvan::scheduling::OperationExecutor::shutdownTimeOut);
    stopPeriodicGameTimeSyncTask();
    m_actionThreadsDispatcher->shutdown();
    m_webCacheDownloader.reset();
    m_chatBackend.reset();
    m_gamePlay->clearTrackedGames();
    m_gamePlay->clearCloudSyncJobs();
    m_gamesRequestScheduler.reset();
    m_commService.stop(false);
    // The timer's callback holds the core's address: it stops before the core goes.
    if (auto timer = std::static_pointer_cast<tolvan::scheduling::MillisecondsTimer>(m_periodicProductCheckTimer)) {
        timer->stop();
    }
    stopPiecesSchedulers();
    if (m_core) {
        // release() empties m_core before the call, so the proxy no longer owns the core and will
        // not delete it a second time; the core deletes itself. serviceCalls and the event
        // handlers then find no core and skip it.
        m_core.release()->shutdownAndDeleteSelf();
    }
    // Comes last: a receiver that asks the proxy finds the core already given away.
    publishAction<tolvan::communication::CoreShutdownCompleteAction>();
}

// The tokens are not needed, as the current user is read from the monitor. An early sign-in loses
// no refresh, because runInitializationSequence asks for the same pieces and the same library
// synchronisation itself.
void ClientCoreProxy::onAuthSuccess(const tolvan::http::AuthenticationTokens& /*tokens*/)
{
    if (!m_coreInitializedFlag.load() || !m_core) {
        Logger::Debug("Sign-in success before the core is initialised; nothing to refresh.");
        return;
    }
    Logger::Info("Sign-in success: refreshing the user's game-play pieces and checking the products.");
    m_core->scheduleRefreshGamePlayBulkPieces(signedInUserId());
    m_core->synchroniseLibraryReleases();
    // As its name and use suggest, the request may be turned down while the core is busy; it adds
    // to the periodic timer and does not restart it.
    m_core->schedulePeriodicProductCheckIfNotBusy();
    if (m_externalPlatformsController) {
        m_externalPlatformsController->reauthenticateOfflinePlugins();
    }
}

// The periodic sync of game time is stopped before the loss is published, so receivers are told
// when that task has already been asked to end.
void ClientCoreProxy::onAuthLost()
{
    stopPeriodicGameTimeSyncTask();
    publishAuthLost();
    publishAuthLostEvent();
}

void ClientCoreProxy::onAccessTokenRefreshedNotification(const tolvan::http::AuthenticationTokens& tokens)
{
    publishAction<tolvan::backend_apis::AccessTokenRefreshedAction>(tokens);
}

// Stored before the test for the core: a status that comes too early is kept and handed to the
// core's constructor by startClientCore. An existing core is told at once.
void ClientCoreProxy::onApiStatusChanged(const tolvan::connectivity::ApiStatus& status)
{
    m_apiStatus.store(status);
    if (m_core) {
        m_core->handleApiStatusResult(status);
    }
}

// Does nothing on purpose of the state: the downloader is switched by
// InternetConnectivityChangedAction in the visitor below.
void ClientCoreProxy::onInternetConnectionStateChanged(const bool& /*connected*/) {}

// The action calls back the visit overload that matches its own type, so support for a further
// action means adding an overload, not a branch here.
void ClientCoreProxy::handleAction(const tolvan::communication::Action& action)
{
    action.execute(*this);
}

// Applies a new online state in three places: the core's anonymous mode, both problem reporters
// and the communication service. Without a core the whole change is skipped, the reporters
// included.
void ClientCoreProxy::visit(const tolvan::communication::QovOnlineStateChangedAction& action)
{
    const auto state = action.newState();
    if (!m_core) {
        Logger::Debug("ClientCore does not exist. Skipping 'QovOnlineStateChangedAction' action with state {}.", state);
        return;
    }
    const bool anonymous = state == tolvan::authentication::OnlineState::Anonymous;
    m_core->setAnonymousMode(anonymous);
    // Going online never overrides the user's own choice to send no problem reports.
    const bool reportsAllowed = !anonymous && !tolvan::preferences::Preferences::Instance().problemReportsDisallowed();
    tolvan::problem_reporter::legacy::ProblemReporter::Instance().setEnabled(reportsAllowed);
    tolvan::problem_reports::ProblemReportSender::instance().setEnabled(reportsAllowed);
    // The rule combines the wish to keep the service alive with the new state. None returns before
    // the log line, so a change that asks nothing of the service leaves no message about it.
    const auto step = core_rules::commServiceStepFor(keepCommServiceAlive(), state);
    if (step == core_rules::CommServiceStep::None) {
        return;
    }
    Logger::Info("{}", core_rules::commServiceStepMessage(step));
    if (step == core_rules::CommServiceStep::Start) {
        startCommService();
    } else {
        m_commService.stop(true);
    }
}

void ClientCoreProxy::visit(const tolvan::communication::InternetConnectivityChangedAction& action)
{
    // Empty before the initialisation and after the shutdown; the change is then dropped, and a
    // downloader made later takes its first state from the initialisation data.
    if (m_webCacheDownloader) {
        m_webCacheDownloader->setDownloadsEnabled(action.isConnected());
    }
}

void ClientCoreProxy::visit(const tolvan::external_platforms::ShowLoginStepAction& action)
{
    try {
        // The parameters are parsed completely before the signal is raised, so malformed ones open
        // no window and end as a log line. The conditional below turns the parsed error pattern
        // into the project's own Optional, empty when the step has none.
        const auto window = parseLoginStepWindow(action.params());
        emit openPluginAuthWindow(
            action.platform(), window.title, window.width, window.height, window.startUri, window.endUriRegex,
            window.errorUriRegex ? tolvan::fundamentals::Optional<std::string>(*window.errorUriRegex)
                                 : tolvan::fundamentals::Optional<std::string>(),
            action.cookies(), action.js(), action.shouldAddQovHeaders());
    } catch (const std::exception& error) {
        Logger::Error("{}", loginStepErrorLine(error.what()));
    }
}

// Raised whether or not a login window is open for the platform; the proxy does not keep track of
// that, so the receiver has to accept a platform without a window.
void ClientCoreProxy::visit(const tolvan::external_platforms::PlatformStoppedAction& action)
{
    emit closePluginAuthWindow(action.platform());
}

void ClientCoreProxy::sleep()
{
    Logger::Info("Sleep occurred.");
    publishSleep();
}

// The length of the sleep is not used: a short and a long sleep are announced alike.
void ClientCoreProxy::wake(std::chrono::seconds /*sleepTime*/)
{
    Logger::Info("Wake occurred.");
    publishWake();
}

// Called through the Poco delegate registered in the constructor. The parameter is a non-const
// reference because the delegate's signature requires it; the data is only read here.
void ClientCoreProxy::userDataChanged(tolvan::website_data::UserData& data)
{
    Logger::Debug("User data changed with userId {}.", data.userId);
    if (m_webCacheDownloader) {
        m_webCacheDownloader->requestUserDataResources(data);
    }
}

// Has no window of its own to raise, so it turns the call into a signal and passes makeTopMost
// through unchanged.
void ClientCoreProxy::bringMainWindowToFront(bool makeTopMost)
{
    emit bringMainWindowToFrontRequested(makeTopMost);
}

}  // namespace TolvanClient
