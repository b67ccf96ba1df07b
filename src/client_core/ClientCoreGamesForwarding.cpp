/*
 * Builds the ClientCoreGames object with the services the core lends it, wires the cloud-save
 * synchroniser's signals to it, and hands the core's game calls on to it. The forwarding methods
 * dereference m_games without a check, so it must be set before the first of them is called. They
 * add no locking or thread change of their own: whatever thread calls the core also enters
 * ClientCoreGames. The handler of a user change does more than forward: it records the user's
 * releases and may start a synchronisation of game times.
 */
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreGames.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "communication/Actions.h"
#include "game_tracking/GameSessionStorer.h"
#include "http/RequestSender.h"
#include "product_management/InstalledProduct.h"
#include "sql_fundamentals/PlayTask.h"

#include <utility>
#include <vector>

// The core's game operations: each passes on to ClientCoreGames, which the core owns.
namespace TolvanClient {

// Dereferences m_cloudSavesSynchronizer, so that must exist before this is called. Ownership
// passes to the caller with the signals already connected, so a synchroniser signal can reach the
// new object before this method has returned.
std::unique_ptr<ClientCoreGames> ClientCore::makeGames()
{
    // A clock supplied through m_parts takes precedence over the core's own steady clock. Services
    // keeps a reference to the chosen one, so it has to live as long as the games object.
    const auto* waitClock = m_parts.waitClock != nullptr ? m_parts.waitClock : &m_steadyClock;
    // The services are filled in by position, so their order here must follow the members of
    // Services. The callback captures the core itself, which therefore has to outlive the games
    // object.
    auto games = std::make_unique<ClientCoreGames>(ClientCoreGames::Services{
        m_notificationQueue, m_genericRunner, m_cloudSyncRunner, m_requestSender, m_subSystemController,
        *m_cloudSavesSynchronizer, m_userOnlineState, m_singleGameMode, *waitClock,
        [this](const tolvan::fundamentals::ProductId& productId, const std::string& requester,
               const std::function<void(OptionalProductDetails)>& callback) {
            retrieveProductDetails(productId, requester, callback);
        }});
    // Direct: the slots run on the synchroniser's thread and only queue notifications.
    auto& synchronizer = m_cloudSavesSynchronizer->synchronizer();
    QObject::connect(&synchronizer, &tolvan::cloud_storage::CloudSavesSynchronizer::cloudSyncConflict, games.get(),
                     &ClientCoreGames::onCloudSyncConflict, Qt::DirectConnection);
    QObject::connect(&synchronizer, &tolvan::cloud_storage::CloudSavesSynchronizer::cloudSyncQuotaExceeded, games.get(),
                     &ClientCoreGames::onCloudSyncQuotaExceeded, Qt::DirectConnection);
    QObject::connect(&synchronizer, &tolvan::cloud_storage::CloudSavesSynchronizer::cloudSyncFinished, games.get(),
                     &ClientCoreGames::onCloudSyncResult, Qt::DirectConnection);
    // A second connection to the same signal. Qt calls directly connected slots in the order they
    // were connected, so for each finished product onCloudSyncResult runs first and the game view
    // is told afterwards; swapping the two connect calls would swap the notifications. The games
    // object is also the context, so destroying it removes the connection along with the pointer
    // the lambda holds.
    QObject::connect(
        &synchronizer, &tolvan::cloud_storage::CloudSavesSynchronizer::cloudSyncFinished, games.get(),
        [gamesObject = games.get()](const tolvan::fundamentals::ProductId& productId,
                                    tolvan::protocols::communication_service::SynchronizationModifierFlag,
                                    tolvan::service_message_interchange::CloudSyncResult) {
            gamesObject->notifyGameViewCloudSyncFinished(productId);
        },
        Qt::DirectConnection);
    return games;
}

ClientCoreGames& ClientCore::games()
{
    return *m_games;
}

void ClientCore::scheduleLaunchGame(const tolvan::fundamentals::ProductId& productId,
                                    const tolvan::sql_fundamentals::PlayTask& playTask,
                                    const tolvan::fundamentals::Optional<std::string>& launchArguments)
{
    m_games->scheduleLaunchGame(productId, playTask, launchArguments);
}

bool ClientCore::shouldStoreGameSession(std::chrono::minutes duration) const
{
    return m_games->shouldStoreGameSession(duration);
}

// The end is passed before the start, and in whole seconds where the start has milliseconds.
// Milliseconds do not convert to seconds implicitly, so swapped arguments fail to compile.
void ClientCore::storeFinishedGameSessionLocally(
    const tolvan::fundamentals::GameReleaseKey& key, std::chrono::minutes duration,
    const std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>& end,
    const std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>& start)
{
    m_games->storeFinishedGameSessionLocally(key, duration, end, start);
}

void ClientCore::storeFinishedGameSessionLocallyNow(
    const tolvan::fundamentals::GameReleaseKey& key, std::chrono::minutes duration,
    const std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>& end,
    const std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>& start)
{
    m_games->storeFinishedGameSessionLocallyNow(key, duration, end, start);
}

void ClientCore::sendFinishedAndPendingGameSessions(
    const tolvan::fundamentals::GameReleaseKey& key, std::chrono::minutes duration,
    const std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>& end,
    const std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>& start)
{
    m_games->sendFinishedAndPendingGameSessions(key, duration, end, start);
}

void ClientCore::syncGameTimes()
{
    m_games->syncGameTimes();
}

void ClientCore::visit(const tolvan::communication::UserChangedAction& action)
{
    // A separate vector, so appending leaves the action's own list unchanged. Three owned and two
    // subscription releases give five entries; one found in both lists appears twice.
    std::vector<tolvan::fundamentals::GameReleaseKey> releases = action.ownedReleases();
    releases.insert(releases.end(), action.subscriptionReleases().begin(), action.subscriptionReleases().end());
    tolvan::game_tracking::GameSessionStorer::libraryOfUserKnown(action.currentUser(), releases);
    // The library is recorded above for whichever user the action names, but the synchronisation
    // also needs that user to be the request sender's. An action for user 7 while the sender has
    // user 9 records the releases and starts nothing.
    if (action.currentUser() == m_requestSender.userId() &&
        tolvan::game_tracking::GameSessionStorer::hasSessionsWaitingForLibrary(action.currentUser())) {
        syncGameTimes();
    }
}

void ClientCore::handleGameSessionCount(const tolvan::fundamentals::GameReleaseKey& key, bool started)
{
    m_games->handleGameSessionCount(key, started);
}

void ClientCore::updateGameLaunchedPauseState()
{
    m_games->updateGameLaunchedPauseState();
}

void ClientCore::synchronizeSavesAsync(const std::vector<tolvan::product_management::InstalledProduct>& products)
{
    m_games->synchronizeSavesAsync(products);
}

// Shares its single worker with the periodic synchronisations, so an answer may wait behind one
// that is running; returning from here does not mean the conflict is resolved.
void ClientCore::resolveCloudSyncConflict(const tolvan::fundamentals::ProductId& productId,
                                          tolvan::protocols::communication_service::SynchronizationPolicy policy)
{
    m_games->resolveCloudSyncConflict(productId, policy);
}

bool ClientCore::cloudStorageSettingChange(const tolvan::fundamentals::ProductId& productId, bool enabled)
{
    return m_games->cloudStorageSettingChange(productId, enabled);
}

bool ClientCore::overlaySettingChange(const tolvan::fundamentals::ProductId& productId, bool enabled)
{
    return m_games->overlaySettingChange(productId, enabled);
}

bool ClientCore::autoUpdateSettingChange(const tolvan::fundamentals::ProductId& productId, bool enabled)
{
    return m_games->autoUpdateSettingChange(productId, enabled);
}

}  // namespace TolvanClient
