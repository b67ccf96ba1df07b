#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/OverlaySupport.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/SingleGameMode.h"
#include "fundamentals/StdChronoClock.h"
#include "game_tracking/GameLaunchContext.h"
#include "game_tracking/GameTimeEventData.h"
#include "game_tracking/GameTrackerInterface.h"
#include "game_tracking/LaunchRequest.h"
#include "process_launching/Pid.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessInfo.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::cloud_storage {
class CloudSavesSynchronizer;
}
namespace tolvan::offline_products {
class MiniManifestContents;
}
namespace tolvan::preferences {
class DevPreferencesInterface;
}
namespace tolvan::product_management {
class CloudSavesConfiguration;
class ProductConfiguration;
}  // namespace tolvan::product_management
namespace tolvan::service_message_interchange {
class AbstractCommServiceInterface;
class ClientServiceInterface;
}  // namespace tolvan::service_message_interchange
namespace tolvan::website_data {
class ProductAuthorization;
}
namespace tolvan::game_tracking::internals {
class GameRunner;
}

Q_DECLARE_INTERFACE(tolvan::game_tracking::GameTrackerInterface, "GameTrackerInterface")

namespace tolvan::game_tracking {

// The client's one game tracker: each accepted launch gets a game runner that does the work on
// threads of its own (waiting for the communication service, cloud saves before and after play,
// the game's processes, its sessions and the overlay). The tracker keeps the runners in three
// lists (waiting, running, syncing after the game) and turns the runners' flags into its game
// events when polled.
//
// Any thread; everything serialises on the recursive lock, which processRunningGames holds while
// its receivers run, so they may call the queries. The overlay and cloud-sync signals are
// re-emitted on the runner's thread without the lock.
class GamePlay : public QObject, public GameTrackerInterface {
    Q_OBJECT
    Q_INTERFACES(tolvan::game_tracking::GameTrackerInterface)
public:
    GamePlay(std::unique_ptr<service_message_interchange::ClientServiceInterface> clientService,
             std::string overlayExecutablePath, std::vector<process_launching::ProcessArgument> overlayArguments,
             bool isProduction, const fundamentals::SingleGameMode& singleGameMode,
             const preferences::DevPreferencesInterface& devPreferences, const std::chrono::milliseconds& launchTimeout,
             const fundamentals::SimpleClock<std::chrono::steady_clock>& clock = fundamentals::stdChronoClock,
             const fundamentals::SimpleClock<std::chrono::steady_clock>* playTimeClock = nullptr);
    // Destroys the syncing, then the running, then the waiting runners, each joining its thread.
    ~GamePlay() override;
    GamePlay(const GamePlay&) = delete;
    GamePlay& operator=(const GamePlay&) = delete;

    // True when the launch was refused (the game waits to run or runs already).
    bool launchQovGame(const LaunchRequest& request, unsigned long long installationId,
                       fundamentals::OverlaySupport overlay, bool cloudSavesEnabled,
                       const offline_products::MiniManifestContents& contents,
                       const fundamentals::Optional<website_data::ProductAuthorization>& authorization,
                       const product_management::ProductConfiguration& configuration,
                       service_message_interchange::AbstractCommServiceInterface& commService,
                       cloud_storage::CloudSavesSynchronizer& synchronizer, const unsigned long long& userId,
                       unsigned short cloudSyncUserThreshold, const fundamentals::language::Language& language);
    // True when refused. Cloud saves only for releases of the store's own platform; never the overlay.
    bool launchCustomPlayTaskExecutable(
        const LaunchRequest& request, unsigned long long installationId,
        service_message_interchange::AbstractCommServiceInterface& commService,
        cloud_storage::CloudSavesSynchronizer& synchronizer,
        const fundamentals::Optional<offline_products::MiniManifestContents>& contents,
        const fundamentals::Optional<website_data::ProductAuthorization>& authorization,
        const fundamentals::Optional<product_management::CloudSavesConfiguration>& cloudSaves,
        const unsigned long long& userId, unsigned short cloudSyncUserThreshold);

