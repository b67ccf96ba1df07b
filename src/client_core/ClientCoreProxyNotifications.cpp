/*
 * Turns results from the core into what the user, the library and the backend learn, and turns the
 * user's requests into calls on the core. A finished operation typically fans out to a desktop
 * notice, an overlay event, a refresh of the game's view and a published action. The connect
 * methods tie the signals of the helper objects to these handlers, mostly as direct connections,
 * so a handler finishes before the signal returns. The core is tested inside each handler that
 * uses it and not when the connection is made, so it may be absent while the connections stand.
 */
#include "client_core/ClientCoreProxy.h"

#include "backend_apis/EventReporter.h"
#include "client/app/QovActionReceiver.h"
#include "client_application/GameImportController.h"
#include "client_application/ProductEventProvider.h"
#include "client_core/ClientCore.h"
#include "client_core/CoreRules.h"
#include "client_core/ProductNotices.h"
#include "client_core/SettingsChangedReceiver.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "communication/Actions.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "frontend_communication/OverlaysMessenger.h"
#include "fundamentals/ProductId.h"
#include "game_tracking/GamePlay.h"
#include "http/DownloadSpeedChangedAction.h"
#include "message_queues/GameDataChangedPush.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/JobActions.h"
#include "scheduling/JobStateMonitor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/ProductFamily.h"
#include "ui/ClientNotificationsFactory.h"
#include "ui/ProductPresentationData.h"
#include "user_library/ProductOperationResultStorage.h"
#include "user_library/ProductOperationType.h"
#include "website_data/UserDataMonitor.h"
#include "website_data/WebCacheDownloader.h"
#include "website_data/WebCacheResource.h"
#include "website_data_legacy/ProductDetails.h"

#include <fmt/ostream.h>

#include <Poco/Delegate.h>

