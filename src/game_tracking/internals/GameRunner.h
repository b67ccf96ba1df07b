#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/OverlaySupport.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/SingleGameMode.h"
#include "fundamentals/StdChronoClock.h"
#include "game_tracking/GameSession.h"
#include "offline_products/LaunchAction.h"
#include "offline_products/MiniManifestContents.h"
#include "process_launching/Pid.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessInfo.h"
#include "product_management/CloudSavesConfiguration.h"
#include "product_management/OverlayConfiguration.h"
#include "website_data/ProductAuthorization.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvan::cloud_storage {
class CloudSavesSynchronizer;
}
namespace tolvan::preferences {
class DevPreferencesInterface;
}
namespace tolvan::product_management {
class ProductConfiguration;
}
namespace tolvan::service_message_interchange {
class AbstractCommServiceInterface;
class ClientServiceInterface;
}  // namespace tolvan::service_message_interchange

namespace tolvan::game_tracking {
class LaunchRequest;
}

namespace tolvan::game_tracking::internals {

// The play time of one launch on the runner's steady clock: what the watch of the game's processes
// saw, from the launch to the moment it found the game gone, never the time the client takes after
// it to take the session's end (the main thread's next turn, a stop), which a busy machine can make
// as long as the play:
//   not started (no launch)                    -> no play time
//   started, the game's processes still watched -> the time since the start
//   the watch ended (stop)                      -> the time from the start to the stop, whenever asked
//   started again (a new launch)                -> counts from the new start
// Any thread: the state, the start, the stop and the elapsed seconds move and are read together
// under one lock, so that no reader pairs one launch's start with another's stop.
class GameSessionTimer {
public:
    explicit GameSessionTimer(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock);

    void start();
    // When the play began on the system clock: with the release key the id of the play session.
    SessionStart startedAt() const;
    // Stores the whole seconds of the play so far (up to the stop, once stopped) and returns the
    // whole minutes, cut toward zero.
    std::chrono::minutes playDuration();
    std::chrono::seconds elapsed() const;
    // The end of the play: the watch found the game's processes gone (or the client stops).
    void stop();

private:
    enum class State { NotStarted, Running, Stopped };

    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
    mutable std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_end;
    State m_state = State::NotStarted;
    std::chrono::seconds m_elapsedSeconds{0};
    std::chrono::milliseconds m_startedAt{0};
};

// What the cloud sync of one launch needs.
struct CloudSyncParams {
    bool cloudSavesEnabled = false;
    offline_products::MiniManifestContents miniManifestContents;
    fundamentals::Optional<website_data::ProductAuthorization> productAuthorization;
    fundamentals::Optional<product_management::CloudSavesConfiguration> cloudSavesConfiguration;
    std::uint64_t userId = 0;
    std::uint16_t cloudSyncUserThreshold = 0;
};

// The work of one accepted launch, on a worker thread of its own: waits for the communication
// service when the launch needs it, synchronises cloud saves before the start, starts the game,
// watches its processes until the last one is gone (one game session per process, the overlay for
// each confirmed one) and, when asked, synchronises the saves again after the game on a second
// thread. The tracker polls the three flags; the rest leaves as signals (emitted on the runner's
// thread) and log lines.
//
// The lock guards the session tables and the current processes; onRequestSucceeded runs on the
// thread that polls the communication service. The lock is never held while the service, the
// process listing, a wait or the overlay launcher is called (the two prune steps excepted).
//
// The clock times the runner's waits; the play time is counted on `playTimeClock` where one is
// given, else on the same clock.
class GameRunner : public QObject {
    Q_OBJECT

public:
    GameRunner(fundamentals::GameReleaseKey releaseKey, std::uint64_t installationId,
               const std::string& overlayExecutablePath,
               const std::vector<process_launching::ProcessArgument>& overlayArguments, bool isProduction,
               const fundamentals::SingleGameMode& singleGameMode, const std::chrono::milliseconds& launchTimeout,
               service_message_interchange::ClientServiceInterface& clientService,
               service_message_interchange::AbstractCommServiceInterface& commService,
               cloud_storage::CloudSavesSynchronizer& synchronizer, fundamentals::OverlaySupport overlaySupport,
               const fundamentals::language::Language& language,
               const preferences::DevPreferencesInterface& devPreferences,
               const fundamentals::SimpleClock<std::chrono::steady_clock>& clock = fundamentals::stdChronoClock,
               const fundamentals::SimpleClock<std::chrono::steady_clock>* playTimeClock = nullptr);
    // Raises the abort signal and joins the thread.
    ~GameRunner() override;

    void start(const LaunchRequest& request, bool cloudSavesEnabled,
               const offline_products::MiniManifestContents& miniManifest,
               const fundamentals::Optional<website_data::ProductAuthorization>& authorization,
               const product_management::ProductConfiguration& configuration, const std::uint64_t& userId,
               std::uint16_t cloudSyncUserThreshold);
    void startCustomExecutable(const LaunchRequest& request, const std::uint64_t& userId,
                               const fundamentals::Optional<offline_products::MiniManifestContents>& miniManifest,
                               const fundamentals::Optional<website_data::ProductAuthorization>& authorization,
                               const fundamentals::Optional<product_management::CloudSavesConfiguration>& configuration,
                               bool cloudSavesFlag, std::uint16_t cloudSyncUserThreshold);

