#include "presence/PresenceManager.h"

#include "http/RequestSender.h"
#include "service_library/Logger.h"

#include <algorithm>
#include <utility>

namespace tolvan::presence {

using service_library::Logger;

PresenceManager::PresenceManager(const Clock& clock, http::AuthenticatedRequestSender& sender,
                                 StorePresence storePresence, Presence initialPresence)
    : m_clock(clock), m_sender(sender), m_storePresence(std::move(storePresence)), m_presence(initialPresence)
{
}

PresenceManager::~PresenceManager() = default;

void PresenceManager::startPresenceHeartbeat(std::chrono::milliseconds interval)
{
    if (m_shutdownStarted) {
        return;
    }
    m_heartbeatInterval = interval;
    m_heartbeatStarted = m_clock.now();
    ++m_heartbeatStarts;
}

void PresenceManager::stopPresenceHeartbeat()
{
    if (m_heartbeatInterval) {
        ++m_heartbeatStops;
    }
    m_heartbeatInterval.reset();
}

void PresenceManager::onShutdownStarted()
{
    m_shutdownStarted = true;
}

void PresenceManager::shutdown()
{
    stopPresenceHeartbeat();
    m_shutDown = true;
}

void PresenceManager::processData() {}

void PresenceManager::onGameStarted(const fundamentals::GameReleaseKey& key,
                                    const std::vector<fundamentals::GameReleaseKey>&)
{
    if (std::find(m_playedGames.begin(), m_playedGames.end(), key) == m_playedGames.end()) {
        m_playedGames.push_back(key);
    }
}

void PresenceManager::onGameFinished(const fundamentals::GameReleaseKey& key,
                                     const std::vector<fundamentals::GameReleaseKey>&)
{
    std::erase(m_playedGames, key);
}

void PresenceManager::onPresenceChanged(Presence presence)
{
    m_presence = presence;
    const std::uint64_t userId = m_sender.userId();
    if (userId != 0 && m_storePresence) {
        m_storePresence(userId, presence);
    }
}

void PresenceManager::onNewOwnPresenceStatus(Presence presence)
{
    if (presence == m_presence) {
        return;
    }
    m_presence = presence;
    const std::uint64_t userId = m_sender.userId();
    if (userId != 0 && m_storePresence) {
        m_storePresence(userId, presence);
    }
    emit presenceExternallyChanged(presence);
}

}  // namespace tolvan::presence
