#include "frontend_communication/GameMessageHandler.h"

#include "communication/Actions.h"
#include "external_platform_actions/GameSettingsActions.h"
#include "external_platform_actions/InstallationActions.h"
#include "frontend_communication/ApplyGameSettingsAction.h"
#include "frontend_communication/DownloadGoodiesAction.h"
#include "frontend_communication/tests/FrontendTestSupport.h"

#include <Poco/JSON/Object.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::frontend_communication {
namespace {

using testing_support::FrontendFixture;

class GameCommandsTest : public ::testing::Test, public FrontendFixture {
protected:
    GameCommandsTest()
    {
        dispatcher.registerPageHandler(handler);
        handler.registerCommandHandlerForQovProducts("InstallGame",
                                                     [this](Poco::SharedPtr<Poco::JSON::Object> arguments) {
                                                         std::ostringstream text;
                                                         arguments->stringify(text);
                                                         installs.push_back(text.str());
                                                     });
    }

    void command(const std::string& name, const std::string& arguments)
    {
        send(R"({"Command":")" + name + R"(","Arguments":)" + arguments + "}");
    }

    GameMessageHandler handler{page, [] { return 31ULL; }};
    std::vector<std::string> installs;
};

TEST_F(GameCommandsTest, UninstallingGoesToTheStoreOrToTheGamesOwnPlatform)
{
    command("UninstallGame", R"({"GameReleaseKey":"qov_3","RemoveSaves":{"a":1}})");
    command("UninstallGame", R"({"GameReleaseKey":"qov_3","RemoveSaves":true})");
    command("UninstallGame", R"({"GameReleaseKey":"epic_3","RemoveSaves":true})");
    command("UninstallGame", R"({"RemoveSaves":true})");
    const auto store = actions.of<communication::QovUninstallGameAction>();
    ASSERT_EQ(store.size(), 2U);
    EXPECT_EQ(store[0]->key().str(), "qov_3");
    EXPECT_FALSE(store[0]->removeSaves());
    EXPECT_TRUE(store[1]->removeSaves());
    const auto external = actions.of<external_platforms::ExternalUninstallGameAction>();
    ASSERT_EQ(external.size(), 1U);
    EXPECT_EQ(external[0]->key().str(), "epic_3");
    EXPECT_TRUE(log.contains("Received malformed JSON (no 'GameReleaseKey' object)."));

    command("StartInstallationFlow", R"({"GameReleaseKey":"qov_3"})");
    command("StartInstallationFlow", R"({"GameReleaseKey":"steam_3"})");
    EXPECT_EQ(actions.of<communication::QovStartInstallationFlowAction>().size(), 1U);
    EXPECT_EQ(actions.of<external_platforms::ExternalStartInstallationFlowAction>().size(), 1U);
}

TEST_F(GameCommandsTest, AMalformedBuildIdFailsTheCommandAndTheBranchPasswordStaysSecret)
{
    command("PreviewBuild", R"({"gameReleaseKey":"qov_4","buildId":"latest","branchPassword":"s3cret"})");
    EXPECT_TRUE(actions.of<communication::PreviewBuildAction>().empty());
    EXPECT_TRUE(log.contains("MessageFromBrowserDispatcher failed parsing JSON from browser"));
    ASSERT_EQ(reports->reports().size(), 1U);
    EXPECT_FALSE(anyLineHolds("s3cret"));
    EXPECT_FALSE(anyReportHolds("s3cret"));

    command("PreviewBuild", R"({"gameReleaseKey":"qov_4","buildId":52,"branch":"beta","branchPassword":"s3cret"})");
    command("PreviewBuild", R"({"gameReleaseKey":"qov_4","buildId":"52"})");
    command("PreviewBuild", R"({"gameReleaseKey":"qov_4","buildId":null})");
    command("PreviewBuild", R"({"gameReleaseKey":"steam_4","buildId":"x"})");
    command("PreviewBuildsList", R"({"gameReleaseKey":"qov_4","branchPassword":"s3cret"})");
    const auto previews = actions.of<communication::PreviewBuildAction>();
    ASSERT_EQ(previews.size(), 3U);
    EXPECT_EQ(*previews[0]->buildId(), 52U);
    EXPECT_EQ(*previews[0]->branchPassword(), "s3cret");
    EXPECT_EQ(*previews[1]->buildId(), 52U);
    EXPECT_FALSE(previews[2]->buildId().hasValue());
    EXPECT_TRUE(log.contains("'PreviewBuild' command is not supported for non-QOV games."));
    EXPECT_EQ(*actions.of<communication::PreviewBuildsListAction>().at(0)->branchPassword(), "s3cret");
    EXPECT_FALSE(anyLineHolds("s3cret"));
}

TEST_F(GameCommandsTest, ExtrasOfTheStoreAreTakenAndEveryOtherEntryIsSkippedAlone)
{
    command("DownloadGoodies", R"({"GameReleaseKey":"qov_2","Goodies":[{"GameReleaseKey":"qov_2","GoodyId":"g1"},)"
                               R"({"GameReleaseKey":"steam_9","GoodyId":"g2"},{"GameReleaseKey":"qov_3","GoodyId":""},)"
                               R"(7,{"GameReleaseKey":"qov_x","GoodyId":"g4"}]})");
    const auto downloads = actions.of<DownloadGoodiesAction>();
    ASSERT_EQ(downloads.size(), 1U);
    EXPECT_EQ(downloads[0]->key().str(), "qov_2");
    ASSERT_EQ(downloads[0]->goodies().size(), 1U);
    EXPECT_EQ(downloads[0]->goodies()[0].productId().str(), "2");
    EXPECT_EQ(downloads[0]->goodies()[0].goodyId(), "g1");
    EXPECT_TRUE(log.contains("Skipping goody download request for 'g2 (steam_9)'."));
    EXPECT_TRUE(log.contains("Failed to extract download goody information. The goody ID for the product '3' cannot "
                             "be empty."));
    EXPECT_EQ(log.count("Failed to extract download goody information. "), 3U);

    command("DownloadGoodies", R"({"GameReleaseKey":"steam_2","Goodies":[]})");
    ASSERT_EQ(actions.of<DownloadGoodiesAction>().size(), 2U);
    EXPECT_TRUE(actions.of<DownloadGoodiesAction>()[1]->goodies().empty());
}

TEST_F(GameCommandsTest, StoreGameSettingsCarryOnlyWhatThePageChanged)
{
    command("ApplyGameSettings",
            R"({"gameReleaseKey":"qov_7","buildId":null,"branch":"beta","playTasks":[)"
            R"({"id":1,"type":"Custom","isPrimary":false},{"id":1,"type":"BuiltIn","isPrimary":true}]})");
    command("ApplyGameSettings", R"({"gameReleaseKey":"qov_7","buildId":"1716","dlcs":[],"language":"de-DE"})");
    const auto settings = actions.of<ApplyGameSettingsAction>();
    ASSERT_EQ(settings.size(), 2U);
    const auto& first = *settings[0];
    EXPECT_EQ(first.userId(), 31U);
    ASSERT_TRUE(first.buildId().hasValue());
    EXPECT_FALSE(first.buildId()->hasValue());
    EXPECT_EQ(**first.branch(), "beta");
    EXPECT_FALSE(first.branchPassword().hasValue());
    EXPECT_FALSE(first.overlayEnabled().hasValue() || first.cloudStorageEnabled().hasValue() ||
                 first.autoUpdatesEnabled().hasValue() || first.playTasksEnabled().hasValue() ||
                 first.language().hasValue() || first.dlcs().hasValue());
    ASSERT_TRUE(first.playTasks().hasValue());
    ASSERT_EQ(first.playTasks()->size(), 1U);
    EXPECT_EQ(first.playTasks()->begin()->type(), sql_fundamentals::PlayTaskType::Custom);
    EXPECT_EQ(**settings[1]->buildId(), 1716U);
    EXPECT_TRUE(settings[1]->dlcs()->empty());
    EXPECT_EQ(settings[1]->language()->code(), "de-DE");
}

TEST_F(GameCommandsTest, AnotherPlatformsSettingsCarryOnlyItsPlayTasks)
{
    command("ApplyGameSettings", R"({"gameReleaseKey":"epic_7","playTasksEnabled":false,"buildId":"12x"})");
    const auto external = actions.of<external_platforms::ExternalApplyGameSettingsAction>();
    ASSERT_EQ(external.size(), 1U);
    EXPECT_EQ(external[0]->key().str(), "epic_7");
    EXPECT_EQ(external[0]->userId(), 31U);
    EXPECT_FALSE(*external[0]->playTasksEnabled());
    EXPECT_FALSE(external[0]->playTasks().hasValue());
    EXPECT_TRUE(reports->reports().empty());
}

TEST_F(GameCommandsTest, NamedCommandsReachTheControllersCallbackForAnyPlatform)
{
    command("InstallGame", R"({"GameReleaseKey":"qov_5"})");
    command("InstallGame", R"({"GameReleaseKey":"steam_5"})");
    command("InstallGame", R"({})");
    command("EulaResponse", R"({"GameReleaseKey":"qov_5"})");
    EXPECT_THAT(installs, ::testing::ElementsAre(R"({"GameReleaseKey":"qov_5"})", R"({"GameReleaseKey":"steam_5"})"));
    command("Verify", R"({"GameReleaseKey":"epic_5"})");
    EXPECT_TRUE(log.contains("Message 'Verify' does not support other platforms than QOV!"));
    EXPECT_EQ(actions.size(), 0U);
}

struct StoreOnlyCase {
    const char* command;
    const char* otherPlatformLine;
};

class StoreOnlyCommandTest : public GameCommandsTest, public ::testing::WithParamInterface<StoreOnlyCase> {};

TEST_P(StoreOnlyCommandTest, PublishesForTheStoreAndOnlyLogsForAnotherPlatform)
{
    command(GetParam().command, R"({"GameReleaseKey":"steam_730","gameReleaseKey":"steam_730","Force":true,)"
                                R"("folderType":"installation","gameTitle":"T"})");
    EXPECT_TRUE(log.contains(GetParam().otherPlatformLine)) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(actions.size(), 0U);
    command(GetParam().command, R"({"GameReleaseKey":"qov_1","gameReleaseKey":"qov_1","Force":true,)"
                                R"("folderType":"installation","gameTitle":"T"})");
    EXPECT_EQ(actions.size(), 1U);
    EXPECT_TRUE(reports->reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StoreOnlyCommandTest,
    ::testing::Values(
        StoreOnlyCase{"AbortCurrentTask", "'AbortCurrentTask' is not support for non-QOV releases. GameReleaseKey: "
                                          "steam_730"},
        StoreOnlyCase{"CloudSyncAbort", "'CloudSyncAbort' is not support for non-QOV releases. GameReleaseKey: "
                                        "steam_730"},
        StoreOnlyCase{"RetryFailedTask", "'RetryFailedTask' is not support for non-QOV releases. GameReleaseKey: "
                                         "steam_730"},
        StoreOnlyCase{"RetryCloudSync", "'RetryCloudSync' is not support for non-QOV releases. GameReleaseKey: "
                                        "steam_730"},
        StoreOnlyCase{"Verify", "Message 'Verify' does not support other platforms than QOV!"},
        StoreOnlyCase{"CheckForUpdates", "Received 'CheckForUpdates' message for 'steam_730' but it currently does "
                                         "not support other platforms than QOV."},
        StoreOnlyCase{"StartGameUpdate", "Received 'StartGameUpdate' for game 'steam_730' but it does not support "
                                         "non-QOV games."},
        StoreOnlyCase{"DownloadCloudSaves", "Received 'DownloadCloudSaves' for game 'steam_730' but it does not "
                                            "support non-QOV games."},
        StoreOnlyCase{"ShowFolder", "Message 'ShowFolder' does not support other platforms than qov at the moment."},
        StoreOnlyCase{"ImportFolder", "Message 'ImportFolder' does not support other platforms than qov!"}));

TEST_F(GameCommandsTest, CommandsWithTheirOwnGuardsOnlyLogTheirFailures)
{
    command("LaunchPlayTask", R"({"GameReleaseKey":"steam_1","PlayTaskId":3})");
    command("LaunchPlayTask", R"({"GameReleaseKey":"qov_1","PlayTaskId":null})");
    command("LaunchPlayTask", R"({"PlayTaskId":3})");
    command("ShowFolder", R"({"gameReleaseKey":"qov_1","folderType":"saves"})");
    command("GameFocused", R"({"GameReleaseKey":"qov_1"})");
    command("GameFocused", R"({"gameReleaseKey":"qov_1"})");
    const auto launches = actions.of<communication::LaunchPlayTaskAction>();
    ASSERT_EQ(launches.size(), 2U);
    EXPECT_EQ(launches[0]->playTaskId()->value(), 3U);
    EXPECT_FALSE(launches[1]->playTaskId().hasValue());
    EXPECT_TRUE(log.contains("Failed to parse 'LaunchPlayTask' message, error "));
    EXPECT_TRUE(log.contains("Message 'ShowFolder' does not contain either 'gameReleaseKey' or 'folderType' argument! "
                             "Unrecognized FolderType value: saves"));
    EXPECT_TRUE(log.contains("Received malformed JSON for GameFocused command (no 'gameReleaseKey' object)."));
    EXPECT_EQ(actions.of<communication::GameFocusedAction>().size(), 1U);
    EXPECT_TRUE(reports->reports().empty());
}

class GameCommandBadInputTest : public GameCommandsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GameCommandBadInputTest, FailsInTheDispatcherPublishesNothingAndTheNextCommandIsHandled)
{
    send(GetParam());
    EXPECT_TRUE(log.contains("MessageFromBrowserDispatcher failed parsing JSON from browser"));
    EXPECT_EQ(reports->reports().size(), 1U);
    EXPECT_EQ(actions.size(), 0U);
    command("Verify", R"({"GameReleaseKey":"qov_5"})");
    EXPECT_EQ(actions.of<communication::QovVerifyGameAction>().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, GameCommandBadInputTest,
    ::testing::Values(
        R"({"Command":"ApplyGameSettings","Arguments":{"gameReleaseKey":"qov_7","buildId":"12x"}})",
        R"({"Command":"ApplyGameSettings","Arguments":{"gameReleaseKey":"qov_7","overlayEnabled":null}})",
        R"({"Command":"ApplyGameSettings","Arguments":{"gameReleaseKey":"qov_7","buildId":"18446744073709551616"}})",
        R"({"Command":"ApplyGameSettings","Arguments":{"gameReleaseKey":"epic_7","playTasks":{}}})",
        R"({"Command":"ApplyGameSettings","Arguments":{"gameReleaseKey":"qov_7","playTasks":[{"id":1,"type":1,"isPrimary":true}]}})",
        R"({"Command":"ApplyGameSettings","Arguments":{"gameReleaseKey":"qov_7","playTasks":[{"id":1,"type":"Custom","isPrimary":"true"}]}})",
        R"({"Command":"ApplyGameSettings","Arguments":{"gameReleaseKey":"qov_7","dlcs":[1]}})",
        R"({"Command":"CheckForUpdates","Arguments":{"GameReleaseKey":"qov_1"}})", R"({"Command":"Verify"})"));

}  // namespace
}  // namespace tolvan::frontend_communication
