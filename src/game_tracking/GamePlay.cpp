#include "game_tracking/GamePlay.h"

#include "offline_products/MiniManifestContents.h"
#include "product_management/CloudSavesConfiguration.h"
#include "product_management/ProductConfiguration.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "website_data/ProductAuthorization.h"

#include <utility>

namespace tolvan::game_tracking {

GamePlay::GamePlay(std::unique_ptr<service_message_interchange::ClientServiceInterface> clientService)
    : m_clientService(std::move(clientService))
{
}

GamePlay::~GamePlay() = default;

bool GamePlay::startTracking(const fundamentals::GameReleaseKey& releaseKey)
{
    return m_tracked.try_emplace(releaseKey).second;
}

void GamePlay::launchQovGame(const LaunchRequest& request, unsigned long long installationId,
                             fundamentals::OverlaySupport overlay, bool cloudSavesSynchronised,
                             const offline_products::MiniManifestContents& /*contents*/,
                             const fundamentals::Optional<website_data::ProductAuthorization>& authorization,
                             const product_management::ProductConfiguration& configuration,
                             service_message_interchange::CommServiceInterface& /*commService*/,
                             cloud_storage::CloudSavesSynchronizer& /*synchronizer*/, const unsigned long long& userId,
                             unsigned short userActionPermille, const fundamentals::language::Language& clientLanguage)
{
    service_library::Logger::Info("Trying to launch the game: {} ({}).", request.gameName, request.releaseKey.str());
    const std::lock_guard lock(m_mutex);
    if (!startTracking(request.releaseKey)) {
        return;
    }
    m_qovLaunches.push_back(QovLaunch{request, installationId, overlay, cloudSavesSynchronised,
                                      authorization.hasValue(), configuration.isCloudSavesSupported(), userId,
                                      userActionPermille, clientLanguage.code()});
}

void GamePlay::launchCustomPlayTaskExecutable(
    const LaunchRequest& request, unsigned long long installationId,
    service_message_interchange::CommServiceInterface& /*commService*/,
    cloud_storage::CloudSavesSynchronizer& /*synchronizer*/,
    const fundamentals::Optional<offline_products::MiniManifestContents>& contents,
    const fundamentals::Optional<website_data::ProductAuthorization>& authorization,
    const fundamentals::Optional<product_management::CloudSavesConfiguration>& cloudSaves,
    const unsigned long long& userId, unsigned short userActionPermille)
{
    service_library::Logger::Info("Trying to launch custom play task executable for game: {} ({}).", request.gameName,
                                  request.releaseKey.str());
    const std::lock_guard lock(m_mutex);
    if (!startTracking(request.releaseKey)) {
        return;
    }
    m_customLaunches.push_back(CustomLaunch{request, installationId, contents.hasValue(), authorization.hasValue(),
                                            cloudSaves.hasValue(), userId, userActionPermille});
}

void GamePlay::clearTrackedGames()
{
    const std::lock_guard lock(m_mutex);
    m_tracked.clear();
}

void GamePlay::clearCloudSyncJobs()
{
    const std::lock_guard lock(m_mutex);
    ++m_cloudSyncClears;
}

bool GamePlay::isTrackingGame() const
{
    const std::lock_guard lock(m_mutex);
    return !m_tracked.empty();
}

bool GamePlay::isTrackingGame(const fundamentals::GameReleaseKey& releaseKey) const
{
    const std::lock_guard lock(m_mutex);
    return m_tracked.contains(releaseKey);
}

std::vector<process_launching::ProcessInfo>
GamePlay::processesForGame(const fundamentals::GameReleaseKey& releaseKey) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_tracked.find(releaseKey);
    return found == m_tracked.end() ? std::vector<process_launching::ProcessInfo>{} : found->second.processes;
}

std::vector<fundamentals::GameReleaseKey> GamePlay::trackedGames() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<fundamentals::GameReleaseKey> keys;
    keys.reserve(m_tracked.size());
    for (const auto& [key, tracked] : m_tracked) {
        keys.push_back(key);
    }
    return keys;
}

std::map<fundamentals::GameReleaseKey, std::chrono::minutes> GamePlay::gameTime() const
{
    const std::lock_guard lock(m_mutex);
    std::map<fundamentals::GameReleaseKey, std::chrono::minutes> times;
    for (const auto& [key, tracked] : m_tracked) {
        times.emplace(key, tracked.playedSoFar);
    }
    return times;
}

void GamePlay::setTrackedGame(const fundamentals::GameReleaseKey& releaseKey, std::chrono::minutes playedSoFar,
                              std::vector<process_launching::ProcessInfo> processes)
{
    const std::lock_guard lock(m_mutex);
    m_tracked[releaseKey] = Tracked{playedSoFar, std::move(processes)};
}

void GamePlay::recordLaunch(const fundamentals::GameReleaseKey& releaseKey)
{
    setTrackedGame(releaseKey, std::chrono::minutes(0));
}

void GamePlay::removeTrackedGame(const fundamentals::GameReleaseKey& releaseKey)
{
    const std::lock_guard lock(m_mutex);
    m_tracked.erase(releaseKey);
}

std::vector<GamePlay::QovLaunch> GamePlay::qovLaunches() const
{
    const std::lock_guard lock(m_mutex);
    return m_qovLaunches;
}

std::vector<GamePlay::CustomLaunch> GamePlay::customLaunches() const
{
    const std::lock_guard lock(m_mutex);
    return m_customLaunches;
}

unsigned int GamePlay::cloudSyncClears() const
{
    const std::lock_guard lock(m_mutex);
    return m_cloudSyncClears;
}

}  // namespace tolvan::game_tracking
