#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "presence/Presence.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::presence {

// The user's own presence and its heartbeat towards the backend. This form keeps the presence, the
// heartbeat's state and the games the user plays; the heartbeat requests themselves are not sent.
// Main thread.
class PresenceManager : public QObject {
    Q_OBJECT

public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    // Stores the presence chosen by a user, to be read back at the next start.
    using StorePresence = std::function<void(std::uint64_t userId, Presence presence)>;

    PresenceManager(const Clock& clock, http::AuthenticatedRequestSender& sender, StorePresence storePresence,
                    Presence initialPresence);
    ~PresenceManager() override;

    void startPresenceHeartbeat(std::chrono::milliseconds interval);
    void stopPresenceHeartbeat();
    void onShutdownStarted();
    void shutdown();
    void processData();
    void onGameStarted(const fundamentals::GameReleaseKey& key, const std::vector<fundamentals::GameReleaseKey>& keys);
    void onGameFinished(const fundamentals::GameReleaseKey& key, const std::vector<fundamentals::GameReleaseKey>& keys);
    // The user chose a presence on this client.
    void onPresenceChanged(Presence presence);
    // The backend reports the user's own presence, possibly chosen elsewhere.
    void onNewOwnPresenceStatus(Presence presence);
    Presence currentPresence() const { return m_presence; }

    bool heartbeatRunning() const { return m_heartbeatInterval.hasValue(); }
    fundamentals::Optional<std::chrono::milliseconds> heartbeatInterval() const { return m_heartbeatInterval; }
    unsigned heartbeatStarts() const { return m_heartbeatStarts; }
    unsigned heartbeatStops() const { return m_heartbeatStops; }
    const std::vector<fundamentals::GameReleaseKey>& playedGames() const { return m_playedGames; }
    bool shutdownStarted() const { return m_shutdownStarted; }
    bool isShutDown() const { return m_shutDown; }

signals:
    void presenceExternallyChanged(tolvan::presence::Presence presence);

private:
    const Clock& m_clock;
    http::AuthenticatedRequestSender& m_sender;
    StorePresence m_storePresence;
    Presence m_presence;
    fundamentals::Optional<std::chrono::milliseconds> m_heartbeatInterval;
    std::chrono::steady_clock::time_point m_heartbeatStarted{};
    unsigned m_heartbeatStarts = 0;
    unsigned m_heartbeatStops = 0;
    std::vector<fundamentals::GameReleaseKey> m_playedGames;
    bool m_shutdownStarted = false;
    bool m_shutDown = false;
};

}  // namespace tolvan::presence
