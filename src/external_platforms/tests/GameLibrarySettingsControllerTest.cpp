/*
 * Drives the game library settings controller against scripted platforms whose plug-in answers are
 * fixed JSON texts. A request passes checks for a known platform, the feature, a login and a
 * finished ownership import before it reaches the plug-in. Results return as published actions, Qt
 * signals, log lines and problem reports, and the tests wait for them by stepping the scripted
 * platform. The recording publisher keeps what was published, and released requests reach the
 * controller again when the fixture delivers them. User 31 owns the controller in every test.
 * Queues and held releases are process-wide, so the fixture clears them afterwards.
 */
#include "external_platforms/internals/GameLibrarySettingsController.h"

#include "communication/Actions.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/tests/MainDatabaseRows.h"
#include "external_platforms/tests/ScriptedPlatform.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/MainDatabaseTest.h"
#include "user_library/internals/HeldReleases.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::Feature;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using testing_support::RecordingPublisher;
using testing_support::ScriptedPlatform;

// The plug-in answers every library-settings request with the settings of game 42, then the end.
const std::string librarySettingsAnswer =
    R"({"on":"start_game_library_settings_import","repeat":true,"result":{},"then":[)"
    R"({"jsonrpc":"2.0","method":"game_library_settings_import_success","params":{"game_library_settings":)"
    R"({"game_id":"42","tags":["t"]}}},)"
    R"({"jsonrpc":"2.0","method":"game_library_settings_import_finished","params":{}}]})";

// Holds one controller for user 31 with its own database folder, registry and recording publisher.
// Tests add the platforms they need, so an unregistered name counts as missing.
class GameLibrarySettingsControllerTest : public ::testing::Test {
protected:
    ~GameLibrarySettingsControllerTest() override
    {
        // The waiting queues belong to the process: the next case starts with none.
        controller.visit(communication::QovLogoutUserAction());
        // Reached through a process-wide instance, so releases set by one test would otherwise
        // appear in the game list another test sends.
        user_library::internals::HeldReleases::Instance().clearForTesting();
    }

    // Plays the end of an ownership import for a platform and lets the waiting requests run. It
    // has to finish both steps, because the first one merely publishes what was held back.
    std::vector<GameReleaseKey> ownedImported(const SupportedPlatform& platform)
    {
        controller.visit(OwnedGamesImportedAction(platform, {}));
        // The released requests come back through the bus, after the flag is set.
        std::vector<GameReleaseKey> none;
        // The publisher records actions without passing them on by itself, so released requests
        // would stay there without this call.
        publisher.deliverTo(controller);
        return none;
    }

    test_support::MainDatabaseFolder database;
    Platforms registry;
    PluginInformationProvider plugins = testing_support::pluginInformationOf(registry);
    RecordingPublisher publisher;
    // Built from the publisher, registry and plug-in information, which are therefore declared
    // earlier. The 31 is the user whose held releases are sent and whose release properties are
    // wiped.
    GameLibrarySettingsController controller{publisher, registry, 31, plugins};
    service_library::LogCapture log;
};

TEST_F(GameLibrarySettingsControllerTest, RequestsBeforeTheFirstOwnershipImportRunOnceRightAfterIt)
{
    ScriptedPlatform steam("steam", Feature::ImportGameLibrarySettings, {librarySettingsAnswer});
    steam.start(registry, {&controller});
    // The first set holds owned games, the second a subscription's. From these four keys the
    // request should carry just "1" and "2": epic_3 belongs to another platform and steam_9 isn't
    // owned.
    user_library::internals::HeldReleases::Instance().replaceFor(
        31, {GameReleaseKey("steam_2"), GameReleaseKey("steam_1"), GameReleaseKey("epic_3")},
        {GameReleaseKey("steam_9")});

    // All three requests log that they are postponed, yet a single plug-in request follows the
    // import, because equal waiting requests collapse into one.
    for (int request = 0; request < 3; ++request) {
        controller.visit(PlatformImportLibrarySettingsAction(SupportedPlatform("steam")));
    }
    EXPECT_EQ(log.count("Postponing action 'Game library settings' for platform 'steam' until ownership is imported."),
              3U);
    // Postponing for ownership publishes nothing, unlike waiting for a login, which publishes a
    // login request.
    EXPECT_TRUE(publisher.actions.empty());

    ownedImported(SupportedPlatform("steam"));
    // The plug-in's answer isn't there as soon as the request is made, so the test steps until it
    // has been handled. The end of the import is a separate message after the success one and
    // needs its own wait.
    steam.stepUntil([&] { return !publisher.of<ImportedGameLibrarySettingsAction>().empty(); });
    steam.stepUntil([&] { return log.contains("Importing game library settings for platform 'steam' finished."); });
    const auto requests = steam.requests("start_game_library_settings_import");
    // Stops the test if the count is wrong, since the next check reads element 0.
    ASSERT_EQ(requests.size(), 1U);
    // Only the owned games of that platform: not another platform's, not a subscription's.
    EXPECT_NE(requests[0].find(R"("game_ids":["1","2"])"), std::string::npos) << requests[0];
    const auto imported = publisher.of<ImportedGameLibrarySettingsAction>();
    ASSERT_EQ(imported.size(), 1U);
    // The key joins the platform with the game id from the answer: "steam" and "42" give steam_42.
    EXPECT_EQ(imported[0]->key(), GameReleaseKey("steam_42"));
    EXPECT_EQ(imported[0]->gameLibrarySettings().tags, (std::set<std::string>{"t"}));

    // Once imported, a request goes straight to the plug-in.
    controller.visit(PlatformImportLibrarySettingsAction(SupportedPlatform("steam")));
    // The publisher keeps earlier actions, so two means one from each round. The scripted answer
    // is marked as repeating and therefore serves the second request too.
    steam.stepUntil([&] { return publisher.of<ImportedGameLibrarySettingsAction>().size() == 2; });
    EXPECT_EQ(steam.requests("start_game_library_settings_import").size(), 2U);
}

