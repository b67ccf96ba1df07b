#include "game_tracking/GamePlay.h"

#include "service_message_interchange/ClientServiceInterface.h"

#include <utility>

namespace tolvan::game_tracking {

GamePlay::GamePlay(std::unique_ptr<service_message_interchange::ClientServiceInterface> clientService)
    : m_clientService(std::move(clientService))
{
}

GamePlay::~GamePlay() = default;

void GamePlay::recordLaunch(const fundamentals::GameReleaseKey& releaseKey)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_tracked.push_back(releaseKey);
}

void GamePlay::clearTrackedGames()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_tracked.clear();
}

void GamePlay::clearCloudSyncJobs()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_cloudSyncClears;
}

bool GamePlay::isTrackingGame() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !m_tracked.empty();
}

std::vector<fundamentals::GameReleaseKey> GamePlay::trackedGames() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_tracked;
}

unsigned int GamePlay::cloudSyncClears() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_cloudSyncClears;
}

}  // namespace tolvan::game_tracking
