/*
 * Runs one game from start to finish on a background thread: wait for the communication service if
 * needed, sync cloud saves, then hand over to the process watch. A second thread run after the
 * game syncs the saves again. The same std::thread member serves both, so the first must be joined
 * before the second starts. The cloud sync parameters are stored once under m_lock and copied by
 * each sync, and m_abort is the common way to cut short the waits, syncs and loops. A session
 * timer measures the play, and the minutes so far are recorded while the game runs.
 */
#include "game_tracking/internals/GameRunner.h"

#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSyncAttribute.h"
#include "error_handling/TracedError.h"
#include "fundamentals/ScopeExecutor.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/TimeoutError.h"
#include "fundamentals/Waiting.h"
#include "game_tracking/GameSessionStorer.h"
#include "game_tracking/LaunchRequest.h"
#include "game_tracking/internals/KeptGameSessions.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/PreferencesInterface.h"
#include "product_management/ProductConfiguration.h"
#include "scheduling/Timer.h"
#include "service_library/Logger.h"
#include "service_message_interchange/AbstractCommServiceInterface.h"
#include "service_message_interchange/SynchronizationEnums.h"

#include <tolvan_communication_service.pb.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace tolvan::game_tracking::internals {

namespace {

using service_library::Logger;
using service_message_interchange::CloudSyncContext;
using service_message_interchange::CloudSyncResult;
namespace cs = protocols::communication_service;

// Shared by the sync before the game and the one after it, so a change affects both.
constexpr auto gameCloudSyncAttributes = static_cast<cloud_storage::CloudSyncAttribute>(207);
// With the limit below, this makes for roughly 100 connection checks before the game starts
// without the service.
constexpr auto commServiceWaitInterval = std::chrono::milliseconds(300);
constexpr auto commServiceWaitLimit = std::chrono::seconds(30);
constexpr auto cloudSyncProgressDelay = std::chrono::milliseconds(1500);
// This is 24 hours, far longer than a sync should take, so that the timer in effect fires once,
// after its delay.
constexpr auto cloudSyncProgressTimerInterval = std::chrono::milliseconds(86400000);

// The progress handed on: within [0, 100], NaN as 0, then cut toward zero.
unsigned int runnerSyncProgress(float percent)
{
    // std::clamp would hand NaN through, as its comparisons are all false, and converting NaN to
    // an unsigned integer is undefined.
    if (std::isnan(percent)) {
        return 0;
    }
    // Clamping comes before the cast because a value such as -3 has no unsigned counterpart. 99.9
    // gives 99, so 100 is reported only for a full 100 or more.
    return static_cast<unsigned int>(std::clamp(percent, 0.0F, 100.0F));
}

// Reports a sync's progress: once as 0 when the synchroniser said nothing for 1.5 s, then
// whatever it reports. Lives for one sync step.
class CloudSyncProgressReporting {
public:
    CloudSyncProgressReporting(GameRunner& runner, const fundamentals::GameReleaseKey& key,
                               std::function<void(unsigned int)> emitProgress)
        : m_emit(std::move(emitProgress)),
          m_timer(
              fmt::format("Cloud Sync Progress Delay ({})", key.str()), cloudSyncProgressTimerInterval,
              [this] {
                  // Once the synchroniser has reported something, a 0 from here could set the
                  // shown progress back.
                  if (!m_seen) {
                      m_emit(0);
                  }
              },
              cloudSyncProgressDelay)
    {
        (void)runner;
    }

    // The returned function holds a pointer to this object, so it must not be called after the
    // sync step that owns the reporting has ended.
    std::function<void(float)> callback()
    {
        return [this](float percent) {
            m_seen = true;
            m_emit(runnerSyncProgress(percent));
        };
    }

    // True only after a report by the synchroniser; the 0 sent by the timer does not count. The
    // sync after the game uses this to decide on its notification.
    bool seen() const { return m_seen; }

private:
    // Atomic because the timer's callback and the synchroniser's reports may run in different
    // threads.
    std::atomic<bool> m_seen{false};
    std::function<void(unsigned int)> m_emit;
    // Declared last on purpose. Members are built in order of declaration and destroyed in
    // reverse, so the flag and the function exist before the timer can fire and outlive it.
    scheduling::Timer<std::chrono::milliseconds, std::chrono::milliseconds, 0> m_timer;
};

}  // namespace

