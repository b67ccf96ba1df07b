/*
 * Follows each launched game from its launch to its end by moving its runner between three lists:
 * pending, running and syncing. The launch methods put a runner into the pending list, and
 * processRunningGames, which has to be called repeatedly, moves runners on and emits the signals
 * for each change. Details of the launch wait in two maps keyed by release until the session ends
 * and takes them. m_lock guards the lists and maps, and the query methods return copies made under
 * it. It stays locked while signals are emitted, so a directly connected receiver that calls back
 * in needs a lock its thread can take again.
 */
#include "game_tracking/GamePlay.h"

#include "error_handling/TracedError.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/SupportedPlatform.h"
#include "game_tracking/internals/GameRunner.h"
#include "game_tracking/internals/KeptGameSessions.h"
#include "offline_products/MiniManifestContents.h"
#include "preferences/StoragePath.h"
#include "process_launching/ProcessInformation.h"
#include "product_management/CloudSavesConfiguration.h"
#include "product_management/ProductConfiguration.h"
#include "service_library/Logger.h"
#include "service_message_interchange/AbstractCommServiceInterface.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "website_data/ProductAuthorization.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace tolvan::game_tracking {

using service_library::Logger;

// Takes ownership of the client service, which the runners later use by reference.
GamePlay::GamePlay(std::unique_ptr<service_message_interchange::ClientServiceInterface> clientService,
                   std::string overlayExecutablePath, std::vector<process_launching::ProcessArgument> overlayArguments,
                   bool isProduction, const fundamentals::SingleGameMode& singleGameMode,
                   const preferences::DevPreferencesInterface& devPreferences,
                   const std::chrono::milliseconds& launchTimeout,
                   const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                   const fundamentals::SimpleClock<std::chrono::steady_clock>* playTimeClock)
    : m_clientService(std::move(clientService)), m_launchTimeout(launchTimeout),
      m_overlayExecutablePath(std::move(overlayExecutablePath)), m_overlayArguments(std::move(overlayArguments)),
      m_isProduction(isProduction), m_singleGameMode(singleGameMode), m_devPreferences(devPreferences), m_clock(clock),
      m_playTimeClock(playTimeClock)
{
    // The games this client launches hold their folders' files for as long as they run, also for a
    // client started again meanwhile (a game started through a runner outside its folder is
    // known by this record alone).
    process_launching::keepLaunchRecordsIn([] {
        // The path is worked out inside the callback, so the storage path is read when the
        // callback is called and is not captured here.
        return fundamentals::path_algorithms::appendPath(preferences::StoragePath::storagePath(), "launched-games.txt");
    });
    // No game of this process runs yet: a running game's record left in the file is of a client that
    // ended suddenly, and its play so far becomes a kept session, moved with the next store or upload.
    if (const auto kept = internals::keepLeftoverRunningGameSessions(); kept > 0) {
        Logger::Info("{} game session(s) that a sudden end of the client cut off are kept for the next upload.", kept);
    }
}

GamePlay::~GamePlay()
{
    // The runners were given a reference to the client service, so the three lists are emptied
    // before the service is released.
    const std::lock_guard lock(m_lock);
    m_syncingRunners.clear();
    m_runningRunners.clear();
    m_pendingRunners.clear();
    m_clientService.reset();
}