// What the user is shown of installs, updates, uninstalls and rollbacks: actions for the library
// and the pages, desktop notices, the in-game overlay's game event and the backend's install
// events; and the downloads list's requests.
namespace TolvanClient {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;
using tolvan::product_modification::ProductOperationState;
using tolvan::service_library::Logger;

namespace {

// Read afresh for every event, so an event is booked to the user known at that moment, even if the
// operation began under another.
unsigned long long notifiedUserId()
{
    return tolvan::website_data::UserDataMonitor::Instance().userId();
}

// The keys follow the order of the set and contain no duplicates; an empty set gives an empty
// list. Callers append the game's own key themselves.
std::vector<GameReleaseKey> releaseKeysOf(const std::set<ProductId>& productIds)
{
    std::vector<GameReleaseKey> keys;
    for (const auto& id : productIds) {
        keys.emplace_back(id);
    }
    return keys;
}

// Opens a session of its own for one lookup and closes it before returning, so callers can go on
// to publish or notify without holding the database.
std::string storedGameName(const ProductId& productId, const std::string& sessionName)
{
    tolvan::product_storage::tolvan_db::TolvanDb database(sessionName);
    auto name = tolvan::sql_fundamentals::lookUpGameName(productId, database.session());
    database.release();
    return name;
}

}  // namespace

// The returned value tells whether a notice was shown, and onProductInstallFailed depends on it to
// start its quiet period. Without a notification service the answer is false.
bool ClientCoreProxy::showGameNotification(const std::string& fallbackTitle, const ProductId& productId,
                                           const OptionalDetails& details, ProductOperationState state, bool success)
{
    if (!m_desktopNotifications) {
        return false;
    }
    const auto key = GameReleaseKey(productId);
    // The callback can run long after this method, so it holds a copy of the key. A click on the
    // notice opens the game's Activity tab.
    return m_desktopNotifications->showGameNotification(
        product_notices::titleAndImage(fallbackTitle, details), productId, state, success, m_gamePlay->isTrackingGame(),
        [this, key] { handleShowGameViewRequest(key, tolvan::frontend_communication::GameViewTabId::Activity); });
}

// The overlay exists only inside a running game, so nothing is sent unless a game is tracked. The
// title and image are chosen by the same helper as for the desktop notice, so the two agree.
void ClientCoreProxy::sendGameEventToOverlay(const std::string& fallbackTitle, const ProductId& productId,
                                             const OptionalDetails& details, ProductOperationState state, bool success)
{
    if (!m_gamePlay->isTrackingGame()) {
        return;
    }
    // Not every pair of state and success has an overlay event; an empty answer means that the
    // overlay stays silent.
    const auto eventType = product_notices::overlayEventType(state, success);
    if (!eventType) {
        return;
    }
    const auto message = product_notices::gameEventMessage(*eventType, productId,
                                                           product_notices::titleAndImage(fallbackTitle, details));
    Logger::Debug("Sending GameEvent message to overlay for {} (eventType: '{}').", productId.str(), *eventType);
    m_overlaysMessenger->passDataToOverlay(message);
}

// Announces a finished install or update. The steps go from reports and notices to the actions for
// the library, and the installed event with the path comes last, after DLCs that are gone have
// been announced.
void ClientCoreProxy::onProductInstallSuccess(const ProductId& productId, const std::set<ProductId>& installedDlcs,
                                              const OptionalDetails& details, ProductOperationState state,
                                              unsigned long long /*number*/)
{
    const auto key = GameReleaseKey(productId);
    // The install report and the metrics are sent only when the state does not count as a
    // modification. A product that is being modified still gets the notices and actions below.
    if (!tolvan::product_modification::isBeingModified(state)) {
        if (tolvan::backend_apis::shouldReportEventsForProduct(productId)) {
            tolvan::backend_apis::EventReporter::Instance().productInstallFinished(productId, notifiedUserId());
        }
        publishAction(std::make_unique<tolvan::communication::GameInstalledMetricsAction>(
            key, true, tolvan::fundamentals::Optional<std::string>()));
    }
    const auto installed = tolvan::product_management::InstalledProducts::Instance().tryProduct(productId);
    const auto name = storedGameName(productId, "ClientCoreProxy::onProductInstallSuccess");
    showGameNotification(name, productId, details, state, true);
    sendGameEventToOverlay(name, productId, details, state, true);
    fetchGameViewInformation(productId, false);
    // The game's own key goes to the end of the list: product 10 with DLCs 11 and 12 gives 11, 12,
    // 10.
    auto installedKeys = releaseKeysOf(installedDlcs);
    installedKeys.push_back(key);
    publishAction(std::make_unique<tolvan::communication::NotifyGameInstalledAction>(key, installedKeys));

    std::vector<GameReleaseKey> uninstalledDlcs;
    {
        tolvan::product_storage::tolvan_db::TolvanDb database("ClientCoreProxy::onProductInstallSuccess");
        // The family starts with the product and an empty set of members, and the read fills in
        // the rest. It is needed because the core names only the DLCs that are installed, not
        // those that are gone.
        tolvan::sql_fundamentals::ProductFamily family{tolvan::sql_fundamentals::Product(productId),
                                                       std::set<ProductId>{}};
        database.session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> family;
        // The read does not throw on a missing family, so the session is asked for its error. It
        // is reset before its release, and the empty list then means that no DLC is announced as
        // removed.
        if (tolvan::sql_fundamentals::isFailure(database.session().errorType())) {
            database.session().reset();
            Logger::Warning("Product family for '{}' not found. Assuming no DLCs were uninstalled.", productId.str());
        } else {
            for (const auto& member : family.family()) {
                // The product itself is left out, since it has just been installed. With a family
                // of 10, 11 and 12 and only DLC 11 installed, 12 alone is reported as uninstalled.
                if (member.id() != productId && !installedDlcs.contains(member.id())) {
                    uninstalledDlcs.emplace_back(member.id());
                }
            }
        }
        database.release();
    }
    if (!uninstalledDlcs.empty()) {
        publishAction(std::make_unique<tolvan::communication::NotifyGameUninstalledAction>(key, uninstalledDlcs));
    }
    // The path is empty when no installed record was found; the event is raised all the same, so
    // receivers have to expect that.
    const std::string path = installed ? installed->installPath() : std::string();
    gameInstalledEvent.notify(this, path);
}

// Reports a failed install to the backend, the metrics, the desktop and the overlay. Only the
// desktop notice is limited in frequency; the other reports go out on every failure.
void ClientCoreProxy::onProductInstallFailed(const ProductId& productId, const OptionalDetails& details,
                                             const tolvan::product_management::ProductOperationResultWithParam& result,
                                             ProductOperationState state)
{
    const auto key = GameReleaseKey(productId);
    if (tolvan::backend_apis::shouldReportEventsForProduct(productId)) {
        tolvan::backend_apis::EventReporter::Instance().productInstallFailed(productId, notifiedUserId());
    }
    // The result is turned into text by its stream operator, and that text is the reason given in
    // the metrics. A success passes an empty optional in its place.
    publishAction(std::make_unique<tolvan::communication::GameInstalledMetricsAction>(
        key, false, tolvan::fundamentals::Optional<std::string>(fmt::format("{}", fmt::streamed(result.result)))));
    std::string title;
    // The fetched title comes first. An empty title counts as missing, and only then is the
    // database opened for the stored name.
    if (details && details->title && !details->title->empty()) {
        title = *details->title;
    } else {
        title = storedGameName(productId, "ClientCoreProxy::onProductInstallFailed");
    }
    // One failure notice per product and long interval: a game that fails again and again is not
    // announced on every try.
    tolvan::client_application::ProductEventProvider events(productId);
    using tolvan::client_application::ProductEvent;
    // The order matters: the flag is tested before the notice is shown, and it is set only after
    // one really appeared. A notice that could not be shown leaves the next failure free to be
    // announced.
    if (!events.isEventSet(ProductEvent::RecentlyDisplayedFailureNotification) && m_desktopNotifications &&
        showGameNotification(title, productId, details, state, false)) {
        using Configuration = tolvan::preferences::ConfigurationProvider;
        // The flag expires by itself. If the interval were 60 minutes, a second failure after 20
        // minutes would bring no desktop notice, while one after 70 minutes would.
        const auto minutes = Configuration::instance().longInterval(Configuration::TimeIntervalResolution::Minutes);
        events.setEvent(ProductEvent::RecentlyDisplayedFailureNotification, std::chrono::minutes(minutes));
    }
    sendGameEventToOverlay(title, productId, details, state, false);
    fetchGameViewInformation(productId, true);
}

// An abort is reported to the backend alone: no notice, overlay event or action follows.
void ClientCoreProxy::onProductInstallAborted(const ProductId& productId, ProductOperationState /*state*/)
{
    if (tolvan::backend_apis::shouldReportEventsForProduct(productId)) {
        tolvan::backend_apis::EventReporter::Instance().productInstallAborted(productId, notifiedUserId());
    }
}

void ClientCoreProxy::onPrepareProductInstallationSuccess(
    const std::shared_ptr<tolvan::ui::ProductPresentationData>& data)
{
    // A null pointer is accepted and means that there is no game view to refresh.
    if (data) {
        fetchGameViewInformation(data->productId(), false);
    }
}

// Handles a failure before the install proper begins. Notice and event use the state Installing,
// so the user sees it as a failed installation.
void ClientCoreProxy::onPrepareProductInstallationFailed(const ProductId& productId, const OptionalDetails& details,
                                                         const std::string& gameTitle,
                                                         tolvan::product_management::ProductOperationResult result)
{
    tolvan::user_library::ProductOperationResultStorage::Instance().addResult(
        GameReleaseKey(productId), tolvan::user_library::ProductOperationType::Install, result);
    // The result has been stored by now, so a cancellation is on record, but users are not told of
    // something they asked for themselves.
    if (result == tolvan::product_management::ProductOperationResult::AbortOnUserRequest) {
        return;
    }
    showGameNotification(gameTitle, productId, details, ProductOperationState::Installing, false);
    sendGameEventToOverlay(gameTitle, productId, details, ProductOperationState::Installing, false);
}

// A failed uninstall is only logged, and the pages keep showing the game as installed. After a
// success the game and its DLCs are announced together, and then a push reports the change in the
// available operations.
void ClientCoreProxy::onProductUninstallFinished(const ProductId& productId, const std::set<ProductId>& dlcs,
                                                 const std::string& gameTitle, bool success)
{
    if (!success) {
        Logger::Error("Uninstallation failed for productid '{}': title: '{}'.", productId.str(), gameTitle);
        return;
    }
    fetchGameViewInformation(productId, true);
    const GameReleaseKey key(tolvan::fundamentals::known_platform::Qov, productId.str());
    // The DLCs come first and the game last, as in the list for an install. With no DLCs the list
    // holds the game alone.
    auto keys = releaseKeysOf(dlcs);
    keys.push_back(key);
    publishAction(std::make_unique<tolvan::communication::NotifyGameUninstalledAction>(key, keys));
    tolvan::communication::message_queues::pushAvailableOperationsGameDataChangedForGrk(key);
}

// An imported game is announced like an installed one, with the view refreshed, the action
// published and the event raised, but without a desktop notice or an install report.
void ClientCoreProxy::onOfflineGameAdded(const ProductId& productId, const std::string& installationPath,
                                         const std::set<ProductId>& dlcs)
{
    fetchGameViewInformation(productId, false);
    const GameReleaseKey key(tolvan::fundamentals::known_platform::Qov, productId.str());
    auto keys = releaseKeysOf(dlcs);
    keys.push_back(key);
    publishAction(std::make_unique<tolvan::communication::NotifyGameInstalledAction>(key, keys));
    std::string path = installationPath;
    gameInstalledEvent.notify(this, path);
}

void ClientCoreProxy::onOfflineSingleGameAddingStarted(const ProductId& /*productId*/) {}

// The desktop notice needs the title and image, so the details are requested first. The state and
// the success flag go along with the request, for the notice to be made from later.
void ClientCoreProxy::onOfflineSingleGameAdded(const ProductId& productId, const std::string& gameTitle)
{
    if (m_core) {
        m_core->fetchProductDetailsForProductOperationNotification(ProductOperationState::OfflineGameProcessing,
                                                                   productId, gameTitle, true);
    }
}

void ClientCoreProxy::onOfflineSingleGameFailed(const ProductId& productId, const std::string& gameTitle)
{
    // The notice depends on the core, but the withdrawal below does not, so it happens in either
    // case.
    if (m_core) {
        m_core->fetchProductDetailsForProductOperationNotification(ProductOperationState::OfflineGameProcessing,
                                                                   productId, gameTitle, false);
    }
    // The game is withdrawn from the pages as if it had been uninstalled.
    onProductUninstallFinished(productId, {}, gameTitle, true);
}

// The removed game is the only key in the list. Unlike a normal uninstall, no DLCs are named and
// the game view is not fetched again.
void ClientCoreProxy::onGameRemovedDueToRollback(const ProductId& productId, const std::string& /*gameTitle*/)
{
    const GameReleaseKey key(tolvan::fundamentals::known_platform::Qov, productId.str());
    publishAction(
        std::make_unique<tolvan::communication::NotifyGameUninstalledAction>(key, std::vector<GameReleaseKey>{key}));
    tolvan::communication::message_queues::pushAvailableOperationsGameDataChangedForGrk(key);
}

void ClientCoreProxy::onRollbackCompleteGamePreserved(const ProductId& productId)
{
    onProductStateChanged(productId);
}

void ClientCoreProxy::onProductStateChanged(const ProductId& /*productId*/) {}

void ClientCoreProxy::onSyncPhaseChange(
    const std::pair<ProductId, tolvan::scheduling::ProductOperationPhase>& /*phase*/)
{
}

// Details requested for a notice end here. Only the desktop is served, not the overlay, and it
// does not matter to the caller whether a notice was shown.
void ClientCoreProxy::onProductDetailsFetchedForProductOperationNotification(ProductOperationState state,
                                                                             const ProductId& productId,
                                                                             const std::string& gameTitle,
                                                                             const OptionalDetails& details,
                                                                             bool success)
{
    showGameNotification(gameTitle, productId, details, state, success);
}

// Passes the new job list on in a fixed order: first the list for the pages, then the pause
// reasons that no longer hold, and last the busy signal.
void ClientCoreProxy::onJobQueueStateChanged(
    const std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>>& jobs)
{
    tolvan::scheduling::JobPresentationList list(jobs.begin(), jobs.end());
    publishAction(std::make_unique<tolvan::scheduling::JobQueueStateChanged>(list));
    std::vector<tolvan::scheduling::JobState> states;
    for (const auto& job : jobs) {
        states.push_back(job->state);
    }
    // The outcome is worked out from the states alone, before the core is touched. The busy value
    // below therefore describes the list received here, even if lifting a pause changes the queue.
    const auto outcome = product_notices::jobListOutcome(states);
    if (m_core) {
        for (const auto reason : outcome.unpause) {
            m_core->handleUnpauseRequest(reason);
        }
    }
    emit jobQueueBusyStateChanged(outcome.busy);
}

void ClientCoreProxy::onDownloadSpeedUpdate(const tolvan::http::BytesPerSecond& speed, bool bandwidthLimitActive)
{
    publishAction(std::make_unique<tolvan::http::DownloadSpeedChangedAction>(speed, bandwidthLimitActive));
}

// The state is kept before the action is published, so a receiver that asks the proxy while
// handling the action finds the new value.
void ClientCoreProxy::onPauseStateChanged(const tolvan::fundamentals::PauseState& state)
{
    m_pauseState = state;
    publishAction(std::make_unique<tolvan::scheduling::JobPauseStateChangedAction>(state));
}

void ClientCoreProxy::onExtraDownloadResult(const std::string& gameName, const std::string& extraName,
                                            tolvan::product_management::ProductOperationResult result)
{
    // The factory may return nothing for a result that needs no message, and then nothing is
    // published.
    if (auto notification =
            tolvan::ui::ClientNotificationsFactory::CreateExtraNotification(gameName, extraName, result)) {
        publishUiNotification(std::move(notification));
    }
}

void ClientCoreProxy::onResourceForGameDownloaded(const GameReleaseKey& key,
                                                  tolvan::website_data::WebCacheDownloaderRequestStatus status)
{
    using Status = tolvan::website_data::WebCacheDownloaderRequestStatus;
    // Only a download that brought something is pushed to the library; with any other status the
    // game's data is taken as unchanged.
    if (status == Status::Supplemented || status == Status::Downloaded) {
        tolvan::communication::message_queues::pushWebCacheDownloadedForGrk(key);
    }
}

// The monitor loads the data before it is published, so receivers that read the monitor see the
// new values. The status is not looked at, which means this runs for each one.
void ClientCoreProxy::onResourceUserDataDownloaded(const tolvan::website_data::UserData& userData,
                                                   tolvan::website_data::WebCacheDownloaderRequestStatus /*status*/)
{
    tolvan::website_data::UserDataMonitor::Instance().loadUserData(userData.userId);
    publishResourceUserDataDownloaded(userData);
}

// The pause is filed under the user's own reason, which keeps it apart from a pause caused by a
// launched game; resuming has to lift the same reason.
void ClientCoreProxy::handleDownloadsListPauseAll()
{
    if (m_core) {
        m_core->handlePauseRequest(tolvan::fundamentals::PauseReason::RequestedByUser);
    }
}

void ClientCoreProxy::handleDownloadsListResumeAll()
{
    if (!m_core) {
        return;
    }
    m_core->handleUnpauseRequest(tolvan::fundamentals::PauseReason::RequestedByUser);
    // Resuming everything lets the downloads run beside a game, too.
    if (!m_gamePlay->trackedGames().empty()) {
        // The two reasons are lifted separately. If the user paused while a game is running,
        // removing the first alone would leave the downloads held by the second; with no tracked
        // game this call is skipped.
        m_core->handleUnpauseRequest(tolvan::fundamentals::PauseReason::GameLaunched);
    }
}

void ClientCoreProxy::handleDownloadsListClear()
{
    if (m_core) {
        m_core->clearDownloadsList();
    }
}

void ClientCoreProxy::handleJobRemovalRequested(const unsigned& jobId)
{
    if (m_core) {
        m_core->handleJobRemovalRequested(jobId);
    }
}

void ClientCoreProxy::handleJobReordering(const std::vector<unsigned int>& jobIds)
{
    if (m_core) {
        m_core->handleJobReordering(jobIds);
    }
}

void ClientCoreProxy::handleJobItemOpened(const std::string& path)
{
    std::string copy = path;
    goToPathLocationRequestedEvent.notify(this, copy);
}

void ClientCoreProxy::handleUpdateNotifications(std::uint32_t notificationCount)
{
    Logger::Debug("Triggering update notification (notifications count: {})", notificationCount);
    emit updateNotifications(notificationCount);
}

// A key that gives no product id is ignored, because the core retries by product id.
void ClientCoreProxy::handleRetryRequest(const GameReleaseKey& key)
{
    const auto productId = tolvan::fundamentals::tryToProductId(key);
    if (m_core && productId) {
        m_core->retryProductSync(*productId);
    }
}

// Aborting means removing the job from the queue, by the same route as a removal in the downloads
// list. If the game has no active job, nothing happens.
void ClientCoreProxy::handleAbortCurrentTask(const GameReleaseKey& key)
{
    const auto productId = tolvan::fundamentals::tryToProductId(key);
    if (!productId) {
        return;
    }
    if (const auto job = tolvan::scheduling::JobStateMonitor::Instance().activeProductJobIdForGame(*productId)) {
        handleJobRemovalRequested(job->jobId);
    }
}

// Builds the notification service from the current preferences and wires it to later changes. It
// can be called again to replace the service, but m_gamePlay must exist, because it is
// dereferenced here.
void ClientCoreProxy::enableDesktopNotifications()
{
    const auto& preferences = tolvan::preferences::Preferences::Instance();
    using Location = tolvan::preferences::Preferences::NotificationLocation;
    using tolvan::desktop_notifications::DesktopNotifications;
    // The previous service goes first: one notification window at a time.
    m_desktopNotifications.reset();
    // Keeps the low eight bits, so that the value fits an unsigned char; values from 0 to 255 pass
    // unchanged.
    const auto volume = static_cast<unsigned char>(preferences.notifSoundVolume() & 0xFFU);
    // The preferences are read only once, here; later changes arrive through the connections
    // below. A backend factory in m_parts takes precedence over the platform's own backend.
    m_desktopNotifications = std::make_unique<DesktopNotifications>(
        preferences.desktopNotificationsPosition(), preferences.language(), volume,
        preferences.notifDownloadStatus(Location::Desktop), preferences.notifSoundDownloadStatus(Location::Desktop),
        *m_gamePlay,
        m_parts.desktopNotificationsBackend ? m_parts.desktopNotificationsBackend()
                                            : DesktopNotifications::backendForPlatform(),
        tolvan::desktop_notifications::desktopDoNotDisturb);
    auto* notifications = m_desktopNotifications.get();
    auto* receiver = m_settingsChangedReceiver.get();
    // The new service is the receiver of these four connections. Qt drops them when it is
    // destroyed, so replacing the service leaves no second set behind.
    connect(receiver, &SettingsChangedReceiver::desktopNotificationsPositionChanged, notifications,
            &tolvan::desktop_notifications::DesktopNotifications::changeLocation);
    connect(receiver, &SettingsChangedReceiver::notificationsVolumeChanged, notifications,
            &tolvan::desktop_notifications::DesktopNotifications::changeVolume);
    connect(receiver, &SettingsChangedReceiver::notifDownloadStatusChanged, notifications,
            &tolvan::desktop_notifications::DesktopNotifications::changeDownloadStatusEnabled);
    connect(receiver, &SettingsChangedReceiver::notifSoundDownloadStatusChanged, notifications,
            &tolvan::desktop_notifications::DesktopNotifications::changeSoundDownloadStatusEnabled);
}

// Meant to be called once the helper objects exist, since they are used as senders right away. A
// second call would connect every handler again, and each signal would then be handled twice.
void ClientCoreProxy::connectOperationRequests()
{
    using tolvan::frontend_communication::OverlaysMessenger;
    connect(
        m_overlaysMessenger.get(), &OverlaysMessenger::fetchProductDetailsForOverlayInit, this,
        [this](const ProductId& productId) {
            if (m_core) {
                m_core->fetchProductDetailsForOverlayInit(productId);
            }
        },
        Qt::DirectConnection);
    // The overlay's request id goes with the call to the core, and the answer comes back through
    // onProductDetailsFetchedForOverlay. Without a core the request is dropped.
    connect(
        m_overlaysMessenger.get(), &OverlaysMessenger::fetchProductDetailsForFrontend, this,
        [this](const std::set<ProductId>& productIds, bool allowLimitedDetails, unsigned int requestId) {
            if (m_core) {
                m_core->fetchProductDetailsForFrontendRequest(productIds,
                                                              tolvan::preferences::Preferences::Instance().language(),
                                                              allowLimitedDetails, true, requestId);
            }
        },
        Qt::DirectConnection);
    // Tracking and overlay are joined directly, without the proxy between them. Because the call
    // is direct, the messenger has handled the attachment notice before the tracker goes on.
    connect(m_gamePlay.get(), &tolvan::game_tracking::GamePlay::aboutToAttachOverlay, m_overlaysMessenger.get(),
            &OverlaysMessenger::onAboutToAttachOverlay, Qt::DirectConnection);
    connect(m_gamePlay.get(), &tolvan::game_tracking::GamePlay::failedToAttachOverlay, m_overlaysMessenger.get(),
            &OverlaysMessenger::failedToAttachOverlay, Qt::DirectConnection);
    connectActionReceiver();
    connect(m_settingsChangedReceiver.get(), &SettingsChangedReceiver::pauseDownloadsWhenPlayingChanged, this,
            &ClientCoreProxy::handlePauseDownloadsWhenPlayingChanged, Qt::DirectConnection);
    connect(m_settingsChangedReceiver.get(), &SettingsChangedReceiver::languageChanged, this,
            &ClientCoreProxy::handleLanguageChanged, Qt::DirectConnection);
    // The product and the contents are passed as references that are used during the signal only,
    // which the direct connection makes possible.
    connect(
        m_gameImportController.get(), &tolvan::client_application::GameImportController::importedProduct, this,
        [this](const tolvan::product_management::InstalledProduct& product,
               const tolvan::offline_products::MiniManifestContents& contents) {
            if (m_core) {
                m_core->addImportedOfflineProduct(product, contents);
            }
        },
        Qt::DirectConnection);
}

// The receiver is an action monitor of its own: the game actions the pages publish reach it in the
// main loop's monitor step, and its signals start the work here before that step goes on.
void ClientCoreProxy::connectActionReceiver()
{
    using tolvan::client::app::QovActionReceiver;
    auto* receiver = m_actionReceiver.get();
    // A start of an install only opens the installation screen; no job is queued at this point, so
    // the user can still choose or turn back.
    connect(
        receiver, &QovActionReceiver::startInstallQovGame, this,
        [this](const ProductId& productId) {
            Logger::Debug("Showing InstallationScreen for productId {}", productId.str());
            publishAction(
                std::make_unique<tolvan::communication::ShowInstallationScreenAction>(GameReleaseKey(productId)));
        },
        Qt::DirectConnection);
    connect(
        receiver, &QovActionReceiver::startUninstallQovGame, this,
        [this](const ProductId& productId, bool removeSaves) {
            if (m_core) {
                m_core->scheduleUninstallProduct(productId, false, removeSaves);
            }
        },
        Qt::DirectConnection);
    connect(receiver, &QovActionReceiver::loginPopupClosed, this, &ClientCoreProxy::handleLoginPopupClosed,
            Qt::DirectConnection);
    connect(receiver, &QovActionReceiver::showFolder, this, &ClientCoreProxy::handleShowFolderRequested,
            Qt::DirectConnection);
    connect(receiver, &QovActionReceiver::importFolder, this, &ClientCoreProxy::handleImportFolderRequested,
            Qt::DirectConnection);
    connect(receiver, &QovActionReceiver::verifyQovGame, this, &ClientCoreProxy::handleVerifyGame,
            Qt::DirectConnection);
    connect(
        receiver, &QovActionReceiver::abortCloudSync, this,
        [this](const GameReleaseKey& key) {
            if (m_core) {
                m_core->cloudSavesSynchronizer().synchronizer().abortSync(ProductId(key));
            }
        },
        Qt::DirectConnection);
    connect(
        receiver, &QovActionReceiver::retryCloudSync, this,
        [this](const GameReleaseKey& key) {
            if (!m_core) {
                return;
            }
            // The progress is heard on this thread; the game's page is told the whole percent.
            m_core->cloudSavesSynchronizer().retryCloudSync(ProductId(key), [this, key](float progress) {
                // The callback is called repeatedly while the synchronization runs, so it keeps
                // its own copy of the key. The progress is brought into range before it is
                // published.
                publishAction(std::make_unique<tolvan::communication::SendCloudSyncUpdateAction>(
                    key, core_rules::clampedProgress(progress)));
            });
        },
        Qt::DirectConnection);
    connect(receiver, &QovActionReceiver::retryFailedTask, this, &ClientCoreProxy::handleRetryRequest,
            Qt::DirectConnection);
    connect(receiver, &QovActionReceiver::abortCurrentTask, this, &ClientCoreProxy::handleAbortCurrentTask,
            Qt::DirectConnection);
    connect(receiver, &QovActionReceiver::checkForUpdates, this, &ClientCoreProxy::handleCheckForUpdates,
            Qt::DirectConnection);
}

// Each finished download is first recorded in the database and then announced. The downloader must
// exist before this is called.
void ClientCoreProxy::connectWebCacheDownloader()
{
    using tolvan::website_data::WebCacheDownloader;
    connect(
        m_webCacheDownloader.get(), &WebCacheDownloader::resourceDownloaded, this,
        [this](const GameReleaseKey& key, tolvan::website_data::WebCacheDownloaderRequestStatus status,
               const std::vector<tolvan::website_data::ResourceInfo>& resources) {
            // The files are on disk whatever their records do: the library still learns of them.
            try {
                tolvan::product_storage::tolvan_db::TolvanDb database("WebCacheDownloader::resourceDownloaded");
                for (const auto& resource : resources) {
                    // Each resource is recorded under the game and the current user. An exception
                    // ends the loop: if the second of three fails, the third is not tried.
                    tolvan::website_data::storeResourceInDb(database.session(), key, notifiedUserId(), resource);
                }
                database.release();
            } catch (const std::exception& error) {
                Logger::Error("The web-cache records of '{}' were not stored: {}", key.str(), error.what());
            }
            // Standing after the try block, this runs whether or not the records were stored, and
            // the status alone decides if the library is told.
            onResourceForGameDownloaded(key, status);
        },
        Qt::DirectConnection);
    connect(m_webCacheDownloader.get(), &WebCacheDownloader::userDataDownloaded, this,
            &ClientCoreProxy::onResourceUserDataDownloaded, Qt::DirectConnection);
}

}  // namespace TolvanClient