// Begin and end are the same moment, so a timer that was not started spans no time.
GameSessionTimer::GameSessionTimer(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock)
    : m_clock(clock), m_start(clock.now()), m_end(m_start)
{
}

// Uses two clocks: the given steady clock measures the length, which a change of the system time
// must not disturb, while the system clock gives the moment that identifies the play. Calling it
// again begins a new measurement and discards the old one.
void GameSessionTimer::start()
{
    const auto now = m_clock.now();
    const auto startedAt =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()).time_since_epoch();
    const std::lock_guard lock(m_mutex);
    m_start = now;
    m_end = now;
    m_elapsedSeconds = std::chrono::seconds(0);
    m_startedAt = startedAt;
    m_state = State::Running;
}

// The start in milliseconds since the epoch of the system clock. It stays the same until the next
// start(), which is what lets the records of one play agree on their identity.
SessionStart GameSessionTimer::startedAt() const
{
    const std::lock_guard lock(m_mutex);
    return SessionStart(m_startedAt);
}

void GameSessionTimer::stop()
{
    const auto now = m_clock.now();
    const std::lock_guard lock(m_mutex);
    // Makes a repeated stop harmless: the first end stands. The watching loop depends on this, as
    // its error path may stop a timer that was stopped before.
    if (m_state != State::Running) {
        return;
    }
    m_end = now;
    m_state = State::Stopped;
    // Cut to whole seconds: 90.7 s become 90.
    m_elapsedSeconds = std::chrono::duration_cast<std::chrono::seconds>(m_end - m_start);
}

// Returns the whole minutes played, up to now for a running timer and up to the stop for a stopped
// one. It is not const because it also refreshes the seconds that elapsed() returns.
std::chrono::minutes GameSessionTimer::playDuration()
{
    // The clock is read before the lock: a clock that waits (a test's) holds no reader of the pair.
    const auto now = m_clock.now();
    const std::lock_guard lock(m_mutex);
    std::chrono::steady_clock::duration elapsed{0};
    switch (m_state) {
    case State::NotStarted:
        break;
    case State::Running:
        // Since now was read before the lock, a start() in between can set m_start later than now.
        // The negative difference then counts as zero.
        elapsed = std::max(now - m_start, std::chrono::steady_clock::duration::zero());
        break;
    case State::Stopped:
        elapsed = m_end - m_start;
        break;
    }
    // Two callers may get the lock in another order than they read the clock; the maximum keeps
    // the later one from setting the seconds back.
    m_elapsedSeconds = std::max(m_elapsedSeconds, std::chrono::duration_cast<std::chrono::seconds>(elapsed));
    // Unfinished minutes are cut off: 119 s give 1 minute, 59 s give 0.
    return std::chrono::duration_cast<std::chrono::minutes>(elapsed);
}

// Not a live reading: the value is as fresh as the last playDuration() or stop(), and is 0 right
// after start().
std::chrono::seconds GameSessionTimer::elapsed() const
{
    const std::lock_guard lock(m_mutex);
    return m_elapsedSeconds;
}

// Starts nothing yet. Play time is measured on playTimeClock if one is given and otherwise on
// clock, which the waits use in either case.
GameRunner::GameRunner(fundamentals::GameReleaseKey releaseKey, std::uint64_t installationId,
                       const std::string& overlayExecutablePath,
                       const std::vector<process_launching::ProcessArgument>& overlayArguments, bool isProduction,
                       const fundamentals::SingleGameMode& singleGameMode,
                       const std::chrono::milliseconds& launchTimeout,
                       service_message_interchange::ClientServiceInterface& clientService,
                       service_message_interchange::AbstractCommServiceInterface& commService,
                       cloud_storage::CloudSavesSynchronizer& synchronizer, fundamentals::OverlaySupport overlaySupport,
                       const fundamentals::language::Language& language,
                       const preferences::DevPreferencesInterface& devPreferences,
                       const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                       const fundamentals::SimpleClock<std::chrono::steady_clock>* playTimeClock)
    : m_releaseKey(std::move(releaseKey)), m_installationId(installationId), m_clock(clock),
      m_sessionTimer(playTimeClock != nullptr ? *playTimeClock : clock), m_overlayExecutablePath(overlayExecutablePath),
      m_overlayArguments(overlayArguments), m_isProduction(isProduction), m_singleGameMode(singleGameMode),
      m_launchTimeout(launchTimeout), m_clientService(clientService), m_commService(commService),
      m_devPreferences(devPreferences), m_synchronizer(synchronizer), m_overlaySupport(overlaySupport),
      m_language(language)
{
}