    bool isGameStarted() const { return m_gameStarted; }
    bool isGameClosed() const { return m_gameClosed; }
    bool hasCloudSyncFinished() const { return m_cloudSyncFinished; }
    bool areACloudSavesEnabled() const;
    const fundamentals::GameReleaseKey& gameReleaseKey() const { return m_releaseKey; }

    // Called after the game closed: runs the after-game sync on the runner's thread.
    void scheduleCloudSavesSyncAfterGameEnd();

    std::chrono::minutes playDuration();
    SessionStart sessionStart() const { return m_sessionTimer.startedAt(); }
    std::vector<process_launching::ProcessInfo> currentGameProcesses() const;
    bool areCurrentGameProcessesEmpty() const;

public slots:
    void onRequestSucceeded(unsigned int seqNum, const std::string& requestName);

signals:
    void aboutToAttachOverlay(tolvan::process_launching::Pid pid, tolvan::fundamentals::ProductId productId);
    void failedToAttachOverlay(tolvan::process_launching::Pid pid);
    void cloudSyncProgressUpdate(const tolvan::fundamentals::ProductId& productId, unsigned int progress);
    void cloudSyncFinished(const tolvan::fundamentals::ProductId& productId);
    void sendCloudStorageSyncResultNotification(const tolvan::fundamentals::ProductId& productId,
                                                const std::string& productName, bool success);

private:
    // The benchmark of the process check reaches it directly.
    friend class GameRunnerProbe;

    struct SessionProcess {
        process_launching::ProcessInfo process;
        bool runAsAdministrator = false;
    };

    void gameRunLoop(LaunchRequest request, bool cloudSavesEnabled, offline_products::MiniManifestContents miniManifest,
                     fundamentals::Optional<website_data::ProductAuthorization> authorization,
                     fundamentals::Optional<product_management::CloudSavesConfiguration> cloudSaves,
                     fundamentals::Optional<product_management::OverlayConfiguration> overlay, std::uint64_t userId,
                     std::uint16_t threshold);
    void linkedExecutableLoop(LaunchRequest request);
    void syncCloudSavesAtStart();
    void syncCloudSavesAfterGameEnd();

    void monitorProcessesLoop(const LaunchRequest& request,
                              const std::vector<offline_products::LaunchAction>& playTasks,
                              const fundamentals::Optional<product_management::OverlayConfiguration>& overlay);
    process_launching::ProcessInfo startGame(const LaunchRequest& request);
    // Logs and prints how the launched process of the game ended ("Harbour Lights ended (crashed:
    // signal 6)"), when that is known.
    void reportGameEnd(const std::string& gameName, const process_launching::Pid& launched);
    bool checkGameProcesses(const std::vector<std::string>& directories,
                            std::vector<process_launching::ProcessInfo>& found);
    void startGameSessions(std::vector<process_launching::ProcessInfo> processes, const std::string& gameTitle,
                           const std::vector<offline_products::LaunchAction>& playTasks);
    void pruneGameSessions(const std::vector<process_launching::ProcessInfo>& previous,
                           const std::vector<process_launching::ProcessInfo>& current);
    void pruneOverlaysPendingLaunch(const std::vector<process_launching::ProcessInfo>& current);
    void runOverlays(const std::string& screenshotLocation,
                     const product_management::OverlayConfiguration& overlayConfiguration);
    bool runOverlay(const process_launching::ProcessInfo& process, bool runAsAdministrator,
                    const std::string& screenshotLocation,
                    const product_management::OverlayConfiguration& overlayConfiguration);
    fundamentals::ProductId productId() const { return fundamentals::ProductId(m_releaseKey.platformProductId()); }
    // Keeps the play so far on disk each time it reaches another whole minute (`recorded` holds the
    // last one kept), so that a sudden end of the client does not lose it.
    void recordPlaySoFar(std::chrono::minutes& recorded);

    fundamentals::GameReleaseKey m_releaseKey;
    std::uint64_t m_installationId;
    // The player, for the record of the play so far; set before the runner's thread starts.
    std::uint64_t m_userId = 0;
    process_launching::Pid m_gameProcessId;
    std::atomic<bool> m_gameStarted{false};
    std::atomic<bool> m_gameClosed{false};
    std::thread m_thread;
    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
    GameSessionTimer m_sessionTimer;
    fundamentals::AbortSignal m_abort;
    std::string m_gameDirectory;
    const std::string& m_overlayExecutablePath;
    const std::vector<process_launching::ProcessArgument>& m_overlayArguments;
    bool m_isProduction;
    const fundamentals::SingleGameMode& m_singleGameMode;
    const std::chrono::milliseconds& m_launchTimeout;
    service_message_interchange::ClientServiceInterface& m_clientService;
    service_message_interchange::AbstractCommServiceInterface& m_commService;
    const preferences::DevPreferencesInterface& m_devPreferences;
    std::map<std::uint32_t, SessionProcess> m_pendingGameSessions;
    std::set<process_launching::Pid::ValueType> m_startedGameSessions;
    std::map<process_launching::Pid::ValueType, SessionProcess> m_overlaysPendingLaunch;
    cloud_storage::CloudSavesSynchronizer& m_synchronizer;
    fundamentals::OverlaySupport m_overlaySupport;
    fundamentals::language::Language m_language;
    fundamentals::Optional<CloudSyncParams> m_cloudSyncParams;
    std::atomic<bool> m_cloudSyncFinished{false};
    mutable std::mutex m_lock;
    std::vector<process_launching::ProcessInfo> m_currentGameProcesses;
};

}  // namespace tolvan::game_tracking::internals
