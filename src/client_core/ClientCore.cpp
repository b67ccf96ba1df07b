/*
 * Builds, wires, drives and takes down the parts of the running client. The constructor makes the
 * parts, connects their events and then pushes one initialisation task that upgrades the database
 * and loads the installed products. From then on serviceCalls() has to be called again and again:
 * it hands over the results of background work and dispatches notifications. The destructor first
 * stops whatever could still call back into the core and then lets the members go. Many parts hold
 * references to the request sender, the generic runner or the subsystem controller, so these have
 * to outlive their use.
 */
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProductOperations.h"

#include "client_core/ClientCoreGames.h"
#include "client_core/ClientCoreProviders.h"

#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/EventReporter.h"
#include "backend_apis/LoginStateHandler.h"
#include "client_application/BandwidthLimitScheduler.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/CoreRules.h"
#include "client_core/ProductChecker.h"
#include "client_core/SettingsChangedReceiver.h"
#include "client_core/internals/CorePause.h"
#include "client_core/internals/CoreStatusReports.h"
#include "client_core/jobs/JobQueue.h"
#include "client_core/tasks/FixDirectoryPrivilegesTask.h"
#include "client_core/tasks/InitializationMultiTask.h"
#include "client_core/tasks/InstallationDataProvider.h"
#include "client_core/tasks/LoadProductsTask.h"
#include "client_core/tasks/PruneETagsDbTask.h"
#include "client_core/tasks/UpgradeDatabaseTask.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "communication/Action.h"
#include "communication/Actions.h"
#include "content_system/BuildPreviewer.h"
#include "content_system/QovDiskSizeImportScheduler.h"
#include "controls/InstallationScreenHandler.h"
#include "crashpad/TolvanErrorHandler.h"
#include "external_platforms/UserManager.h"
#include "fundamentals/PauseReason.h"
#include "fundamentals/PauseState.h"
#include "fundamentals/SingleGameMode.h"
#include "game_tracking/GameTimeDataManager.h"
#include "http/HttpManager.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/Preferences.h"
#include "product_storage/TolvanDb.h"
#include "remote_config/ClientRemoteConfigScheduler.h"
#include "scheduling/Timer.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "statistics/StatisticsComposer.h"
#include "ui/JumpListCacheController.h"
#include "user_library/AchievementsSynchronizer.h"
#include "user_library/ActivityRequestScheduler.h"
#include "user_library/AllCachedItemsProviders.h"
#include "user_library/AutomaticDlcInstallationController.h"
#include "user_library/GameDataObserver.h"
#include "user_library/GameLibrarySettingsSynchronizer.h"
#include "user_library/GamePieceCacheManager.h"
#include "user_library/GameSettingsController.h"
#include "user_library/LibraryReleaseSynchronizer.h"
#include "user_library/RecentClientLanguagesPruning.h"
#include "user_library/ReleaseKeyTranslator.h"
#include "user_library/TolvanLibrary.h"
#include "website_data/UserDataMonitor.h"

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>

#include <utility>

