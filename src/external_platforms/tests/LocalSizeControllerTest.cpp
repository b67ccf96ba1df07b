#include "external_platforms/internals/LocalSizeController.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/Actions.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/tests/MainDatabaseRows.h"
#include "external_platforms/tests/ScriptedPlatform.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::ExternalPlatformsDataType;
using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::ImportExternalPlatformsDataEvent;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using std::chrono::milliseconds;
using testing_support::RecordingPublisher;
using testing_support::ScriptedPlatform;

// Every size request answered: accepted, the sizes of games 1 (10 bytes) and 2 (no value), the end.
const std::string sizesAnswer =
    R"({"on":"start_local_size_import","repeat":true,"result":{},"then":[)"
    R"({"jsonrpc":"2.0","method":"local_size_import_success","params":{"game_id":"1","local_size":10}},)"
    R"({"jsonrpc":"2.0","method":"local_size_import_success","params":{"game_id":"2"}},)"
    R"({"jsonrpc":"2.0","method":"local_size_import_finished","params":{}}]})";

class LocalSizeControllerTest : public ::testing::Test {
protected:
    ~LocalSizeControllerTest() override { controller.visit(communication::QovLogoutUserAction()); }

    void sizeWanted(const std::string& key)
    {
        controller.processEvent(
            ImportExternalPlatformsDataEvent(ExternalPlatformsDataType::LocalSize, GameReleaseKey(key)));
    }

    static std::vector<std::string> database()
    {
        return testing_support::mainDatabaseRows(
            "SELECT gameReleaseKey, diskSize FROM DiskSizes ORDER BY gameReleaseKey");
    }

    test_support::MainDatabaseFolder folder;
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    test_support::ManualSteadyClock clock;
    Platforms registry;
    PluginInformationProvider plugins = testing_support::pluginInformationOf(registry);
    RecordingPublisher publisher;
    LocalSizeController controller{publisher, registry, plugins, clock};
    service_library::LogCapture log;
};

TEST_F(LocalSizeControllerTest, SingleRequestsGoOutAsOneBatchASecondAfterTheLast)
{
    ScriptedPlatform steam("steam", Feature::ImportLocalSize, {sizesAnswer});
    steam.start(registry, {&controller});
    for (int game = 1; game <= 10; ++game) {
        sizeWanted("steam_" + std::to_string(game));
        controller.processData();
        clock.advance(milliseconds(50));
    }
    // The same game again is sent once; it restarts the wait for the next request.
    sizeWanted("steam_3");
    clock.advance(milliseconds(999));
    controller.processData();
    EXPECT_FALSE(log.contains("Starting to import external game local sizes"));
    clock.advance(milliseconds(1));
    controller.processData();
    steam.stepUntil([&] { return log.contains("Finished importing external local sizes for platform 'steam'."); });
    const auto requests = steam.requests("start_local_size_import");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_NE(requests[0].find(R"("game_ids":["1","10","2","3","4","5","6","7","8","9"])"), std::string::npos)
        << requests[0];
    // A size without a value is a row without one.
    EXPECT_EQ(database(), (std::vector<std::string>{"steam_1|10", "steam_2|<NULL>"}));
}

TEST_F(LocalSizeControllerTest, AStreamOfRequestsIsSentFiveSecondsAfterItsFirst)
{
    ScriptedPlatform steam("steam", Feature::ImportLocalSize, {sizesAnswer});
    steam.start(registry, {&controller});
    for (int game = 1; game <= 7; ++game) {
        controller.visit(ImportExternalGameLocalSizesAction(SupportedPlatform("steam"),
                                                            {GameReleaseKey("steam_" + std::to_string(game))}));
        controller.processData();
        if (game < 7) {
            clock.advance(milliseconds(800));
        }
    }
    EXPECT_FALSE(log.contains("Starting to import external game local sizes"));
    clock.advance(milliseconds(200));
    controller.processData();
    EXPECT_TRUE(log.contains("Starting to import external game local sizes for platform 'steam'."));
    steam.stepUntil([&] { return steam.requests("start_local_size_import").size() == 1; });
    EXPECT_NE(steam.requests("start_local_size_import")[0].find(R"("game_ids":["1","2","3","4","5","6","7"])"),
              std::string::npos);
}

TEST_F(LocalSizeControllerTest, OneImportRunsAtATimeAcrossPlatforms)
{
    ScriptedPlatform steam("steam", Feature::ImportLocalSize, {sizesAnswer});
    ScriptedPlatform epic("epic", Feature::ImportLocalSize, {sizesAnswer});
    steam.start(registry, {&controller});
    epic.start(registry, {&controller});
    sizeWanted("steam_1");
    sizeWanted("epic_1");
    clock.advance(milliseconds(1000));
    controller.processData();
    controller.processData();
    ASSERT_EQ(log.count("Starting to import external game local sizes for platform"), 1U);
    const bool steamFirst = log.contains("Starting to import external game local sizes for platform 'steam'.");
    ScriptedPlatform& first = steamFirst ? steam : epic;
    ScriptedPlatform& second = steamFirst ? epic : steam;
    first.stepUntil([&] { return log.count("Finished importing external local sizes for platform") == 1; });
    EXPECT_TRUE(second.requests("start_local_size_import").empty());
    controller.processData();
    second.stepUntil([&] { return log.count("Finished importing external local sizes for platform") == 2; });
    EXPECT_EQ(database(), (std::vector<std::string>{"epic_1|10", "epic_2|<NULL>", "steam_1|10", "steam_2|<NULL>"}));
}