TEST_F(GameLibrarySettingsControllerTest, NoOwnedGamesIsARequestWithAnEmptyList)
{
    // No held releases are set here, so user 31 owns nothing on steam.
    ScriptedPlatform steam("steam", Feature::ImportGameLibrarySettings, {librarySettingsAnswer});
    steam.start(registry, {&controller});
    controller.visit(PlatformImportLibrarySettingsAction(SupportedPlatform("steam")));
    ownedImported(SupportedPlatform("steam"));
    // The script answers with game 42 whatever ids were asked for, so this wait ends even though
    // the list sent is empty.
    steam.stepUntil([&] { return !publisher.of<ImportedGameLibrarySettingsAction>().empty(); });
    const auto requests = steam.requests("start_game_library_settings_import");
    ASSERT_EQ(requests.size(), 1U);
    // An empty list must still be sent as an explicit empty array; the request is neither skipped
    // nor sent without the field.
    EXPECT_NE(requests[0].find(R"("game_ids":[])"), std::string::npos) << requests[0];
}

TEST_F(GameLibrarySettingsControllerTest, APlatformWithoutTheFeatureOrLoggedOutGetsNoRequest)
{
    ScriptedPlatform steam("steam", Feature::ImportOwnedGames, {});
    // The final false makes this platform logged out. It does support the feature, so its request
    // gets past that check and stops at the login.
    ScriptedPlatform epic("epic", Feature::ImportGameLibrarySettings, {}, false);
    steam.start(registry, {&controller});
    epic.start(registry, {&controller});
    // No ownership import has run, yet the missing feature is logged right away, so that check
    // comes before the wait for ownership.
    controller.visit(PlatformImportLibrarySettingsAction(SupportedPlatform("steam")));
    EXPECT_TRUE(log.contains("Requested game library settings import for a platform that doesn't support it: steam."));
    controller.visit(PlatformImportLibrarySettingsAction(SupportedPlatform("epic")));
    // Waiting for the login, which starts silently.
    ASSERT_EQ(publisher.of<InitAuthenticationAction>().size(), 1U);
    EXPECT_TRUE(publisher.of<InitAuthenticationAction>()[0]->silentLogin());
    // The request is kept rather than dropped, and would be released by a successful login.
    EXPECT_EQ(controller.postponedUntilAuthenticated(SupportedPlatform("epic")), 1U);
    // Never registered, so the request ends at the first check, before feature or login are looked
    // at.
    controller.visit(PlatformImportLibrarySettingsAction(SupportedPlatform("gog")));
    EXPECT_TRUE(log.contains("Action/method 'importing game library settings' won't be performed as platform 'gog' is "
                             "missing."));
}

