#include "presence/PresenceManager.h"

#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "presence/PresenceActions.h"
#include "presence/internals/PresenceApi.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace tolvan::presence {

using service_library::Logger;

namespace {

// Only a release of the store's own platform is ever shown as now playing.
fundamentals::Optional<fundamentals::GameReleaseKey>
selectTrackedRelease(const std::vector<fundamentals::GameReleaseKey>& releases)
{
    for (const auto& release : releases) {
        if (release.platform() == fundamentals::known_platform::Qov) {
            return release;
        }
    }
    return {};
}

std::string presenceGameText(const fundamentals::Optional<fundamentals::GameReleaseKey>& game)
{
    return game.hasValue() ? game->str() : std::string("none");
}

}  // namespace

void PresenceManager::presenceFailed(const std::exception& error) const
{
    // The backend takes the client as offline once its heartbeats stop.
    http::logFailureUnlessTheStop(m_sender, error, "Failed to update user presence", "The presence was not sent");
}

PresenceManager::PresenceManager(const Clock& clock, http::AuthenticatedRequestSender& sender,
                                 StorePresence storePresence, Presence initialPresence)
    : m_clock(clock), m_sender(sender), m_executor("Presence sender", 1),
      m_heartbeat(
          m_executor, "Presence heartbeat",
          [this](const fundamentals::AbortSignal& abort) { return sendPresenceHeartbeat(abort); }, scheduling::noOp,
          [this](const std::exception& error) { presenceFailed(error); }),
      m_presence(initialPresence), m_storePresence(std::move(storePresence))
{
    Logger::Info("Created presence manager with initial presence '{}'.", initialPresence);
}

PresenceManager::~PresenceManager()
{
    m_executor.shutdown();
}

void PresenceManager::scheduleSendPresenceUpdate(const fundamentals::Optional<Presence>& presence,
                                                 const fundamentals::Optional<fundamentals::GameReleaseKey>& nowPlaying,
                                                 bool forceUpdate, std::function<void(void* const&)> consumer)
{
    m_executor.runProducer<void*>(
        "Presence update",
        [this, presence, nowPlaying, forceUpdate](const fundamentals::AbortSignal& abort) -> void* {
            Logger::Info("Updating presence: presence status {}; now playing set to '{}'; {}forced.",
                         presence.hasValue() ? fmt::format("changed to {}", *presence) : std::string("not changed"),
                         presenceGameText(nowPlaying), forceUpdate ? "" : "not ");
            internals::PresenceApi api(m_sender, abort);
            api.setPresence(presence, nowPlaying, forceUpdate);
            Logger::Info("Finished updating presence.");
            return scheduling::OperationExecutor::NoProducerReturnValue;
        },
        [consumer = std::move(consumer)](void*&& value) { consumer(value); },
        [this](const std::exception& error) { presenceFailed(error); });
}

void PresenceManager::restartHeartbeatScheduler()
{
    if (!m_heartbeatActive) {
        return;
    }
    Logger::Debug("Restarting heartbeat with interval of {}ms.", m_heartbeatInterval.count());
    m_heartbeat.startTimer(m_heartbeatInterval, m_clock);
}

void* PresenceManager::sendPresenceHeartbeat(const fundamentals::AbortSignal& abort)
{
    if (abort) {
        Logger::Info("Dropping sending presence heartbeat because presence manager is shutting down.");
        return scheduling::OperationExecutor::NoProducerReturnValue;
    }
    const auto state = currentPresence();
    Logger::Info("Sending presence heartbeat: presence '{}', now playing '{}'.", state.presence,
                 presenceGameText(state.gamePlayed));
    internals::PresenceApi api(m_sender, abort);
    api.setPresence(state.presence, state.gamePlayed, false);
    Logger::Info("Finished sending presence heartbeat.");
    return scheduling::OperationExecutor::NoProducerReturnValue;
}

void PresenceManager::clearPresence()
{
    m_executor.runProducer<void*>(
        "Clearing presence",
        [this](const fundamentals::AbortSignal& abort) -> void* {
            Logger::Info("Clearing presence.");
            internals::PresenceApi api(m_sender, abort);
            api.clearPresence();
            Logger::Info("Finished clearing presence.");
            return scheduling::OperationExecutor::NoProducerReturnValue;
        },
        scheduling::noOp, [this](const std::exception& error) { presenceFailed(error); });
}

void PresenceManager::startPresenceHeartbeat(const std::chrono::milliseconds& interval)
{
    Logger::Debug("Starting presence heartbeat scheduler with interval of {}ms.", interval.count());
    m_heartbeatInterval = interval;
    m_heartbeat.startTimer(interval, m_clock);
    m_heartbeatActive = true;
    m_executor.runProducer<void*>(
        "Initial presence heartbeat",
        [this](const fundamentals::AbortSignal& abort) -> void* {
            internals::PresenceApi api(m_sender, abort);
            const auto retrieved = api.userPresence(m_sender.userId());
            if (retrieved.presence == Presence::Offline) {
                return sendPresenceHeartbeat(abort);
            }
            Logger::Info("Retrieved already existing presence ({}) while starting presence heartbeat.",
                         retrieved.presence);
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_presence = retrieved.presence;
            }
            m_storePresence(m_sender.userId(), retrieved.presence);
            return scheduling::OperationExecutor::NoProducerReturnValue;
        },
        scheduling::noOp, [this](const std::exception& error) { presenceFailed(error); });
}