GameRunner::~GameRunner()
{
    // Must come before the join: the loops end early only when they see this flag, so without it
    // the join would last until the game ends.
    m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    // A runner that was not started, or whose thread could not be created, has nothing to join,
    // and join() would throw. Destroying a thread that is still joinable would end the program.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Returns as soon as the thread is created; the launch and its failures are seen through the
// flags, signals and process list.
void GameRunner::start(const LaunchRequest& request, bool cloudSavesEnabled,
                       const offline_products::MiniManifestContents& miniManifest,
                       const fundamentals::Optional<website_data::ProductAuthorization>& authorization,
                       const product_management::ProductConfiguration& configuration, const std::uint64_t& userId,
                       std::uint16_t cloudSyncUserThreshold)
{
    // Set before the thread is created, so the new thread sees both values without a lock.
    m_gameDirectory = request.installFolder;
    m_userId = userId;
    if (m_overlaySupport == fundamentals::OverlaySupport::Enabled) {
        // A direct connection calls the slot in the emitting thread at once. The game's thread
        // runs no event loop that could deliver a queued call, and the slot locks what it shares
        // with that thread.
        connect(&m_commService, &service_message_interchange::AbstractCommServiceInterface::requestSucceeded, this,
                &GameRunner::onRequestSucceeded, Qt::DirectConnection);
    }
    Logger::Debug("Starting to run game: {}.", request.gameName);
    try {
        // std::thread copies the arguments, so the caller's objects may go away after this call.
        // m_thread must not be joinable here, as assigning to a joinable thread ends the program.
        m_thread = std::thread(&GameRunner::gameRunLoop, this, request, cloudSavesEnabled, miniManifest, authorization,
                               configuration.cloudSaves(), configuration.overlay(), userId, cloudSyncUserThreshold);
    } catch (const std::exception& error) {
        // No thread exists that could set these flags, so they are set here; otherwise whoever
        // watches them would see a game that is still starting.
        m_gameStarted = true;
        Logger::Error("Failed starting game. {}", error.what());
        m_gameClosed = true;
    }
}

// Starts an executable linked by the user. It goes without the wait for the communication service
// that gameRunLoop makes.
void GameRunner::startCustomExecutable(
    const LaunchRequest& request, const std::uint64_t& userId,
    const fundamentals::Optional<offline_products::MiniManifestContents>& miniManifest,
    const fundamentals::Optional<website_data::ProductAuthorization>& authorization,
    const fundamentals::Optional<product_management::CloudSavesConfiguration>& configuration, bool cloudSavesFlag,
    std::uint16_t cloudSyncUserThreshold)
{
    Logger::Debug("Starting to run custom executable: {}.", request.gameName);
    m_userId = userId;
    // Without the flag or the manifest the parameters stay as they are, normally empty, and both
    // syncs then skip their work. They are stored before the thread is created, as its first step
    // reads them.
    if (cloudSavesFlag && miniManifest) {
        const std::lock_guard lock(m_lock);
        m_cloudSyncParams =
            CloudSyncParams{true, *miniManifest, authorization, configuration, userId, cloudSyncUserThreshold};
    }
    try {
        m_thread = std::thread(&GameRunner::linkedExecutableLoop, this, request);
    } catch (const std::exception& error) {
        m_gameStarted = true;
        Logger::Error("Failed starting linked executable. {}", error.what());
        m_gameClosed = true;
    }
}

// Also false while no parameters are stored. After start() that lasts until gameRunLoop is past
// its wait for the service.
bool GameRunner::areACloudSavesEnabled() const
{
    const std::lock_guard lock(m_lock);
    return m_cloudSyncParams && m_cloudSyncParams->cloudSavesEnabled;
}

// The parameters are values because this runs on its own thread, after start() has returned. An
// abort is tested after each long step, so that the game is not launched once the runner is being
// shut down.
void GameRunner::gameRunLoop(LaunchRequest request, bool cloudSavesEnabled,
                             offline_products::MiniManifestContents miniManifest,
                             fundamentals::Optional<website_data::ProductAuthorization> authorization,
                             fundamentals::Optional<product_management::CloudSavesConfiguration> cloudSaves,
                             fundamentals::Optional<product_management::OverlayConfiguration> overlay,
                             std::uint64_t userId, std::uint16_t threshold)
{
    // Sets the flag on every way out, early returns included. Being the first local object it is
    // destroyed last, so the flag goes up after the other locals are gone.
    const fundamentals::ScopeExecutor closed("GameRunner set isGameClosed", [this] { m_gameClosed = true; });
    // Only cloud saves and the overlay need the service here; with neither wanted the game starts
    // at once.
    if (!m_commService.isConnected() &&
        (cloudSavesEnabled || m_overlaySupport == fundamentals::OverlaySupport::Enabled)) {
        // The wait counts from before its line is logged: whoever reads the line and then moves the
        // clock on has moved it within the wait.
        const auto waitStart = m_clock.now();
        Logger::Info("Waiting for Client to connect to Communication Service.");
        try {
            fundamentals::waitWhile(
                [this, waitStart] {
                    if (m_abort || m_commService.isConnected()) {
                        return false;
                    }
                    // The condition keeps the limit itself. At 29.9 s it goes on waiting, at 30 s
                    // it throws, and the handler below lets the game start anyway.
                    if (m_clock.now() - waitStart >= commServiceWaitLimit) {
                        throw fundamentals::TimeoutError();
                    }
                    return true;
                },
                m_clock, commServiceWaitInterval, std::chrono::seconds::zero());
        } catch (const error_handling::TracedError& error) {
            Logger::Error("Failed waiting for the Communication Service, continuing with running the game. The "
                          "features cloud saves and overlay will not be available. {}",
                          error.message());
        }
    }
    // The wait ends in the same way for a connection and for an abort, so the two are told apart
    // here.
    if (m_abort) {
        Logger::Info("Waiting for Client to connect to Communication Service was aborted.");
        return;
    }
    // Must be read before the manifest is moved into the parameters below.
    const auto playTasks = miniManifest.gamePlayTasks();
    {
        const std::lock_guard lock(m_lock);
        m_cloudSyncParams = CloudSyncParams{
            cloudSavesEnabled, std::move(miniManifest), std::move(authorization), std::move(cloudSaves), userId,
            threshold};
    }
    syncCloudSavesAtStart();
    if (!m_abort) {
        monitorProcessesLoop(request, playTasks, overlay);
    }
}

// The request's own launch action serves as the single play task, so startGameSessions matches the
// executable against its own path. The temporary list lives until the call returns, which covers
// the whole watching loop.
void GameRunner::linkedExecutableLoop(LaunchRequest request)
{
    const fundamentals::ScopeExecutor closed("GameRunner set isGameClosed", [this] { m_gameClosed = true; });
    syncCloudSavesAtStart();
    if (!m_abort) {
        monitorProcessesLoop(request, {request.launchAction}, fundamentals::nullOpt);
    }
}

// Blocks the launch until the sync is over. Its outcome does not prevent the game from starting: a
// failure is passed over, and the caller tests m_abort alone.
void GameRunner::syncCloudSavesAtStart()
{
    fundamentals::Optional<CloudSyncParams> params;
    {
        const std::lock_guard lock(m_lock);
        // Copied so that m_lock is free during the sync, which can take long and would otherwise
        // hold up areACloudSavesEnabled.
        params = m_cloudSyncParams;
    }
    if (!params) {
        Logger::Info("Skipping cloud sync for product '{}' before the game starts as no parameters have been "
                     "specified.",
                     m_releaseKey.str());
        return;
    }
    // The authorisation and the configuration are dereferenced further down, so both must be
    // present.
    if (!params->cloudSavesEnabled || !params->productAuthorization || !params->cloudSavesConfiguration) {
        Logger::Info("Skipping cloud sync for product '{}' before the game starts as the current state has enabled "
                     "cloud save {}, authorisation information present {}, and storage configuration present {}.",
                     m_releaseKey.str(), params->cloudSavesEnabled, params->productAuthorization.hasValue(),
                     params->cloudSavesConfiguration.hasValue());
        return;
    }
    const auto product = productId();
    CloudSyncProgressReporting reporting(
        *this, m_releaseKey, [this, product](unsigned int percent) { emit cloudSyncProgressUpdate(product, percent); });
    Logger::Info("Starting cloud sync before game '{}' starts.", m_releaseKey.str());
    // Before the game, saves are fetched but not uploaded, and missing ones are restored. The bit
    // for local deletion depends on the user's preference.
    int flags = cloud_storage::flagsForLocalDeletion(
                    preferences::ConfigurationProvider::instance().isCloudSyncLocalFileDeletionEnabled()) |
                cs::SYNCHRONIZATION_MODIFIER_DO_NOT_PUSH | cs::SYNCHRONIZATION_MODIFIER_RESTORE_MISSING;
    if (m_singleGameMode.enabled && m_devPreferences.enableCloudSavePushAtGameStartInSingleGameMode()) {
        // Replaces the flags instead of adding to them: uploading becomes possible, and the local
        // deletion choice is dropped as well.
        flags = cs::SYNCHRONIZATION_MODIFIER_RESTORE_MISSING;
    }
    auto result = m_synchronizer.syncIfPossible(
        gameCloudSyncAttributes, CloudSyncContext::GameStart, product, m_installationId, *params->productAuthorization,
        *params->cloudSavesConfiguration, params->miniManifestContents.installationPath,
        cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, static_cast<cs::SynchronizationModifierFlag>(flags),
        params->cloudSavesEnabled, std::chrono::minutes(0), m_abort, reporting.callback(), params->userId,
        params->cloudSyncUserThreshold);
    emit cloudSyncFinished(product);
    // The conflict comes before the quota because its resolution overwrites the result: a
    // resolution that ends in QuotaExceeded still reaches the acknowledgement below.
    if (result == CloudSyncResult::Conflict) {
        result = m_synchronizer.waitForConflictResolution(product, std::chrono::minutes(0), m_abort);
        if (service_message_interchange::isSyncResultFailure(result)) {
            Logger::Warning("Failed to resolve cloud sync conflict before game start for product '{}': {}.",
                            m_releaseKey.str(), result);
        }
    }
    if (result == CloudSyncResult::QuotaExceeded) {
        m_synchronizer.waitForQuotaExceededAcknowledgement(product, std::chrono::minutes(0), m_abort);
    }
}

// Blocks the caller until the thread of the game has ended, so it belongs after the game has
// closed. The join is required, as assigning to a joinable thread would end the program.
void GameRunner::scheduleCloudSavesSyncAfterGameEnd()
{
    if (m_abort) {
        return;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_thread = std::thread(&GameRunner::syncCloudSavesAfterGameEnd, this);
}

void GameRunner::syncCloudSavesAfterGameEnd()
{
    // Set on every way out, including the skips below, so that whoever waits for the sync is not
    // left waiting when there was nothing to do.
    const fundamentals::ScopeExecutor finished("Finished syncing cloud saves after game end",
                                               [this] { m_cloudSyncFinished = true; });
    fundamentals::Optional<CloudSyncParams> params;
    {
        const std::lock_guard lock(m_lock);
        params = m_cloudSyncParams;
    }
    if (!params) {
        Logger::Info("Skipping cloud sync for product '{}' after game end as no parameters have been specified.",
                     m_releaseKey.str());
        return;
    }
    if (!params->cloudSavesEnabled || !params->productAuthorization || !params->cloudSavesConfiguration) {
        return;
    }
    const auto product = productId();
    Logger::Info("Starting cloud sync after game '{}' ended.", m_releaseKey.str());
    // Must outlive the sync call, which holds its callback, and is asked through seen() at the end
    // of the method.
    CloudSyncProgressReporting reporting(
        *this, m_releaseKey, [this, product](unsigned int percent) { emit cloudSyncProgressUpdate(product, percent); });
    // Unlike before the game there is no modifier against pushing, so the saves just made can be
    // uploaded.
    const auto flags = cloud_storage::flagsForLocalDeletion(
        preferences::ConfigurationProvider::instance().isCloudSyncLocalFileDeletionEnabled());
    auto result = m_synchronizer.syncIfPossible(
        gameCloudSyncAttributes, CloudSyncContext::GameEnd, product, m_installationId, *params->productAuthorization,
        *params->cloudSavesConfiguration, params->miniManifestContents.installationPath,
        cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, flags, params->cloudSavesEnabled, std::chrono::minutes(0), m_abort,
        reporting.callback(), params->userId, params->cloudSyncUserThreshold);
    emit cloudSyncFinished(product);
    if (result == CloudSyncResult::Conflict) {
        result = m_synchronizer.waitForConflictResolution(product, std::chrono::minutes(0), m_abort);
        if (service_message_interchange::isSyncResultFailure(result)) {
            Logger::Warning("Failed to resolve cloud sync conflict after game exit for product '{}': {}.",
                            product.str(), result);
        }
    }
    if (result == CloudSyncResult::QuotaExceeded) {
        // The result is kept here, unlike before the game, because the notification below depends
        // on it.
        result = m_synchronizer.waitForQuotaExceededAcknowledgement(product, std::chrono::minutes(0), m_abort);
    }
    // Tells the user of the outcome only if the synchroniser reported progress, so a sync that did
    // nothing visible stays silent, as does an aborted one. After a resolved conflict it is the
    // result of the resolution that counts.
    if (reporting.seen() && result != CloudSyncResult::Aborted) {
        emit sendCloudStorageSyncResultNotification(product, params->miniManifestContents.name,
                                                    result == CloudSyncResult::Success);
    }
}

// Called at each check of the watching loop and writes only when another full minute is reached:
// with a check every 2 s, about one call in 30 writes. recorded belongs to the caller and holds
// the minutes of the record that stands, 0 for none.
void GameRunner::recordPlaySoFar(std::chrono::minutes& recorded)
{
    // Only the sessions the client stores: those of its own and of the generic platform.
    const auto platform = m_releaseKey.platform();
    // A user id of 0 means that there is nobody to record the play for.
    if (m_userId == 0 ||
        (platform != fundamentals::known_platform::Qov && platform != fundamentals::known_platform::Generic)) {
        return;
    }
    const auto minutes = m_sessionTimer.playDuration();
    // The rule of the finished session's store: play that would not be stored has no record either
    // (play-time tracking switched off during the play withdraws the one there).
    if (GameSessionStorer::sessionStoringOf(minutes) != GameSessionStorer::SessionStoring::Stored) {
        // There is something to withdraw only if a record was written. recorded goes back to 0
        // only when the withdrawal succeeded, so a failed one is tried again at the next check.
        if (recorded > std::chrono::minutes(0) &&
            internals::withdrawRunningGameSession(m_userId, m_releaseKey, m_sessionTimer.startedAt())) {
            recorded = std::chrono::minutes(0);
        }
        return;
    }
    // With 5 recorded, 5 min 40 s still counts as 5 and is skipped; at 6 min the record is written
    // anew.
    if (minutes <= recorded) {
        return;
    }
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    // recorded moves on only after a successful write, so a failed one is repeated at the next
    // check and not a minute later.
    if (internals::recordRunningGameSession({m_userId, {m_releaseKey, minutes, now}, m_sessionTimer.startedAt()})) {
        recorded = minutes;
    }
}

std::chrono::minutes GameRunner::playDuration()
{
    return m_sessionTimer.playDuration();
}

}  // namespace tolvan::game_tracking::internals