namespace TolvanClient {

using tolvan::service_library::Logger;

namespace {

// 45 minutes, used when the configuration names no delay of its own.
constexpr std::chrono::seconds defaultRecentLanguagesPruningDelay{2700};

}  // namespace

// The order of the steps matters. Parts come first, then listeners and signals, then the task that
// starts the work, so that no event meets a missing handler. The references passed in are kept or
// handed on to parts, so their objects have to outlive the core. The parameter named parts is
// moved from at once; the body must read m_parts.
ClientCore::ClientCore(ListenerBase& listener, tolvan::service_message_interchange::CommServiceInterface& commService,
                       const tolvan::fundamentals::Optional<tolvan::fundamentals::GameReleaseKey>& launcherRelease,
                       const tolvan::fundamentals::Optional<std::string>& launcherGameFolder,
                       tolvan::authentication::UserOnlineState& userOnlineState,
                       SettingsChangedReceiver& settingsReceiver,
                       const tolvan::scheduling::SleepController& sleepController,
                       tolvan::connectivity::ApiStatus apiStatus, tolvan::http::HttpManager& httpManager,
                       tolvan::fundamentals::PauseSignal& pauseSignal, CoreNotificationQueue& notificationQueue,
                       const tolvan::fundamentals::SingleGameMode& singleGameMode, ClientCoreParts parts)
    : m_parts(std::move(parts)), m_singleGameMode(singleGameMode), m_notificationQueue(notificationQueue),
      m_apiStatus(apiStatus), m_subSystemController(pauseSignal), m_httpManager(httpManager),
      m_requestSender(httpManager), m_genericRunner("Generic runner", 10),
      m_productDetailsFetcher("Product details fetcher", 1),
      m_gameViewInformationFetcher("Game view information fetcher", 1), m_cloudSyncRunner("Cloud sync runner", 1),
      m_userOnlineState(userOnlineState)
{
    auto& preferences = tolvan::preferences::Preferences::Instance();
    // The facade owns the synchronizer and runs on the shared generic runner.
    m_cloudSavesSynchronizer = std::make_unique<tolvan::cloud_storage::CloudSavesSynchronizerFacade>(
        std::make_unique<tolvan::cloud_storage::CloudSavesSynchronizer>(
            std::make_unique<tolvan::service_message_interchange::ClientServiceInterface>(), commService,
            m_userOnlineState),
        m_genericRunner, core_providers::cloudSavesProviders());
    // The scheduler decides which limit applies now, and the callback passes it to the HTTP
    // manager. It starts from the stored preferences; later changes arrive through
    // connectSettingsSignals().
    m_bandwidthLimitScheduler = std::make_unique<tolvan::client_application::BandwidthLimitScheduler>(
        [this](const tolvan::fundamentals::Optional<tolvan::http::BytesPerSecond>& limit) {
            m_httpManager.changeBandwidthLimit(limit);
        },
        sleepController, preferences.limitBandwidth(), preferences.scheduleBandwidthLimit(),
        preferences.bandwidthLimitValue(), preferences.bandwidthLimitScheduleStart(),
        preferences.bandwidthLimitScheduleStop());
    m_loginStateHandler = std::make_unique<tolvan::backend_apis::LoginStateHandler>();
    // The core passes itself twice, once for each role the checker needs. Members made further
    // down, such as the library, do not exist yet, so the checker may store these references but
    // must not call through them while it is being built.
    m_productChecker = std::make_unique<tolvan::client::core::ProductChecker>(
        *this, *this, m_notificationQueue, m_subSystemController, m_requestSender, m_singleGameMode);
    m_library = std::make_unique<tolvan::user_library::TolvanLibrary>(m_requestSender);
    m_gameDataObserver = std::make_unique<tolvan::user_library::GameDataObserver>(m_singleGameMode);
    m_achievementsSynchronizer = std::make_unique<tolvan::user_library::AchievementsSynchronizer>(
        m_genericRunner, m_requestSender, m_subSystemController);
    m_libraryReleaseSynchronizer =
        std::make_unique<tolvan::user_library::LibraryReleaseSynchronizer>(m_genericRunner, m_subSystemController);
    m_gameTimeDataManager =
        std::make_unique<tolvan::game_tracking::game_time::GameTimeDataManager>(m_requestSender, m_genericRunner);
    m_externalUserManager = std::make_unique<tolvan::external_platforms::UserManager>(m_requestSender, m_genericRunner);
    m_buildPreviewer = std::make_unique<tolvan::content_system::BuildPreviewer>(
        m_requestSender, m_genericRunner, preferences, m_steadyClock, std::chrono::minutes(5));
    m_activityRequestScheduler =
        std::make_unique<tolvan::user_library::ActivityRequestScheduler>(m_requestSender, m_genericRunner);
    m_statisticsComposer =
        tolvan::statistics::makeStatisticsComposer(m_singleGameMode, m_genericRunner, m_requestSender);
    // Stays null in single-game mode, so each use has to test the pointer, as serviceCalls() does.
    if (!m_singleGameMode.enabled) {
        m_gamePieceCacheManager = std::make_unique<tolvan::user_library::GamePieceCacheManager>(
            m_requestSender, m_genericRunner, sleepController);
    }
    m_gameLibrarySettingsSynchronizer =
        std::make_unique<tolvan::user_library::GameLibrarySettingsSynchronizer>(m_requestSender, m_genericRunner);
    m_jumpListCacheController =
        std::make_unique<tolvan::ui::JumpListCacheController>(m_genericRunner, &core_providers::userIdProvider);
    // A changed game setting can ask for an update; it goes the same way as other update requests,
    // through the core's own method.
    m_gameSettingsController = std::make_unique<tolvan::user_library::GameSettingsController>(
        m_genericRunner, [this](const tolvan::product_management::ProductBuildIdentification& identification) {
            addUpdateProductJob(identification, false);
        });
    m_remoteConfigScheduler =
        std::make_unique<tolvan::remote_config::ClientRemoteConfigScheduler>(m_genericRunner, m_requestSender);
    m_diskSizeImportScheduler = std::make_unique<tolvan::content_system::QovDiskSizeImportScheduler>(m_requestSender);
    m_automaticDlcInstallationController =
        std::make_unique<tolvan::user_library::AutomaticDlcInstallationController>(m_requestSender, m_singleGameMode);
    m_releaseKeyTranslator = std::make_unique<tolvan::user_library::ReleaseKeyTranslator>(m_requestSender);

    // Step 2 on: the wiring.
    m_notificationQueue.addListener(listener);
    // The controller keeps delegates that point to this object. The destructor removes both, so
    // additions here need a counterpart there.
    m_subSystemController.allSubSystemsShutDown += Poco::delegate(this, &ClientCore::handleAllSubsystemsShutdown);
    m_subSystemController.pauseStateChanged += Poco::delegate(this, &ClientCore::onPauseStateChange);
    if (m_parts.startFatalErrorHandler) {
        tolvan::crashpad::TolvanErrorHandler::start();
    }
    // The reporter is shared by the whole process but uses this core's sender, so the destructor
    // has to shut it down.
    tolvan::backend_apis::EventReporter::Instance().initialize(m_requestSender);

    m_installationDataProvider =
        std::make_unique<InstallationDataProvider>(m_requestSender, std::make_shared<InstallationDataStoragable>());
    // A direct connection runs the handler at once in the thread that emits the signal, so the
    // handler must not assume the core's thread.
    connect(m_installationDataProvider.get(), &InstallationDataProvider::installationDataFetched, this,
            &ClientCore::handleInstallationDataUpdate, Qt::DirectConnection);
    // The provider asks here for product data it lacks, and the fetch uses the language set at
    // that moment.
    connect(
        m_installationDataProvider.get(), &InstallationDataProvider::productDataRequired, this,
        [this](const tolvan::fundamentals::ProductId& productId) {
            fetchGameViewInformation(productId, tolvan::preferences::Preferences::Instance().language(), false, false,
                                     false);
        },
        Qt::DirectConnection);
    // The queued call is carried out by the event loop of the core's thread and does not happen
    // while that loop stands still.
    connect(
        m_automaticDlcInstallationController.get(),
        &tolvan::user_library::AutomaticDlcInstallationController::automaticDlcInstallationRequested, this,
        [this](const tolvan::product_management::ProductBuildIdentification& identification) {
            addUpdateProductJob(identification, false);
        },
        // Emitted on the controller's worker thread: the job is added on the core's own thread.
        Qt::QueuedConnection);

    // A clock handed in replaces the core's own one, which lets a caller control when the timers
    // fire. It is held by reference, so it must live as long as they do.
    const auto* timerClock = m_parts.timerClock ? m_parts.timerClock : &m_steadyClock;
    // The callback does no pruning itself but pushes a task, so the timer is not held up by
    // database work. The age is read anew on each firing, whereas interval and delay are fixed
    // here.
    m_eTagsPruningTimer = std::make_shared<tolvan::scheduling::SecondsTimer>(
        "ETags DB Pruning", tolvan::preferences::config_preferences::eTagsDbPruningInterval(),
        [this] {
            m_subSystemController.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(
                new PruneETagsDbTask(tolvan::preferences::config_preferences::eTagsDbPruningAge())));
        },
        tolvan::preferences::config_preferences::eTagsDbPruningDelay(), *timerClock);
    const auto languagesDelay = tolvan::preferences::config_preferences::recentClientLanguagesPruningDelay();
    // Fires a single time. The zero is its interval; the time to wait is the delay given after the
    // callback.
    m_recentLanguagesPruningTimer = std::make_shared<tolvan::scheduling::OneShotSecondsTimer>(
        "Recent Client Languages Pruning", std::chrono::seconds(0),
        [this] {
            m_subSystemController.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(
                new tolvan::user_library::PruneObsoleteRecentClientLanguagesTask()));
        },
        languagesDelay ? *languagesDelay : defaultRecentLanguagesPruningDelay, *timerClock);

    // Before the initialisation: the job queue it makes reports to the product operations.
    m_productOperations = makeProductOperations();
    m_games = makeGames();

    tolvan::fundamentals::ProductId launcherProduct;
    // The product id stays empty when no release was given or when its key does not translate to a
    // product id. The loading task then gets the empty id.
    if (launcherRelease) {
        if (const auto id = tolvan::fundamentals::tryToProductId(*launcherRelease)) {
            launcherProduct = *id;
        }
    }
    // An AutoPtr built from a raw pointer takes over the first reference, so these tasks need no
    // delete.
    Poco::AutoPtr<tolvan::task::LoadProductsTask> loadProducts(new tolvan::task::LoadProductsTask(
        launcherProduct, launcherGameFolder ? *launcherGameFolder : std::string(), m_requestSender));
    loadProducts->productsLoadedEvent += Poco::delegate(this, &ClientCore::handleProductsLoadedFromIndex);
    Poco::AutoPtr<tolvan::scheduling::ClientTask> upgrade;
    // A supplied factory replaces the real upgrade. The two database events are connected only for
    // the real task, so their handlers are not called for a substitute.
    if (m_parts.makeUpgradeDatabaseTask) {
        upgrade = m_parts.makeUpgradeDatabaseTask();
    } else {
        Poco::AutoPtr<UpgradeDatabaseTask> realUpgrade(new UpgradeDatabaseTask());
        realUpgrade->platformDatabasesEvent += Poco::delegate(this, &ClientCore::handlePlatformDbInitializationResult);
        realUpgrade->mainDatabaseSetAsideEvent += Poco::delegate(this, &ClientCore::handleMainDatabaseSetAside);
        // Both pointers share the task for a moment; when realUpgrade leaves the scope, upgrade
        // keeps it alive.
        upgrade = realUpgrade;
    }
    Poco::AutoPtr<InitializationMultiTask> initialization(new InitializationMultiTask());
    // The upgrade is added ahead of the loading, which reads what the upgrade has prepared.
    initialization->addSubTask(upgrade);
    initialization->addSubTask(loadProducts);
    initialization->initializedEvent += Poco::delegate(this, &ClientCore::handleCoreInitialized);
    // From here the work can begin, so the handlers above have to be connected before this line.
    m_subSystemController.pushUniqueTask(initialization);

    core_pause::applyStartingPause(m_subSystemController, apiStatus);
    // The launched release is passed on just in single-game mode; otherwise the providers get an
    // empty value, even if a release was given.
    tolvan::user_library::initializeAllCachedItemsProviders(
        m_requestSender, &core_providers::userIdProvider,
        m_singleGameMode.enabled ? launcherRelease
                                 : tolvan::fundamentals::Optional<tolvan::fundamentals::GameReleaseKey>());
    connectSettingsSignals(settingsReceiver);
    Logger::Debug("ClientCore started");
}