    // The poll: emits gameStarted, gameSessionFinished and gameClosed for what the runners report.
    void processRunningGames();
    // The games' processes keep running; every runner's thread has ended when these return.
    void clearTrackedGames();
    void clearCloudSyncJobs();

    bool isTrackingGame() const;
    bool isTrackingGame(const fundamentals::GameReleaseKey& releaseKey) const override;
    // Empty unless the game runs (a waiting game has no processes yet).
    fundamentals::Optional<std::vector<process_launching::ProcessInfo>>
    processesForGame(const fundamentals::GameReleaseKey& releaseKey) const;
    // Running games first, then the waiting ones.
    std::vector<fundamentals::GameReleaseKey> trackedGames() const override;
    std::vector<fundamentals::GameReleaseKey> syncingGames() const override;
    // The play time so far of each running game.
    std::map<fundamentals::GameReleaseKey, std::chrono::minutes> gameTime() const override;
    // The session so far of each running game (its key, minutes, start, and now as its end), for
    // the store of the client's stop.
    std::vector<GameTimeEventData> runningSessions() const;

signals:
    void aboutToAttachOverlay(tolvan::process_launching::Pid pid,
                              const tolvan::fundamentals::GameReleaseKey& releaseKey);
    void failedToAttachOverlay(tolvan::process_launching::Pid pid);
    void cloudSyncProgressUpdate(const tolvan::fundamentals::ProductId& productId, unsigned int progress);
    void cloudSyncFinished(const tolvan::fundamentals::ProductId& productId);
    void sendCloudStorageSyncResultNotification(const tolvan::fundamentals::ProductId& productId,
                                                const std::string& title, bool success);
    void gameStarted(const tolvan::fundamentals::GameReleaseKey& releaseKey);
    void gameSessionFinished(const tolvan::game_tracking::GameTimeEventData& data);
    void gameClosed(const tolvan::fundamentals::GameReleaseKey& releaseKey);

private:
    using Runner = std::unique_ptr<internals::GameRunner>;
    using Runners = std::vector<Runner>;

    // The play task of a launch, for the finished session's record.
    struct LaunchedTask {
        std::string name;
        std::string arguments;
        std::string executablePath;
    };

    bool isAlreadyLaunched(const fundamentals::GameReleaseKey& releaseKey) const;
    void launch(const LaunchRequest& request, const unsigned long long& installationId,
                service_message_interchange::AbstractCommServiceInterface& commService, const bool& cloudSavesFlag,
                cloud_storage::CloudSavesSynchronizer& synchronizer, const fundamentals::OverlaySupport& overlay,
                const fundamentals::language::Language& language, const std::function<void(Runner&)>& startAction);
    void attachOverlaySignals(internals::GameRunner& runner);
    void attachCloudStorageSignals(internals::GameRunner& runner);
    // Runs one receiver step of the poll; a receiver that throws is logged and the pass goes on.
    void emitGuarded(const char* what, const std::function<void()>& emission);

    std::unique_ptr<service_message_interchange::ClientServiceInterface> m_clientService;
    Runners m_pendingRunners;
    Runners m_runningRunners;
    Runners m_syncingRunners;
    std::unordered_map<fundamentals::GameReleaseKey, GameLaunchContext> m_launchContexts;
    std::unordered_map<fundamentals::GameReleaseKey, LaunchedTask> m_launchedTasks;
    mutable std::recursive_mutex m_lock;
    const std::chrono::milliseconds m_launchTimeout;
    const std::string m_overlayExecutablePath;
    const std::vector<process_launching::ProcessArgument> m_overlayArguments;
    const bool m_isProduction;
    // A copy: the mode a caller hands over may be a value of its own that ends before the tracker,
    // and every runner reads this one for as long as the tracker lives.
    const fundamentals::SingleGameMode m_singleGameMode;
    const preferences::DevPreferencesInterface& m_devPreferences;
    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
    // The runners' clock of play time; none means m_clock.
    const fundamentals::SimpleClock<std::chrono::steady_clock>* const m_playTimeClock;
};

}  // namespace tolvan::game_tracking