TEST_F(LocalSizeControllerTest, APluginThatDiesHalfWayDoesNotStopTheNextImport)
{
    ScriptedPlatform steam(
        "steam", Feature::ImportLocalSize,
        {R"({"on":"start_local_size_import","result":{},"crash":true,"then":[)"
         R"({"jsonrpc":"2.0","method":"local_size_import_success","params":{"game_id":"1","local_size":10}}]})"});
    ScriptedPlatform epic("epic", Feature::ImportLocalSize, {sizesAnswer});
    steam.start(registry, {&controller});
    epic.start(registry, {&controller});
    sizeWanted("steam_1");
    sizeWanted("steam_2");
    clock.advance(milliseconds(1000));
    controller.processData();
    steam.stepUntil([&] { return database().size() == 1; });
    EXPECT_EQ(steam.process().waitForExit() != 0, true);

    sizeWanted("epic_1");
    clock.advance(milliseconds(1000));
    controller.processData();
    EXPECT_TRUE(epic.requests("start_local_size_import").empty());
    // The core tells every controller that the platform stopped.
    controller.visit(PlatformStoppedAction(SupportedPlatform("steam")));
    controller.processData();
    epic.stepUntil([&] { return log.contains("Finished importing external local sizes for platform 'epic'."); });
    EXPECT_EQ(database(), (std::vector<std::string>{"epic_1|10", "epic_2|<NULL>", "steam_1|10"}));
}

TEST_F(LocalSizeControllerTest, ASizeThatCannotBeStoredIsLoggedAndTheNextIsStored)
{
    ScriptedPlatform steam("steam", Feature::ImportLocalSize, {sizesAnswer});
    steam.start(registry, {&controller});
    testing_support::executeOnMainDatabase(
        "CREATE TRIGGER RefuseOne BEFORE INSERT ON DiskSizes WHEN NEW.gameReleaseKey = 'steam_1' BEGIN SELECT "
        "RAISE(ABORT, 'refused'); END;");
    sizeWanted("steam_1");
    clock.advance(milliseconds(1000));
    controller.processData();
    steam.stepUntil([&] { return log.contains("Finished importing external local sizes for platform 'steam'."); });
    EXPECT_TRUE(log.contains("Failed to store external local size for game 'steam_1', error "));
    EXPECT_EQ(database(), std::vector<std::string>{"steam_2|<NULL>"});
}

TEST_F(LocalSizeControllerTest, ARefusedStartOrAFailedGameEndsTheImportAndOnlyNonNetworkOnesAreReported)
{
    ScriptedPlatform steam(
        "steam", Feature::ImportLocalSize,
        {R"({"on":"start_local_size_import","error":{"code":101,"message":"offline"}})",
         R"({"on":"start_local_size_import","result":{},"then":[)"
         R"({"jsonrpc":"2.0","method":"local_size_import_failure","params":{"game_id":"1","error":{"code":4}}}]})",
         sizesAnswer});
    steam.start(registry, {&controller});
    const auto transport = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::ProblemReportSender::instance().setTransportForTesting(transport);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        sizeWanted("steam_1");
        clock.advance(milliseconds(1000));
        controller.processData();
        steam.stepUntil(
            [&] { return steam.requests("start_local_size_import").size() == static_cast<std::size_t>(attempt); });
        steam.stepUntil([&] {
            return log.count("Failed to start importing game local sizes") +
                       log.count("Failed to import external "
                                 "local size") +
                       log.count("Finished importing external local sizes") ==
                   static_cast<std::size_t>(attempt);
        });
    }
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    EXPECT_TRUE(
        log.contains("Failed to start importing game local sizes for platform 'steam', reason 'NetworkError'."));
    ASSERT_EQ(transport->typedReports().size(), 1U);
    EXPECT_EQ(transport->typedReports()[0].properties().at("cpp_error_message"), "Importing local sizes - backend");
}

TEST_F(LocalSizeControllerTest, AnUninstalledExternalGameLosesItsStoredSize)
{
    testing_support::executeOnMainDatabase(
        "INSERT INTO ReleaseKeys (key) VALUES ('steam_1'), ('steam_2'); INSERT INTO DiskSizes (gameReleaseKey, "
        "diskSize) VALUES ('steam_1', 5), ('steam_2', 6);");
    for (const char* key : {"steam_1", "steam_9", "qov_1"}) {
        controller.visit(communication::NotifyGameUninstalledAction(GameReleaseKey(key), {GameReleaseKey(key)}));
    }
    EXPECT_EQ(database(), std::vector<std::string>{"steam_2|6"});
    EXPECT_FALSE(log.contains("Failed to remove external local size"));
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