// Stops the sources of callbacks while the members they use still exist. The runners go early
// because their work uses the sender and the parts made in the constructor. Members are destroyed
// after this body, so a new part that runs work of its own should be stopped here.
ClientCore::~ClientCore()
{
    // Tells a running synchronisation to give up before the runners are shut down.
    if (m_library) {
        m_library->abortReleasesSynchronisation();
    }
    m_genericRunner.shutdown();
    m_productDetailsFetcher.shutdown();
    m_gameViewInformationFetcher.shutdown();
    m_cloudSyncRunner.shutdown();
    m_automaticDlcInstallationController->shutdown();
    m_jobQueue.stop();
    m_bandwidthLimitScheduler->stop();
    tolvan::backend_apis::EventReporter::Instance().shutdown();
    // Destroyed explicitly, while the sender and the objects its direct connections call are still
    // there.
    m_installationDataProvider.reset();
    // The timers' callbacks push to the controller: they stop before it goes.
    m_eTagsPruningTimer.reset();
    m_recentLanguagesPruningTimer.reset();
    // The delegates have to match those added in the constructor, or the controller would call
    // into a core that is being destroyed.
    m_subSystemController.allSubSystemsShutDown -= Poco::delegate(this, &ClientCore::handleAllSubsystemsShutdown);
    m_subSystemController.pauseStateChanged -= Poco::delegate(this, &ClientCore::onPauseStateChange);
    // The providers registered at start send through this core's sender, which goes with it: a
    // later core of the process registers its own.
    tolvan::backend_apis::CachedItemsProviders::Instance().removeAll();
}