// Returns true if the release was already pending or running and nothing was done, and false if a
// new launch was begun. False does not mean that the game runs yet: that is reported by
// gameStarted from a later processRunningGames.
bool GamePlay::launchQovGame(const LaunchRequest& request, unsigned long long installationId,
                             fundamentals::OverlaySupport overlay, bool cloudSavesEnabled,
                             const offline_products::MiniManifestContents& contents,
                             const fundamentals::Optional<website_data::ProductAuthorization>& authorization,
                             const product_management::ProductConfiguration& configuration,
                             service_message_interchange::AbstractCommServiceInterface& commService,
                             cloud_storage::CloudSavesSynchronizer& synchronizer, const unsigned long long& userId,
                             unsigned short cloudSyncUserThreshold, const fundamentals::language::Language& language)
{
    // Held from the check to the insertion into the pending list, so two threads cannot both find
    // the release absent and launch it twice.
    const std::lock_guard lock(m_lock);
    Logger::Info("Trying to launch the game: {} ({}).", request.gameName, request.releaseKey.str());
    if (isAlreadyLaunched(request.releaseKey)) {
        return true;
    }
    // The lambda captures the parameters by reference, which holds because launch calls it before
    // it returns and does not keep it.
    launch(request, installationId, commService, cloudSavesEnabled, synchronizer, overlay, language,
           [&](Runner& runner) {
               runner->start(request, cloudSavesEnabled, contents, authorization, configuration, userId,
                             cloudSyncUserThreshold);
           });
    return false;
}

bool GamePlay::launchCustomPlayTaskExecutable(
    const LaunchRequest& request, unsigned long long installationId,
    service_message_interchange::AbstractCommServiceInterface& commService,
    cloud_storage::CloudSavesSynchronizer& synchronizer,
    const fundamentals::Optional<offline_products::MiniManifestContents>& contents,
    const fundamentals::Optional<website_data::ProductAuthorization>& authorization,
    const fundamentals::Optional<product_management::CloudSavesConfiguration>& cloudSaves,
    const unsigned long long& userId, unsigned short cloudSyncUserThreshold)
{
    const std::lock_guard lock(m_lock);
    Logger::Info("Trying to launch custom play task executable for game: {} ({}).", request.gameName,
                 request.releaseKey.str());
    if (isAlreadyLaunched(request.releaseKey)) {
        return true;
    }
    // The caller passes no switch for cloud saves here, so the platform of the release decides.
    // The same flag goes to launch, which connects the signals, and to the runner; the two must
    // agree or sync results would go unreported.
    const bool cloudSavesFlag = request.releaseKey.platform() == fundamentals::known_platform::Qov;
    // With NotAvailable, launch connects no overlay signals for a custom executable.
    launch(request, installationId, commService, cloudSavesFlag, synchronizer,
           fundamentals::OverlaySupport::NotAvailable, request.language, [&](Runner& runner) {
               runner->startCustomExecutable(request, userId, contents, authorization, cloudSaves, cloudSavesFlag,
                                             cloudSyncUserThreshold);
           });
    return false;
}

// Expects the caller to hold m_lock. Runners in the syncing list are not looked at, so a release
// whose game has closed can be launched again while its saves are still being synced.
bool GamePlay::isAlreadyLaunched(const fundamentals::GameReleaseKey& releaseKey) const
{
    const auto hasKey = [&](const Runner& runner) { return runner->gameReleaseKey() == releaseKey; };
    if (std::any_of(m_pendingRunners.begin(), m_pendingRunners.end(), hasKey)) {
        Logger::Warning("Won't launch a game with GRK '{}' as it is already waiting to run.", releaseKey.str());
        return true;
    }
    if (std::any_of(m_runningRunners.begin(), m_runningRunners.end(), hasKey)) {
        Logger::Warning("Won't launch a game with GRK '{}' as it is already running.", releaseKey.str());
        return true;
    }
    return false;
}

