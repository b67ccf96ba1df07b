#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/OverlaySupport.h"
#include "fundamentals/ProductId.h"
#include "game_tracking/GameTimeEventData.h"
#include "game_tracking/GameTrackerInterface.h"
#include "game_tracking/LaunchRequest.h"
#include "process_launching/Pid.h"
#include "process_launching/ProcessInfo.h"

#include <QObject>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::cloud_storage {
class CloudSavesSynchronizer;
}
namespace tolvan::offline_products {
class MiniManifestContents;
}
namespace tolvan::product_management {
class CloudSavesConfiguration;
class ProductConfiguration;
}  // namespace tolvan::product_management
namespace tolvan::service_message_interchange {
class ClientServiceInterface;
class CommServiceInterface;
}  // namespace tolvan::service_message_interchange
namespace tolvan::website_data {
class ProductAuthorization;
}

namespace tolvan::game_tracking {

// Launches and tracks games. Starting and watching game processes is not served on this platform
// yet: each launch asked for is recorded with its decisions and its game becomes tracked; the
// tracked games, their play time and processes are set by whoever watches them (tests, later the
// process watcher), which also emits the start, close and session signals. Any thread.
class GamePlay : public QObject, public GameTrackerInterface {
    Q_OBJECT
public:
    // One launch of a store game, with what the client decided for it.
    struct QovLaunch {
        LaunchRequest request;
        unsigned long long installationId = 0;
        fundamentals::OverlaySupport overlay = fundamentals::OverlaySupport::NotAvailable;
        bool cloudSavesSynchronised = false;
        bool hasAuthorization = false;
        bool cloudSavesSupported = false;
        unsigned long long userId = 0;
        unsigned short userActionPermille = 0;
        std::string clientLanguage;
    };
    // One launch of a linked executable or another platform's play task.
    struct CustomLaunch {
        LaunchRequest request;
        unsigned long long installationId = 0;
        bool hasMiniManifest = false;
        bool hasAuthorization = false;
        bool hasCloudSavesConfiguration = false;
        unsigned long long userId = 0;
        unsigned short userActionPermille = 0;
    };

    explicit GamePlay(std::unique_ptr<service_message_interchange::ClientServiceInterface> clientService);
    ~GamePlay() override;

    // Logs "Trying to launch the game: {} ({})."; a game already tracked is not launched again.
    void launchQovGame(const LaunchRequest& request, unsigned long long installationId,
                       fundamentals::OverlaySupport overlay, bool cloudSavesSynchronised,
                       const offline_products::MiniManifestContents& contents,
                       const fundamentals::Optional<website_data::ProductAuthorization>& authorization,
                       const product_management::ProductConfiguration& configuration,
                       service_message_interchange::CommServiceInterface& commService,
                       cloud_storage::CloudSavesSynchronizer& synchronizer, const unsigned long long& userId,
                       unsigned short userActionPermille, const fundamentals::language::Language& clientLanguage);
    // Logs "Trying to launch custom play task executable for game: {} ({})."; the same rule.
    void launchCustomPlayTaskExecutable(
        const LaunchRequest& request, unsigned long long installationId,
        service_message_interchange::CommServiceInterface& commService,
        cloud_storage::CloudSavesSynchronizer& synchronizer,
        const fundamentals::Optional<offline_products::MiniManifestContents>& contents,
        const fundamentals::Optional<website_data::ProductAuthorization>& authorization,
        const fundamentals::Optional<product_management::CloudSavesConfiguration>& cloudSaves,
        const unsigned long long& userId, unsigned short userActionPermille);

    // Main-thread step.
    void processRunningGames() {}
    void clearTrackedGames();
    void clearCloudSyncJobs();

    bool isTrackingGame() const;
    bool isTrackingGame(const fundamentals::GameReleaseKey& releaseKey) const override;
    std::vector<process_launching::ProcessInfo> processesForGame(const fundamentals::GameReleaseKey& releaseKey) const;
    std::vector<fundamentals::GameReleaseKey> trackedGames() const override;
    // No synchronisation runs around play on this platform yet.
    std::vector<fundamentals::GameReleaseKey> syncingGames() const override { return {}; }
    // The play time so far of each tracked game.
    std::map<fundamentals::GameReleaseKey, std::chrono::minutes> gameTime() const override;

    // What the process watcher learnt.
    void setTrackedGame(const fundamentals::GameReleaseKey& releaseKey, std::chrono::minutes playedSoFar,
                        std::vector<process_launching::ProcessInfo> processes = {});
    void removeTrackedGame(const fundamentals::GameReleaseKey& releaseKey);
    // A game just started: tracked with no play time and no process known yet.
    void recordLaunch(const fundamentals::GameReleaseKey& releaseKey);

    std::vector<QovLaunch> qovLaunches() const;
    std::vector<CustomLaunch> customLaunches() const;
    unsigned int cloudSyncClears() const;

signals:
    void gameStarted(const tolvan::fundamentals::GameReleaseKey& releaseKey);
    void gameClosed(const tolvan::fundamentals::GameReleaseKey& releaseKey);
    void gameSessionFinished(const tolvan::game_tracking::GameTimeEventData& data);
    void cloudSyncProgressUpdate(const tolvan::fundamentals::ProductId& productId, unsigned int progress);
    void cloudSyncFinished(const tolvan::fundamentals::ProductId& productId);
    void sendCloudStorageSyncResultNotification(const tolvan::fundamentals::ProductId& productId,
                                                const std::string& title, bool success);
    // The overlay is about to be attached to the game running in the process; attaching it failed.
    void aboutToAttachOverlay(tolvan::process_launching::Pid pid,
                              const tolvan::fundamentals::GameReleaseKey& releaseKey);
    void failedToAttachOverlay(tolvan::process_launching::Pid pid);

private:
    struct Tracked {
        std::chrono::minutes playedSoFar{0};
        std::vector<process_launching::ProcessInfo> processes;
    };
    // Under the mutex; false when the game is tracked already.
    bool startTracking(const fundamentals::GameReleaseKey& releaseKey);

    std::unique_ptr<service_message_interchange::ClientServiceInterface> m_clientService;
    mutable std::mutex m_mutex;
    std::map<fundamentals::GameReleaseKey, Tracked> m_tracked;
    std::vector<QovLaunch> m_qovLaunches;
    std::vector<CustomLaunch> m_customLaunches;
    unsigned int m_cloudSyncClears = 0;
};

}  // namespace tolvan::game_tracking