// Works only for a core created with new. After the call the caller must not touch the core, and
// the log line has to come before the delete.
void ClientCore::shutdownAndDeleteSelf()
{
    Logger::Info("Destroying core");
    delete this;
}

// Carries later changes of the bandwidth settings to the scheduler, which read the starting values
// when it was built. The slots run in the thread that emits the change. Qt drops a connection when
// either side is destroyed, so the destructor need not undo them.
void ClientCore::connectSettingsSignals(SettingsChangedReceiver& settingsReceiver)
{
    using Scheduler = tolvan::client_application::BandwidthLimitScheduler;
    auto* scheduler = m_bandwidthLimitScheduler.get();
    connect(&settingsReceiver, &SettingsChangedReceiver::bandwidthLimitEnabledChanged, scheduler,
            &Scheduler::enabledChanged, Qt::DirectConnection);
    connect(&settingsReceiver, &SettingsChangedReceiver::bandwidthLimitValueChanged, scheduler,
            &Scheduler::limitValueChanged, Qt::DirectConnection);
    connect(&settingsReceiver, &SettingsChangedReceiver::scheduleLimitsChanged, scheduler,
            &Scheduler::scheduleEnabledChanged, Qt::DirectConnection);
    connect(&settingsReceiver, &SettingsChangedReceiver::bandwidthLimitScheduleStartChanged, scheduler,
            &Scheduler::scheduleStartChanged, Qt::DirectConnection);
    connect(&settingsReceiver, &SettingsChangedReceiver::bandwidthLimitScheduleStopChanged, scheduler,
            &Scheduler::scheduleStopChanged, Qt::DirectConnection);
}

