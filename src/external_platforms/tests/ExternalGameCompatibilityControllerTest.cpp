#include "external_platforms/internals/ExternalGameCompatibilityController.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/Actions.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/tests/MainDatabaseRows.h"
#include "external_platforms/tests/ScriptedPlatform.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::Feature;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using testing_support::RecordingPublisher;
using testing_support::ScriptedPlatform;

// The plug-in's answer to the next compatibility request: accepted, then one notification per
// (game id, compatibility bits), then the end.
std::string compatibilityAnswer(const std::vector<std::pair<std::string, int>>& answers)
{
    std::string then;
    for (const auto& [game, bits] : answers) {
        then += R"({"jsonrpc":"2.0","method":"os_compatibility_import_success","params":{"game_id":")" + game +
                R"(","os_compatibility":)" + std::to_string(bits) + "}},";
    }
    return R"({"on":"start_os_compatibility_import","result":{},"then":[)" + then +
           R"({"jsonrpc":"2.0","method":"os_compatibility_import_finished","params":{}}]})";
}

class ExternalGameCompatibilityControllerTest : public ::testing::Test {
protected:
    ~ExternalGameCompatibilityControllerTest() override { controller.visit(communication::QovLogoutUserAction()); }

    std::vector<std::string> stored()
    {
        return testing_support::mainDatabaseRows(
            "SELECT egc.gameReleaseKey, p.pluginUid, oc.compatibility FROM ExternalGameCompatibilities AS egc INNER "
            "JOIN Plugins AS p ON p.id = egc.pluginId INNER JOIN OsCompatibilities AS oc ON oc.id = "
            "egc.osCompatibilityId ORDER BY 1, 3");
    }

    void importFor(ScriptedPlatform& platform, std::vector<GameReleaseKey> keys)
    {
        controller.visit(ImportExternalGameCompatibilitiesAction(SupportedPlatform("steam"), std::move(keys)));
        const auto finished = log.count("Finished importing external game compatibilities for platform 'steam'.");
        platform.stepUntil([&] {
            return log.count("Finished importing external game compatibilities for platform 'steam'.") > finished;
        });
    }

    test_support::MainDatabaseFolder database;
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    Platforms registry;
    PluginInformationProvider plugins = testing_support::pluginInformationOf(registry);
    RecordingPublisher publisher;
    ExternalGameCompatibilityController controller{publisher, registry, plugins};
    service_library::LogCapture log;
};

TEST_F(ExternalGameCompatibilityControllerTest, EachAnswerReplacesThePluginsRowsAndAnUnknownOneKeepsThem)
{
    ScriptedPlatform steam("steam", Feature::ImportOsCompatibility,
                           {compatibilityAnswer({{"1", 5}, {"3", 1}}), compatibilityAnswer({{"1", 2}, {"3", 0}})});
    steam.start(registry, {&controller});
    importFor(steam, {GameReleaseKey("steam_1"), GameReleaseKey("steam_3")});
    EXPECT_EQ(stored(), (std::vector<std::string>{"steam_1|g|Linux", "steam_1|g|Windows", "steam_3|g|Windows"}));

    importFor(steam, {GameReleaseKey("steam_1"), GameReleaseKey("steam_3")});
    EXPECT_EQ(stored(), (std::vector<std::string>{"steam_1|g|MacOs", "steam_3|g|Windows"}));
    EXPECT_TRUE(log.contains("Game compatibility value for game 'steam_3' is 'Unknown' - won't store."));
    const auto requests = steam.requests("start_os_compatibility_import");
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_NE(requests[0].find(R"("game_ids":["1","3"])"), std::string::npos) << requests[0];
    EXPECT_GE(gameData.queue()->size(), 3U);

    controller.visit(ImportExternalGameCompatibilitiesAction(SupportedPlatform("steam"), {}));
    EXPECT_TRUE(log.contains("Skipping import of 0 games compatibilities for platform 'steam'."));
    EXPECT_EQ(steam.requests("start_os_compatibility_import").size(), 2U);
}

TEST_F(ExternalGameCompatibilityControllerTest, AGameThatCannotBeStoredIsLoggedAndTheNextIsStored)
{
    ScriptedPlatform steam("steam", Feature::ImportOsCompatibility, {compatibilityAnswer({{"1", 4}, {"2", 4}})});
    steam.start(registry, {&controller});
    // A fresh database without its families: the first store repairs them. One game's rows are refused.
    testing_support::executeOnMainDatabase(
        "DELETE FROM OsCompatibilities; CREATE TRIGGER RefuseOne BEFORE INSERT ON ExternalGameCompatibilities "
        "WHEN NEW.gameReleaseKey = 'steam_1' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    importFor(steam, {GameReleaseKey("steam_1"), GameReleaseKey("steam_2")});
    EXPECT_EQ(stored(), std::vector<std::string>{"steam_2|g|Linux"});
    EXPECT_EQ(log.count("Will attempt to fix and retry."), 2U);
    EXPECT_TRUE(log.contains("Failed to store external game compatibility for game 'steam_1', error "));

    // A game of a platform without a plug-in is no one's.
    controller.storeExternalGameCompatibility(GameReleaseKey("epic_1"), fundamentals::OsCompatibility::Windows);
    EXPECT_TRUE(log.contains("Failed to store external game compatibility for platform 'epic' for game 'epic_1', "
                             "error "));
}

TEST_F(ExternalGameCompatibilityControllerTest, FailuresAreReportedUnlessTheNetworkFailed)
{
    ScriptedPlatform steam(
        "steam", Feature::ImportOsCompatibility,
        {R"({"on":"start_os_compatibility_import","error":{"code":101,"message":"offline"}})",
         R"({"on":"start_os_compatibility_import","error":{"code":4,"message":"down"},"then":[)"
         R"({"jsonrpc":"2.0","method":"os_compatibility_import_failure","params":{"game_id":"7","error":{"code":101}}},)"
         R"({"jsonrpc":"2.0","method":"os_compatibility_import_failure","params":{"game_id":"8","error":{"code":4}}}]})"});
    steam.start(registry, {&controller});
    const auto transport = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::ProblemReportSender::instance().setTransportForTesting(transport);
    controller.visit(ImportExternalGameCompatibilitiesAction(SupportedPlatform("steam"), {GameReleaseKey("steam_7")}));
    controller.visit(ImportExternalGameCompatibilitiesAction(SupportedPlatform("steam"), {GameReleaseKey("steam_8")}));
    steam.stepUntil([&] { return log.contains("Failed to import external game compatibility for game 'steam_8'"); });
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    EXPECT_TRUE(log.contains("Failed to start importing external games compatibilities for platform 'steam'.Reason: "
                             "NetworkError."));
    EXPECT_TRUE(log.contains("Failed to import external game compatibility for game 'steam_7', reason: network."));
    std::vector<std::string> operations;
    for (const auto& report : transport->typedReports()) {
        operations.push_back(report.properties().at("cpp_error_message"));
    }
    EXPECT_EQ(operations, (std::vector<std::string>{"Starting importing OS compatibility - BackendError",
                                                    "Importing OS compatibility - backend"}));
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
