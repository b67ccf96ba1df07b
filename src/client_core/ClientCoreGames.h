#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/SingleGameMode.h"
#include "game_tracking/GameSession.h"
#include "service_message_interchange/CloudSyncContext.h"
#include "service_message_interchange/CloudSyncDialogs.h"
#include "service_message_interchange/SynchronizationEnums.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan::authentication {
class UserOnlineState;
}
namespace tolvan::cloud_storage {
class CloudSavesSynchronizerFacade;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::product_management {
class InstalledProduct;
}
namespace tolvan::product_storage::tolvan_db {
class TolvanDb;
}
namespace tolvan::scheduling {
class OperationExecutor;
class SubSystemController;
}  // namespace tolvan::scheduling
namespace tolvan::sql_fundamentals {
class PlayTask;
}
namespace tolvan::website_data_legacy {
struct ProductDetails;
}

namespace TolvanClient {

namespace internals {
class PeriodicConfigurationLookAhead;
}

class CoreNotificationQueue;
class PendingGameSessionTask;

// The client core's share of playing games: preparing a launch, storing and uploading the play
// time of sessions, pausing downloads while games run, synchronising cloud saves periodically and
// on the user's answers, and the per-product cloud-save and overlay switches. The core owns it and
// lends it its services; every outcome for the user interface leaves through the core-notification
// queue.
//
// Threads: the launch preparation and the synchronisations run as operations of the core's
// executors; the synchroniser's slots run on the synchroniser's thread and only queue
// notifications; the session counting and the setting switches run on the main thread.
class ClientCoreGames : public QObject {
    Q_OBJECT

public:
    using ProductId = tolvan::fundamentals::ProductId;
    using GameReleaseKey = tolvan::fundamentals::GameReleaseKey;
    using SessionEnd = tolvan::game_tracking::SessionEnd;
    using SessionStart = tolvan::game_tracking::SessionStart;
    using OptionalDetails = tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>;

    // What the core lends; every reference outlives this object.
    struct Services {
        CoreNotificationQueue& notifications;
        tolvan::scheduling::OperationExecutor& genericRunner;
        // One worker: periodic synchronisations and conflict resolutions, one after another.
        tolvan::scheduling::OperationExecutor& cloudSyncRunner;
        tolvan::http::AuthenticatedRequestSender& requestSender;
        tolvan::scheduling::SubSystemController& subSystemController;
        tolvan::cloud_storage::CloudSavesSynchronizerFacade& cloudSaves;
        tolvan::authentication::UserOnlineState& userOnlineState;
        tolvan::fundamentals::SingleGameMode singleGameMode;
        // The clock of the wait for a product to become installed.
        const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>& clock;
        // The core's product-details retrieval (the callback runs on the main thread).
        std::function<void(const ProductId&, const std::string&, const std::function<void(OptionalDetails)>&)>
            retrieveProductDetails;
    };

    explicit ClientCoreGames(Services services);
    ~ClientCoreGames() override;
    ClientCoreGames(const ClientCoreGames&) = delete;
    ClientCoreGames& operator=(const ClientCoreGames&) = delete;

    // Launch preparation: waits up to 15 s for the product to be installed, then answers with
    // startSession or startSessionFailed.
    void scheduleLaunchGame(const ProductId& productId, const tolvan::sql_fundamentals::PlayTask& playTask,
                            const tolvan::fundamentals::Optional<std::string>& launchArguments);

    // Game sessions and play time.
    bool shouldStoreGameSession(std::chrono::minutes duration) const;
    // `start` names the session's record of its play so far, which the finished session replaces.
    void storeFinishedGameSessionLocally(const GameReleaseKey& key, std::chrono::minutes duration,
                                         const SessionEnd& end, const SessionStart& start);
    // The same, written before it returns, on the calling thread: at shut-down the sub-systems
    // abort every task still queued, which would lose the session.
    void storeFinishedGameSessionLocallyNow(const GameReleaseKey& key, std::chrono::minutes duration,
                                            const SessionEnd& end, const SessionStart& start);
    void sendFinishedAndPendingGameSessions(const GameReleaseKey& key, std::chrono::minutes duration,
                                            const SessionEnd& end, const SessionStart& start);
    void syncGameTimes();
    void handleGameSessionCount(const GameReleaseKey& key, bool started);
    void updateGameLaunchedPauseState();
    void handleGameSessionSuccessful(const tolvan::game_tracking::GameSession& session);
    // Tells the library which games of the user have play dates or play times stored locally.
    void scheduleRefreshGamePlayBulkPieces(unsigned long long userId);

    // Cloud saves.
    void synchronizeSavesAsync(const std::vector<tolvan::product_management::InstalledProduct>& products);
    void resolveCloudSyncConflict(const ProductId& productId,
                                  tolvan::protocols::communication_service::SynchronizationPolicy policy);
    void onCloudSyncConflict(
        const ProductId& productId, tolvan::service_message_interchange::CloudSyncContext context,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::ConflictDetails>& details);
    void onCloudSyncQuotaExceeded(
        const ProductId& productId, tolvan::service_message_interchange::CloudSyncContext context,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::QuotaExceededDetails>& details);
    void onCloudSyncResult(const ProductId& productId,
                           tolvan::protocols::communication_service::SynchronizationModifierFlag flags,
                           tolvan::service_message_interchange::CloudSyncResult result);
    void notifyGameViewCloudSyncProgressUpdate(const ProductId& productId, unsigned int progress);
    void notifyGameViewCloudSyncFinished(const ProductId& productId);

    // Per-product switches (main thread; they block for the database and, for cloud saves, the
    // configuration request).
    bool cloudStorageSettingChange(const ProductId& productId, bool enabled);
    bool overlaySettingChange(const ProductId& productId, bool enabled);
    bool autoUpdateSettingChange(const ProductId& productId, bool enabled);

    std::set<GameReleaseKey> gamesWithRunningSession() const { return m_gamesWithRunningSession; }

private:
    // On the sub-systems, or with `now` on the calling thread before it returns.
    void storeGameSessionLocally(const GameReleaseKey& key, std::chrono::minutes duration, const SessionEnd& end,
                                 const SessionStart& start, bool now);
    void runPendingGameSessionTask(PendingGameSessionTask* task);
    // Reads and refreshes the product, the `index`th of the set, on `database`, opened here when
    // empty and kept for the set; the look-ahead sends the next products' requests meanwhile.
    void synchronizeProductPeriodically(tolvan::product_management::InstalledProduct& product,
                                        std::optional<tolvan::product_storage::tolvan_db::TolvanDb>& database,
                                        const tolvan::fundamentals::AbortSignal& abort, unsigned short& unsupported,
                                        internals::PeriodicConfigurationLookAhead& lookAhead, std::size_t index);

    Services m_services;
    std::set<GameReleaseKey> m_gamesWithRunningSession;
};

// The progress a synchroniser reports, as whole percent: clamped to [0, 100], NaN as 0.
unsigned int cloudSyncProgressPercent(float progress);

}  // namespace TolvanClient