tolvan::http::AuthenticatedRequestSender& ClientCore::httpRequestSender()
{
    return m_requestSender;
}

tolvan::scheduling::SubSystemController& ClientCore::subSystemController()
{
    return m_subSystemController;
}

// The reference is good only until the destructor resets the provider.
InstallationDataProvider& ClientCore::installationDataProvider()
{
    return *m_installationDataProvider;
}

tolvan::cloud_storage::CloudSavesSynchronizerFacade& ClientCore::cloudSavesSynchronizer()
{
    return *m_cloudSavesSynchronizer;
}

// The regular beat of the core, to be called from one thread. Work done on other threads becomes
// visible here, in a fixed order. A part that is not polled in this method keeps its results to
// itself.
void ClientCore::serviceCalls()
{
    // The runners deliver first, so the parts below can already use what has just arrived.
    for (auto* executor :
         {&m_genericRunner, &m_productDetailsFetcher, &m_gameViewInformationFetcher, &m_cloudSyncRunner}) {
        executor->runConsumers();
    }
    m_installationDataProvider->serviceCalls();
    m_gameDataObserver->serviceCalls();
    if (m_gamePieceCacheManager) {
        // Not once the shut-down was requested: the initialisation may end after it.
        if (m_gamePieceCacheStartPending.exchange(false) && !m_abortSignal) {
            // The exchange clears the flag as it reads it, so one request leads to one start. It
            // comes first in the condition: a request that meets a shut-down is used up and
            // dropped, not kept for later.
            m_gamePieceCacheManager->startOrUpdate();
        }
        m_gamePieceCacheManager->processData();
    }
    m_jumpListCacheController->processData();
    m_library->processData();
    m_diskSizeImportScheduler->processData();
    m_automaticDlcInstallationController->processData();
    // Comes before the dispatch, so that state changes published now can go out in the same round.
    m_productChecker->publishQueuedStateChanges();
    // Last: the proxy may delete this core while it dispatches the core's last notification.
    m_notificationQueue.dispatch();
}

}  // namespace TolvanClient
