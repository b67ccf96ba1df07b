#pragma once

#include "authentication/UserOnlineState.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/SingleGameMode.h"
#include "game_tracking/LaunchRequest.h"
#include "game_tracking/tests/LaunchTestPrograms.h"
#include "offline_products/LaunchAction.h"
#include "offline_products/MiniManifestContents.h"
#include "preferences/PreferencesInterface.h"
#include "preferences/StoragePath.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "process_launching/ProcessArgument.h"
#include "product_management/CloudSavesConfiguration.h"
#include "product_management/ProductConfiguration.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "service_message_interchange/CommServiceLauncher.h"
#include "test_support/CloudStorageStandIn.h"
#include "test_support/CommServiceStandInLink.h"
#include "test_support/FileContents.h"
#include "test_support/InProcessCommService.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/ServiceCallsPump.h"
#include "test_support/TemporaryDirectory.h"
#include "website_data/ProductAuthorization.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <tolvan_communication_service.pb.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::game_tracking::testing_support {

inline constexpr auto aMinute = std::chrono::minutes(1);

class LaunchDevPreferences : public preferences::DevPreferencesInterface {
public:
    bool enableCloudSavePushAtGameStartInSingleGameMode() const override { return pushInSingleGameMode; }
    bool pushInSingleGameMode = false;
};

inline offline_products::LaunchAction playTask(const std::string& path,
                                               std::vector<offline_products::AdditionalPath> additional = {})
{
    return offline_products::LaunchAction(offline_products::LaunchType::File, offline_products::LaunchCategory::Game,
                                          "Tolvan Quest", "Play", path, "", "", "", true, false, false,
                                          std::move(additional));
}

// Games launched on the real link to the stand-in (with its cloud storage), the games real
// children in a temporary install folder; the link is pumped on the test thread.
class GameLaunchFixture : public ::testing::Test {
protected:
    // The launch's failure reports are typed reports, which need a client environment.
    const problem_reports::TestClientEnvironment m_reportEnvironment;

    ~GameLaunchFixture() override
    {
        quitGames();
        synchronizer.reset();
        link.stop(false);
        for (const int pid : started) {
            killProgram(pid);
        }
    }

    // Tells every test game to quit; a derived fixture calls it before it ends its runners.
    void quitGames()
    {
        for (const auto& game : games) {
            test_support::writeFileContents(game.string() + ".quit", "");
        }
    }

    void connect()
    {
        link.start("", "", "");
        ASSERT_TRUE(pumpUntil([this] { return link.isConnected(); }));
    }

    bool pumpUntil(const std::function<bool()>& condition)
    {
        return test_support::pumpServiceCallsUntil(link, condition);
    }

    void makeSynchronizer()
    {
        synchronizer = std::make_unique<cloud_storage::CloudSavesSynchronizer>(
            std::make_unique<service_message_interchange::ClientServiceInterface>(), link, online);
    }

    LaunchRequest request(const offline_products::LaunchAction& action, const fundamentals::GameReleaseKey& key) const
    {
        return LaunchRequest(action, key, install.string(), 5117ULL, fundamentals::language::Language("en-US"),
                             "Tolvan Quest", "");
    }

    offline_products::MiniManifestContents manifest(std::vector<offline_products::LaunchAction> actions) const
    {
        return offline_products::MiniManifestContents(fundamentals::ProductId("1"), install.string(), {},
                                                      fundamentals::language::Language("en-US"), "Tolvan Quest",
                                                      std::move(actions), 5117ULL);
    }

    // Cloud saves of product 1 in the "saves" folder.
    product_management::ProductConfiguration cloudSavesConfiguration() const
    {
        product_management::CloudSavesLocationSet locations;
        locations.insert(product_management::CloudSavesLocation("saves", saves.string(), QRegularExpression()));
        return product_management::ProductConfiguration(
            fundamentals::ProductId("1"),
            product_management::CloudSavesConfiguration(fundamentals::ProductId("1"), locations, true),
            fundamentals::nullOpt, fundamentals::nullOpt, {});
    }

    std::filesystem::path addGame(const std::string& relative)
    {
        auto game = installTestGame(install / relative);
        games.push_back(game);
        return game;
    }

    std::vector<std::uint32_t> sessionPids()
    {
        std::vector<std::uint32_t> pids;
        for (const auto& frame : standIn.received()) {
            protocols::communication_service::StartGameSessionRequest session;
            if (frame.header.type == 49 && session.ParseFromString(frame.content)) {
                pids.push_back(session.game_pid());
            }
        }
        return pids;
    }

    test_support::TemporaryDirectory root;
    // The storage folder, where the runners keep the play so far of running games.
    struct StorageFolder {
        explicit StorageFolder(const std::filesystem::path& folder) : path(folder)
        {
            std::filesystem::create_directories(folder);
            preferences::StoragePath::setStoragePath(folder.string());
        }
        std::filesystem::path path;
    } storageFolder{root / "storage"};
    std::filesystem::path install = root / "install";
    std::filesystem::path saves = root / "saves";
    std::vector<std::filesystem::path> games;
    std::vector<int> started;
    std::string overlayPath = (root / "overlay" / "TolvanOverlay").string();
    std::vector<process_launching::ProcessArgument> overlayArguments;
    fundamentals::SingleGameMode singleGameMode;
    std::chrono::milliseconds launchTimeout{60000};
    LaunchDevPreferences devPreferences;
    service_message_interchange::ClientServiceInterface clientService;
    test_support::CommServiceStandInLink service;
    test_support::LocalServiceStandIn& standIn = service.standIn;
    test_support::CloudStorageStandIn& storage = service.storage;
    authentication::UserOnlineState& online = service.online;
    service_message_interchange::CommServiceInterface& link = service.link;
    std::unique_ptr<cloud_storage::CloudSavesSynchronizer> synchronizer;
    const website_data::ProductAuthorization authorization{fundamentals::ProductId("1"), "client-1", "secret-1",
                                                           std::chrono::system_clock::now()};
};

}  // namespace tolvan::game_tracking::testing_support
