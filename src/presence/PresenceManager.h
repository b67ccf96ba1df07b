#pragma once

#include "communication/ActionPublisher.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "presence/Presence.h"
#include "presence/PresenceInformation.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/OperationScheduler.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::presence {

// Keeps the signed-in user's own presence on the presence service true and alive: an update when
// the status or the played game changes, the current state again as a heartbeat, a status changed
// elsewhere adopted without being sent back, and the presence cleared when the client shuts down.
// Every service call is an operation of a one-at-a-time executor, so updates, heartbeats and the
// final clear keep their order; slots, consumers and the error handler run on the main thread.
class PresenceManager : public QObject, public communication::ActionPublisher {
    Q_OBJECT

public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    // Told every status the manager adopts, with the user's id.
    using StorePresence = std::function<void(unsigned long long userId, Presence presence)>;

    PresenceManager(const Clock& clock, http::AuthenticatedRequestSender& sender, StorePresence storePresence,
                    Presence initialPresence);
    ~PresenceManager() override;

    void startPresenceHeartbeat(const std::chrono::milliseconds& interval);
    void stopPresenceHeartbeat();
    // Starts a heartbeat when one is due, then runs the consumers of finished operations.
    void processData();
    void shutdown();
    bool isPresenceUpdateInProgress() const;
    bool isHeartbeatActive() const { return m_heartbeatActive; }
    PresenceInformation currentPresence() const;

signals:
    void presenceExternallyChanged(tolvan::presence::Presence presence);

public slots:
    void onGameStarted(const tolvan::fundamentals::GameReleaseKey& release,
                       const std::vector<tolvan::fundamentals::GameReleaseKey>& trackedReleases);
    void onGameFinished(const tolvan::fundamentals::GameReleaseKey& release,
                        const std::vector<tolvan::fundamentals::GameReleaseKey>& stillTrackedReleases);
    // The user chose a presence on this client.
    void onPresenceChanged(tolvan::presence::Presence presence);
    // The push channel reports the user's own presence, possibly chosen elsewhere.
    void onNewOwnPresenceStatus(tolvan::presence::Presence presence);
    void onShutdownStarted();

private:
    void scheduleSendPresenceUpdate(const fundamentals::Optional<Presence>& presence,
                                    const fundamentals::Optional<fundamentals::GameReleaseKey>& nowPlaying,
                                    bool forceUpdate, std::function<void(void* const&)> consumer);
    void restartHeartbeatScheduler();
    void* sendPresenceHeartbeat(const fundamentals::AbortSignal& abort);
    void clearPresence();
    // Logs a presence that could not be sent: an error, unless the client's stop aborted it.
    void presenceFailed(const std::exception& error) const;

    bool m_shuttingDown = false;
    const Clock& m_clock;
    http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor m_executor;
    scheduling::OperationScheduler<void*> m_heartbeat;
    bool m_heartbeatActive = false;
    std::chrono::milliseconds m_heartbeatInterval{0};
    mutable std::mutex m_mutex;
    Presence m_presence;
    fundamentals::Optional<fundamentals::GameReleaseKey> m_nowPlaying;
    const StorePresence m_storePresence;
};

}  // namespace tolvan::presence
