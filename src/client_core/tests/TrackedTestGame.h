#pragma once

#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "game_tracking/GamePlay.h"
#include "game_tracking/LaunchRequest.h"
#include "game_tracking/tests/LaunchTestPrograms.h"
#include "offline_products/LaunchAction.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/ProductConfiguration.h"
#include "service_message_interchange/AbstractCommServiceInterface.h"
#include "test_support/FileContents.h"

#include <filesystem>
#include <string>

namespace TolvanClient::proxy_test {

// The user who plays a tracked test game.
constexpr unsigned long long trackedTestGameUserId = 4242;

// The test game launched through the proxy's tracker, without cloud saves or the overlay: tracked
// (waiting to run) at once, it runs until quit. Going, it quits the game and joins the tracker's
// runners, so no runner outlives the synchroniser it was lent.
class TrackedTestGame {
public:
    TrackedTestGame(tolvan::game_tracking::GamePlay& tracker,
                    tolvan::service_message_interchange::AbstractCommServiceInterface& commService,
                    const tolvan::fundamentals::GameReleaseKey& key, const std::filesystem::path& folder)
        : m_tracker(tracker),
          m_program(tolvan::game_tracking::testing_support::installTestGame(folder / "bin" / "game"))
    {
        const tolvan::offline_products::LaunchAction action(
            tolvan::offline_products::LaunchType::File, tolvan::offline_products::LaunchCategory::Game, "Tolvan Quest",
            "Play", "bin/game", "", "", "", true, false, false, {});
        const tolvan::fundamentals::language::Language language("en-US");
        const tolvan::game_tracking::LaunchRequest request(action, key, folder.string(), 1ULL, language, "Tolvan Quest",
                                                           "");
        const tolvan::fundamentals::ProductId productId(key.platformProductId());
        const tolvan::offline_products::MiniManifestContents manifest(productId, folder.string(), {}, language,
                                                                      "Tolvan Quest", {action}, 1ULL);
        m_tracker.launchQovGame(request, 1, tolvan::fundamentals::OverlaySupport::Disabled, false, manifest,
                                tolvan::fundamentals::nullOpt,
                                tolvan::product_management::ProductConfiguration(productId), commService,
                                m_synchronizer, trackedTestGameUserId, 1000, language);
    }
    ~TrackedTestGame()
    {
        quit();
        m_tracker.clearTrackedGames();
        m_tracker.clearCloudSyncJobs();
    }
    TrackedTestGame(const TrackedTestGame&) = delete;
    TrackedTestGame& operator=(const TrackedTestGame&) = delete;

    // True once the game process wrote its start (the caller pumps meanwhile).
    bool hasStarted() const { return std::filesystem::exists(m_program.string() + ".run"); }
    void quit() { tolvan::test_support::writeFileContents(m_program.string() + ".quit", ""); }

private:
    tolvan::game_tracking::GamePlay& m_tracker;
    std::filesystem::path m_program;
    tolvan::cloud_storage::CloudSavesSynchronizer m_synchronizer;
};

}  // namespace TolvanClient::proxy_test