// Shared part of both launch methods, called with m_lock held; startAction is the step in which
// they differ. If startAction throws, the runner is destroyed on the way out and does not reach
// the pending list.
void GamePlay::launch(const LaunchRequest& request, const unsigned long long& installationId,
                      service_message_interchange::AbstractCommServiceInterface& commService,
                      const bool& cloudSavesFlag, cloud_storage::CloudSavesSynchronizer& synchronizer,
                      const fundamentals::OverlaySupport& overlay, const fundamentals::language::Language& language,
                      const std::function<void(Runner&)>& startAction)
{
    const auto& key = request.releaseKey;
    // The context and the task data are stored apart from the runner, and processRunningGames
    // moves them into the session data when the game closes.
    m_launchContexts.try_emplace(
        key, GameLaunchContext(key, request.launchAction.category, request.launchAction.workingDirectory));
    m_launchedTasks.try_emplace(
        key, LaunchedTask{request.launchAction.name, request.launchAction.arguments, request.launchAction.path});
    auto runner = std::make_unique<internals::GameRunner>(
        key, installationId, m_overlayExecutablePath, m_overlayArguments, m_isProduction, m_singleGameMode,
        m_launchTimeout, *m_clientService, commService, synchronizer, overlay, language, m_devPreferences, m_clock,
        m_playTimeClock);
    // The signals are connected before startAction, since one emitted during the start would
    // otherwise reach nobody.
    if (overlay == fundamentals::OverlaySupport::Enabled) {
        attachOverlaySignals(*runner);
    }
    if (cloudSavesFlag) {
        attachCloudStorageSignals(*runner);
    }
    startAction(runner);
    m_pendingRunners.push_back(std::move(runner));
    Logger::Info("The game '{}' is pending launch.", key.str());
}

// Direct connections run in the thread that emits, before the emitting call returns. Receivers
// that are also connected directly have thus handled aboutToAttachOverlay by the time the runner
// goes on.
void GamePlay::attachOverlaySignals(internals::GameRunner& runner)
{
    connect(
        &runner, &internals::GameRunner::aboutToAttachOverlay, this,
        [this](process_launching::Pid pid, const fundamentals::ProductId& productId) {
            // The runner reports a product id, while receivers of this class identify games by
            // release key, so the id is converted here.
            emit aboutToAttachOverlay(pid, fundamentals::GameReleaseKey(productId));
        },
        Qt::DirectConnection);
    connect(&runner, &internals::GameRunner::failedToAttachOverlay, this, &GamePlay::failedToAttachOverlay,
            Qt::DirectConnection);
}

// Passes the runner's signals on unchanged as signals of this object. Like the overlay signals
// they arrive in the runner's emitting thread, which need not be the one that calls
// processRunningGames.
void GamePlay::attachCloudStorageSignals(internals::GameRunner& runner)
{
    connect(&runner, &internals::GameRunner::cloudSyncProgressUpdate, this, &GamePlay::cloudSyncProgressUpdate,
            Qt::DirectConnection);
    connect(&runner, &internals::GameRunner::cloudSyncFinished, this, &GamePlay::cloudSyncFinished,
            Qt::DirectConnection);
    connect(&runner, &internals::GameRunner::sendCloudStorageSyncResultNotification, this,
            &GamePlay::sendCloudStorageSyncResultNotification, Qt::DirectConnection);
}

// Keeps an exception of a receiver from leaving processRunningGames, where it would cut the pass
// short and leave the remaining games unhandled. The text in what only names the signal in the
// log.
void GamePlay::emitGuarded(const char* what, const std::function<void()>& emission)
{
    try {
        emission();
    } catch (const std::exception& error) {
        Logger::Error("A receiver of {} failed: {}", what, error_handling::shortErrorMessage(error));
    } catch (...) {
        Logger::Error("A receiver of {} failed with an unknown error.", what);
    }
}