void PresenceManager::stopPresenceHeartbeat()
{
    if (!m_heartbeatActive) {
        return;
    }
    Logger::Debug("Stopping presence heartbeat scheduler.");
    m_heartbeat.stopTimer();
    m_heartbeatActive = false;
}

void PresenceManager::processData()
{
    if (m_heartbeatActive) {
        (void)m_heartbeat.scheduleIfPossible();
    }
    m_executor.runConsumers(std::chrono::milliseconds(0));
}

void PresenceManager::shutdown()
{
    Logger::Info("Presence manager shutting down.");
    m_shuttingDown = true;
    m_heartbeat.stopTimer();
    m_heartbeatActive = false;
    m_executor.shutdown();
}

bool PresenceManager::isPresenceUpdateInProgress() const
{
    return !m_executor.empty();
}

PresenceInformation PresenceManager::currentPresence() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return {m_presence, m_nowPlaying};
}

void PresenceManager::onGameStarted(const fundamentals::GameReleaseKey& release,
                                    const std::vector<fundamentals::GameReleaseKey>&)
{
    if (m_shuttingDown) {
        Logger::Info("Dropping 'onGameStarted' event for '{}' because presence manager is shutting down.", release);
        return;
    }
    const auto tracked = currentPresence().gamePlayed;
    if (tracked.hasValue()) {
        Logger::Debug("New game ({}) started while another ({}) is still running. No need to update presence.", release,
                      *tracked);
        return;
    }
    const auto selected = selectTrackedRelease({release});
    if (!selected.hasValue()) {
        Logger::Debug("Newly started release ({}) is not supported by presence.", release);
        return;
    }
    Logger::Info("Scheduling presence update: currently played game changed to '{}'.", presenceGameText(selected));
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_nowPlaying = selected;
    }
    scheduleSendPresenceUpdate({}, selected, false, scheduling::noOp);
    restartHeartbeatScheduler();
}

void PresenceManager::onGameFinished(const fundamentals::GameReleaseKey& release,
                                     const std::vector<fundamentals::GameReleaseKey>& stillTrackedReleases)
{
    if (m_shuttingDown) {
        Logger::Info("Dropping 'onGameFinished' event for '{}' because presence manager is shutting down.", release);
        return;
    }
    fundamentals::Optional<fundamentals::GameReleaseKey> selected;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_nowPlaying.hasValue() || *m_nowPlaying != release) {
            Logger::Debug("Currently tracked game ({}) hasn't changed. No need to update presence.",
                          presenceGameText(m_nowPlaying));
            return;
        }
        selected = selectTrackedRelease(stillTrackedReleases);
        Logger::Info("Scheduling presence update: currently played game changed to '{}'.", presenceGameText(selected));
        m_nowPlaying = selected;
    }
    scheduleSendPresenceUpdate({}, selected, true, scheduling::noOp);
    restartHeartbeatScheduler();
}

void PresenceManager::onPresenceChanged(Presence presence)
{
    if (m_shuttingDown) {
        Logger::Info("Dropping 'onPresenceChanged' event for '{}' because presence manager is shutting down.",
                     presence);
        return;
    }
    if (presence == Presence::Offline) {
        return;
    }
    fundamentals::Optional<fundamentals::GameReleaseKey> nowPlaying;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (presence == m_presence) {
            Logger::Debug("Current presence status ({}) hasn't changed. No need to update presence.", presence);
            return;
        }
        Logger::Info("Scheduling presence update: presence changed to '{}'.", presence);
        m_presence = presence;
        nowPlaying = m_nowPlaying;
    }
    m_storePresence(m_sender.userId(), presence);
    scheduleSendPresenceUpdate(presence, nowPlaying, false, [this, presence](void* const&) {
        publishAction(std::make_unique<PresenceChangedAction>(presence));
    });
    restartHeartbeatScheduler();
}

void PresenceManager::onNewOwnPresenceStatus(Presence presence)
{
    if (m_shuttingDown) {
        Logger::Info("Dropping 'onNewOwnPresenceStatus' event for '{}' because presence manager is shutting down.",
                     presence);
        return;
    }
    if (presence == Presence::Offline) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (presence == m_presence) {
            Logger::Debug("Current presence status ({}) is the same as externally changed.", presence);
            return;
        }
        Logger::Info("Presence externally changed to '{}'.", presence);
        m_presence = presence;
    }
    m_storePresence(m_sender.userId(), presence);
    restartHeartbeatScheduler();
    emit presenceExternallyChanged(presence);
}

void PresenceManager::onShutdownStarted()
{
    if (m_shuttingDown) {
        Logger::Info("Dropping 'onShutdownStarted' event because presence manager is shutting down.");
        return;
    }
    stopPresenceHeartbeat();
    clearPresence();
}

}  // namespace tolvan::presence