TEST_F(GameLibrarySettingsControllerTest, FailuresAreReportedExceptNetworkOnes)
{
    const auto transport = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::ProblemReportSender::instance().setTransportForTesting(transport);
    // Past the legacy reports' cool-down of the cases before.
    test_support::ManualSteadyClock coolDown(std::chrono::steady_clock::now() + std::chrono::hours(1));
    // The reporter is given the address of a local clock, so it has to be reset before this test
    // returns.
    problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&coolDown);
    // Two answers without a repeat mark, used in order: the first request fails with code 101, the
    // second with code 4. The second also sends a failure for game 5, so that one request yields
    // two errors.
    ScriptedPlatform steam(
        "steam", Feature::ImportGameLibrarySettings,
        {R"({"on":"start_game_library_settings_import","error":{"code":101,"message":"offline"}})",
         R"({"on":"start_game_library_settings_import","error":{"code":4,"message":"down","internal_type":"e"},)"
         R"("then":[{"jsonrpc":"2.0","method":"game_library_settings_import_failure","params":{"game_id":"5",)"
         R"("error":{"code":4}}}]})"});
    steam.start(registry, {&controller});
    std::vector<std::string> errors;
    // Both handlers append to one list, with "start" or "game" in front, so the order across the
    // two signals can be checked as well.
    QObject::connect(&controller, &GameLibrarySettingsController::gameLibrarySettingsStartImportError, &controller,
                     [&](const SupportedPlatform& platform, const auto& reason) {
                         errors.push_back(
                             fmt::format("start {} {}", platform, fundamentals::string_algorithms::toString(reason)));
                     });
    QObject::connect(&controller, &GameLibrarySettingsController::gameLibrarySettingsImportError, &controller,
                     [&](const GameReleaseKey& key, const auto& reason) {
                         errors.push_back(
                             fmt::format("game {} {}", key, fundamentals::string_algorithms::toString(reason)));
                     });
    // Nothing is waiting yet; this marks ownership as imported so that the requests below go
    // straight to the plug-in.
    ownedImported(SupportedPlatform("steam"));
    controller.visit(PlatformImportLibrarySettingsAction(SupportedPlatform("steam")));
    // The network failure is still signalled to listeners; what it must not do is produce a
    // report.
    steam.stepUntil([&] { return errors.size() == 1; });
    EXPECT_TRUE(transport->reports().empty());
    controller.visit(PlatformImportLibrarySettingsAction(SupportedPlatform("steam")));
    // One error from the first request plus two from the second, the failed start and the failed
    // game.
    steam.stepUntil([&] { return errors.size() == 3; });
    // Both process-wide reporters are restored before the assertions, because a failing ASSERT
    // leaves the function at once and would skip any cleanup placed after it.
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);

    EXPECT_EQ(errors, (std::vector<std::string>{"start steam NetworkError", "start steam BackendError",
                                                "game steam_5 BackendError"}));
    // Three errors but two typed reports: the network failure produced none, and the two backend
    // failures produced one each.
    ASSERT_EQ(transport->typedReports().size(), 2U);
    EXPECT_EQ(transport->typedReports()[0].properties().at("cpp_error_message"),
              "Starting game library settings import - BackendError");
    // Taken from the "internal_type" field of the plug-in's error answer.
    EXPECT_EQ(transport->typedReports()[0].properties().at("plugin_error_type"), "e");
    EXPECT_EQ(transport->typedReports()[1].properties().at("cpp_error_message"),
              "Importing game library settings - BackendError");
    // The legacy reporter sends one report of a kind per cool-down.
    ASSERT_EQ(transport->reports().size(), 1U);
    // The start failure came first and used up the cool-down. The manual clock stands still during
    // the test, so the game failure that follows gets no legacy report.
    EXPECT_EQ(transport->reports()[0].properties().at("operation"),
              "Starting game library settings import - BackendError");
}

TEST_F(GameLibrarySettingsControllerTest, ADisconnectWipesThatPlatformsReleasePropertiesOnly)
{
    // Three hidden-game rows, chosen so that one differs from the target in platform and another
    // in user. A wipe that ignored either would remove too much.
    testing_support::executeOnMainDatabase(
        "INSERT INTO Users (id) VALUES (31), (32); INSERT INTO ReleaseKeys (key) VALUES ('steam_1'), ('epic_1');"
        "INSERT INTO UserReleaseProperties (userId, releaseKey, isHidden) VALUES (31, 'steam_1', 1), "
        "(31, 'epic_1', 1), (32, 'steam_1', 1);");
    // The controller acts for user 31 and the action names steam, so (31, steam_1) is the one row
    // to go.
    controller.visit(ExternalAccountDisconnectedAction(SupportedPlatform("steam")));
    // Sorting makes the row order fixed for the comparison. Each row comes back as one text with
    // its columns joined by a bar.
    EXPECT_EQ(testing_support::mainDatabaseRows(
                  "SELECT userId, releaseKey FROM UserReleaseProperties ORDER BY userId, releaseKey"),
              (std::vector<std::string>{"31|epic_1", "32|steam_1"}));
    EXPECT_TRUE(log.contains("Attempting to wipe game library settings from external platform steam because of "
                             "global disconnect."));
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