// Runs the three passes in the order of a game's life, so one call can take a runner through
// several stages. A game that started and closed between two calls is still reported as started
// first and then as finished.
void GamePlay::processRunningGames()
{
    const std::lock_guard lock(m_lock);
    // Receivers may launch again and so grow the lists: the passes index rather than iterate.
    for (std::size_t index = 0; index < m_pendingRunners.size();) {
        // The index grows only when the runner stays. After an erase the next runner moves into
        // the same place: with A, B, C and B started, C is at index 1 afterwards and is looked at
        // next.
        if (!m_pendingRunners[index]->isGameStarted()) {
            ++index;
            continue;
        }
        // The runner is moved to its new list before the signal goes out, so a receiver that asks
        // for the tracked games sees it as running, and the loop holds no reference into a list
        // that may grow.
        Runner runner = std::move(m_pendingRunners[index]);
        m_pendingRunners.erase(m_pendingRunners.begin() + static_cast<std::ptrdiff_t>(index));
        // A copy of the key, because the runner is moved away on the next line and the signal
        // still needs it.
        const auto key = runner->gameReleaseKey();
        m_runningRunners.push_back(std::move(runner));
        emitGuarded("gameStarted", [&] { emit gameStarted(key); });
    }
    for (std::size_t index = 0; index < m_runningRunners.size();) {
        if (!m_runningRunners[index]->isGameClosed()) {
            ++index;
            continue;
        }
        Runner runner = std::move(m_runningRunners[index]);
        m_runningRunners.erase(m_runningRunners.begin() + static_cast<std::ptrdiff_t>(index));
        const auto key = runner->gameReleaseKey();
        Logger::Info("The game '{}' is closed.", key.str());
        GameTimeEventData data;
        data.releaseKey = key;
        // Duration and start are read while the runner still exists; it is moved away or destroyed
        // below, before the data is sent.
        data.duration = runner->playDuration();
        data.sessionStart = runner->sessionStart();
        // This is the time at which the closing was noticed, cut to whole seconds, not the exact
        // end of the process. The duration comes from the runner and need not equal the end minus
        // the start.
        data.sessionEnd = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        const auto context = m_launchContexts.find(key);
        if (context != m_launchContexts.end()) {
            data.launchContext = std::move(context->second);
            // The entry has to go, because try_emplace in launch keeps an existing one and the
            // next session of this release would get the old context.
            m_launchContexts.erase(context);
        }
        // Read only after the context has been moved in; before that it would be the default
        // category.
        data.launchCategory = data.launchContext.launchCategory;
        const auto task = m_launchedTasks.find(key);
        if (task != m_launchedTasks.end()) {
            data.playTaskName = std::move(task->second.name);
            data.playTaskArguments = std::move(task->second.arguments);
            data.executablePath = std::move(task->second.executablePath);
            m_launchedTasks.erase(task);
        }
        // A sync follows only if the platform matches and the runner has cloud saves enabled;
        // otherwise the game is finished in this pass.
        const bool syncing = key.platform() == fundamentals::known_platform::Qov && runner->areACloudSavesEnabled();
        if (syncing) {
            // The runner lives on in the syncing list because it carries out the sync. gameClosed
            // is held back until the third pass finds the sync finished.
            runner->scheduleCloudSavesSyncAfterGameEnd();
            m_syncingRunners.push_back(std::move(runner));
        } else {
            // Destroyed before the signals, so receivers are told of the end when the runner is
            // already gone.
            runner.reset();
        }
        // Sent for each closed game, synced or not, and before its gameClosed. The play session is
        // thus reported without waiting for the sync.
        emitGuarded("gameSessionFinished", [&] { emit gameSessionFinished(data); });
        if (!syncing) {
            emitGuarded("gameClosed", [&] { emit gameClosed(key); });
        }
    }
    for (std::size_t index = 0; index < m_syncingRunners.size();) {
        if (!m_syncingRunners[index]->hasCloudSyncFinished()) {
            ++index;
            continue;
        }
        // The key is copied while the runner is still in its place, since it is needed after the
        // runner is destroyed.
        const auto key = m_syncingRunners[index]->gameReleaseKey();
        Runner finished = std::move(m_syncingRunners[index]);
        m_syncingRunners.erase(m_syncingRunners.begin() + static_cast<std::ptrdiff_t>(index));
        // As in the pass above, the runner is gone before gameClosed is emitted, so a receiver no
        // longer finds the release among the syncing games.
        finished.reset();
        emitGuarded("gameClosed", [&] { emit gameClosed(key); });
    }
}

