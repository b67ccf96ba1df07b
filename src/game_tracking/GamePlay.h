#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <QObject>

#include <memory>
#include <mutex>
#include <vector>

namespace tolvan::service_message_interchange {
class ClientServiceInterface;
}

namespace tolvan::game_tracking {

// Launches and tracks games. Starting game processes is not served by it yet: it records the
// launches asked for and keeps them as the tracked games until they are cleared.
class GamePlay : public QObject {
    Q_OBJECT
public:
    explicit GamePlay(std::unique_ptr<service_message_interchange::ClientServiceInterface> clientService);
    ~GamePlay() override;

    void recordLaunch(const fundamentals::GameReleaseKey& releaseKey);
    // Main-thread step.
    void processRunningGames() {}
    void clearTrackedGames();
    void clearCloudSyncJobs();

    bool isTrackingGame() const;
    std::vector<fundamentals::GameReleaseKey> trackedGames() const;
    unsigned int cloudSyncClears() const;

signals:
    void gameStarted(const tolvan::fundamentals::GameReleaseKey& releaseKey);
    void gameClosed(const tolvan::fundamentals::GameReleaseKey& releaseKey);

private:
    std::unique_ptr<service_message_interchange::ClientServiceInterface> m_clientService;
    mutable std::mutex m_mutex;
    std::vector<fundamentals::GameReleaseKey> m_tracked;
    unsigned int m_cloudSyncClears = 0;
};

}  // namespace tolvan::game_tracking