// Drops the runners without emitting gameSessionFinished or gameClosed. Runners that are syncing
// stay and need clearCloudSyncJobs.
void GamePlay::clearTrackedGames()
{
    const std::lock_guard lock(m_lock);
    m_runningRunners.clear();
    m_pendingRunners.clear();
}

// The third pass can no longer find the dropped runners, so no gameClosed follows for their games.
void GamePlay::clearCloudSyncJobs()
{
    const std::lock_guard lock(m_lock);
    m_syncingRunners.clear();
}

// Takes no lock itself, as trackedGames does. Tracked means pending or running: a game that only
// syncs its saves does not count.
bool GamePlay::isTrackingGame() const
{
    return !trackedGames().empty();
}

bool GamePlay::isTrackingGame(const fundamentals::GameReleaseKey& releaseKey) const
{
    const std::lock_guard lock(m_lock);
    const auto hasKey = [&](const Runner& runner) { return runner->gameReleaseKey() == releaseKey; };
    return std::any_of(m_runningRunners.begin(), m_runningRunners.end(), hasKey) ||
           std::any_of(m_pendingRunners.begin(), m_pendingRunners.end(), hasKey);
}

// A pending release gives nullOpt just like an unknown one, because only the running list is
// searched.
fundamentals::Optional<std::vector<process_launching::ProcessInfo>>
GamePlay::processesForGame(const fundamentals::GameReleaseKey& releaseKey) const
{
    const std::lock_guard lock(m_lock);
    for (const auto& runner : m_runningRunners) {
        if (runner->gameReleaseKey() == releaseKey) {
            return runner->currentGameProcesses();
        }
    }
    return fundamentals::nullOpt;
}

// Both lists are read under one lock, so a game that is just moving from pending to running is
// neither missed nor listed twice. Running games come first.
std::vector<fundamentals::GameReleaseKey> GamePlay::trackedGames() const
{
    const std::lock_guard lock(m_lock);
    std::vector<fundamentals::GameReleaseKey> keys;
    keys.reserve(m_runningRunners.size() + m_pendingRunners.size());
    for (const auto& runner : m_runningRunners) {
        keys.push_back(runner->gameReleaseKey());
    }
    for (const auto& runner : m_pendingRunners) {
        keys.push_back(runner->gameReleaseKey());
    }
    return keys;
}

std::vector<fundamentals::GameReleaseKey> GamePlay::syncingGames() const
{
    const std::lock_guard lock(m_lock);
    std::vector<fundamentals::GameReleaseKey> keys;
    keys.reserve(m_syncingRunners.size());
    for (const auto& runner : m_syncingRunners) {
        keys.push_back(runner->gameReleaseKey());
    }
    return keys;
}

// Has entries only for running games. The launch check allows a release only one runner among the
// pending and running ones, so no entry displaces another.
std::map<fundamentals::GameReleaseKey, std::chrono::minutes> GamePlay::gameTime() const
{
    const std::lock_guard lock(m_lock);
    std::map<fundamentals::GameReleaseKey, std::chrono::minutes> times;
    for (const auto& runner : m_runningRunners) {
        times.emplace(runner->gameReleaseKey(), runner->playDuration());
    }
    return times;
}

// Gives a snapshot of sessions that are still open, with the present moment as their common end.
// Nothing is taken from the launch maps, so the context, category and task fields keep their
// defaults; they are filled in only when the game closes.
std::vector<GameTimeEventData> GamePlay::runningSessions() const
{
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::lock_guard lock(m_lock);
    std::vector<GameTimeEventData> sessions;
    for (const auto& runner : m_runningRunners) {
        GameTimeEventData data;
        data.releaseKey = runner->gameReleaseKey();
        data.duration = runner->playDuration();
        data.sessionStart = runner->sessionStart();
        data.sessionEnd = now;
        sessions.push_back(std::move(data));
    }
    return sessions;
}

}  // namespace tolvan::game_tracking
