/*
 * Plays scripted answers and notifications from a test plug-in to the play-time and achievements
 * controllers, and checks what comes out of them. A request enters as an action passed to `visit`,
 * goes to the plug-in, and its replies are handled while the test steps the plug-in's messages.
 * The results then show in several places: log lines, error signals collected in `heard`, problem
 * reports on a recording transport, and actions that reach `published` once `deliverPublished` has
 * run on the thread. The report sender, the legacy reporter and the queues of postponed actions
 * are shared by the process, so the fixture sets them up and puts them back around each case.
 */
#include "external_platforms/internals/AchievementsController.h"
#include "external_platforms/internals/GameTimeController.h"

#include "analytics/Analytics.h"
#include "client_base/Achievement.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/internals/PlatformSynchronizationErrorHandler.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginDetailsCache.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms/tests/RunningTestPlugin.h"
#include "external_platforms/tests/TestPlatform.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/ToString.h"
#include "game_tracking/GameTime.h"
#include "game_tracking/GameTimesUpdatedAction.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "scheduling/ActionThread.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "test_support/LoggedLines.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/RecordedActions.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::PlatformAchievementsImportErrorReason;
using external_platforms_fundamentals::PlatformAchievementsStartImportErrorReason;
using external_platforms_fundamentals::PlatformGameTimeImportErrorReason;
using external_platforms_fundamentals::PlatformStartGameTimeImportErrorReason;
using external_platforms_fundamentals::PluginId;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using service_library::Logger;
using testing_support::deliverPublished;
using testing_support::loginRule;
using testing_support::RunningTestPlugin;

// A notification line the test plug-in sends after an answer.
std::string notificationObject(const std::string& method, const std::string& params)
{
    // Doubled braces are literal ones for fmt. `params` goes in as it stands, so it must already
    // be valid JSON: "achievements_import_finished" with "{}" gives
    // {"jsonrpc":"2.0","method":"achievements_import_finished","params":{}}. The caller puts the
    // commas between objects when it joins them into a "then" array.
    return fmt::format(R"({{"jsonrpc":"2.0","method":"{}","params":{}}})", method, params);
}

// Holds both controllers for user 7 on a main database, with recorders around them. Members are
// built in the order they are declared, so the thread, the registry and the provider must stay
// above the controllers, whose initialisers use them.
class ImportedPlayTimeAndAchievementsTest : public test_support::MainDatabaseTest {
protected:
    // The body runs after every member is built, so the recording transport and the manual clock
    // already exist when they are handed to the process-wide reporters.
    ImportedPlayTimeAndAchievementsTest()
    {
        problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
        // The reporter gets the address of a member of this case, so the destructor has to take it
        // back before the clock is gone.
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&reportClock);
        // Connected without a context object, so Qt runs the lambda directly inside the emit and
        // drops the connection when the controller is destroyed. A signal's text is therefore in
        // `heard` as soon as the controller has emitted it.
        QObject::connect(&gameTime, &GameTimeController::gameTimeImportError,
                         [this](const GameReleaseKey& key, const PlatformGameTimeImportErrorReason& reason) {
                             // One game's failure, for example "time steam_7 NetworkError".
                             heard.push_back(
                                 fmt::format("time {} {}", key, fundamentals::string_algorithms::toString(reason)));
                         });
        QObject::connect(
            &gameTime, &GameTimeController::gameTimeStartImportError,
            [this](const SupportedPlatform& platform, const PlatformStartGameTimeImportErrorReason& reason) {
                // A refused start concerns the whole request, so the text carries the platform and
                // no game: "time start steam BackendError".
                heard.push_back(
                    fmt::format("time start {} {}", platform, fundamentals::string_algorithms::toString(reason)));
            });
        QObject::connect(&achievements, &AchievementsController::achievementImportError,
                         [this](const GameReleaseKey& key, const PlatformAchievementsImportErrorReason& reason) {
                             // The same list takes the achievements' signals, told apart by the
                             // first word: "achievements steam_5 backend".
                             heard.push_back(fmt::format("achievements {} {}", key,
                                                         fundamentals::string_algorithms::toString(reason)));
                         });
        QObject::connect(
            &achievements, &AchievementsController::achievementStartImportError,
            [this](const SupportedPlatform& platform, const PlatformAchievementsStartImportErrorReason& reason) {
                heard.push_back(fmt::format("achievements start {} {}", platform,
                                            fundamentals::string_algorithms::toString(reason)));
            });
    }
    ~ImportedPlayTimeAndAchievementsTest() override
    {
        // Undoes the constructor's settings while `reports` and `reportClock` are still alive, as
        // members are destroyed only after this body.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        // The waiting queues belong to the process: the next case starts with none.
        gameTime.visit(communication::QovLogoutUserAction());
    }

    // A logged-in steam plug-in with both imports, connected to both controllers, playing `script`.
    std::unique_ptr<RunningTestPlugin> startSteam(std::vector<std::string> script, bool logIn = true)
    {
        // The login rule is added here, so a test's script lists only the answers it is about, and
        // an empty script still lets the plug-in log in.
        script.push_back(loginRule);
        auto plugin =
            std::make_unique<RunningTestPlugin>("steam", Feature::ImportGameTime | Feature::ImportAchievements, script);
        if (logIn) {
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does
            // not compile in a function that returns the plug-in.
            EXPECT_TRUE(plugin->logIn());
        }
        // The id matches the one `provider` gives for steam, so registry and reports name the same
        // plug-in.
        registry.addPlatform(PluginId(steamPlatform, "g1"), plugin->shared());
        // From here on the controllers hear the importers' signals. This also happens when `logIn`
        // is false: the platform is then started but not authenticated, the state in which
        // requests are postponed.
        gameTime.platformStarted(plugin->proxy(), true);
        achievements.platformStarted(plugin->proxy(), true);
        return plugin;
    }

    // The operation texts of the legacy and the typed reports, in order.
    std::vector<std::string> reportedOperations() const
    {
        // All legacy reports come first and all typed ones after them, whatever the order between
        // the two kinds was. Two failures reported both ways give legacy, legacy, typed, typed.
        std::vector<std::string> texts;
        for (const auto& report : reports->reports()) {
            texts.push_back(report.type() + ": " + report.properties().at("platform") + " " +
                            report.properties().at("operation"));
        }
        for (const auto& report : reports->typedReports()) {
            const auto properties = report.properties();
            texts.push_back(fmt::format(
                "{}: {} {} {} {} {} {}", report.subtype(), properties.at("platform"),
                properties.at("cpp_error_message"), properties.at("plugin_id"), properties.at("plugin_version"),
                properties.contains("plugin_error_type") ? properties.at("plugin_error_type") : "-",
                properties.contains("plugin_error_message") ? properties.at("plugin_error_message") : "-"));
        }
        return texts;
    }

    // Writes the user, the release key and the play time through the test's own session, in that
    // order.
    void storeGameTime(unsigned long long userId, const std::string& key, std::uint32_t minutes)
    {
        const GameReleaseKey release(key);
        // OR IGNORE allows several times for one user: the disconnect test stores three for user
        // 7, and only the first call adds the user.
        execute(fmt::format("INSERT OR IGNORE INTO Users (id) VALUES ({})", userId));
        session() << sql_fundamentals::GameReleaseKeySerialisation(release);
        session() << game_tracking::GameTime(userId, release, minutes);
    }

    // The legacy reports of one kind are sent once in ten minutes: the tests move this clock on.
    test_support::ManualSteadyClock reportClock;
    const SupportedPlatform steamPlatform{"steam"};
    // What the controllers publish waits in this thread's output until a test calls
    // `deliverPublished`, so actions are looked up in `published` only after that call.
    scheduling::ActionThread thread{"PlatformsThread"};
    Platforms registry;
    PluginInformationProvider provider{
        [](const SupportedPlatform& platform) { return fundamentals::Optional<PluginId>(PluginId(platform, "g1")); },
        [](const SupportedPlatform&) {
            return fundamentals::Optional<fundamentals::Version>({1, 2, 3, 4});
        }};
    // The user id is given as a callback. Both controllers get 7, which is why rows of user 8
    // serve as the ones that must survive a wipe.
    GameTimeController gameTime{thread, registry, [] { return 7ULL; }, provider};
    AchievementsController achievements{thread, registry, [] { return 7ULL; }, provider};
    // Shared, because the process-wide sender is given the same object and the tests read from it
    // afterwards.
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    test_support::RecordedActions published;
    // Signal texts of both controllers in the order of emission. Some tests also use its size to
    // wait until a request has been answered.
    std::vector<std::string> heard;
    service_library::LogCapture log;
};

// One accepted import with every kind of notification: a success without a time, a success with
// one, a network failure, a backend failure, a single update and the end of the import.
TEST_F(ImportedPlayTimeAndAchievementsTest, PlayTimesReportedByThePluginReachTheGameTracking)
{
    // The request is first accepted with an empty result; the notifications under "then" follow in
    // the order written. Games 8 and 9 are not part of the request below, and what the plug-in
    // says about them is handled all the same.
    const auto steam = startSteam(
        {R"({"on":"start_game_times_import","result":{},"then":[)" +
         notificationObject("game_time_import_success", R"({"game_time":{"game_id":"4"}})") + "," +
         notificationObject("game_time_import_success",
                            R"({"game_time":{"game_id":"6","time_played":120,"last_played_time":1700000000}})") +
         "," +
         notificationObject("game_time_import_failure", R"({"game_id":"7","error":{"code":101,"message":"offline"}})") +
         "," +
         notificationObject("game_time_import_failure",
                            R"({"game_id":"8","error":{"code":2,"internal_type":"HttpError","message":"502"}})") +
         "," + notificationObject("game_time_updated", R"({"game_time":{"game_id":"9","time_played":5}})") + "," +
         notificationObject("game_times_import_finished", "{}") + "]}"});
    gameTime.visit(UpdateExternalPlatformGameTimeAction(
        steamPlatform, {GameReleaseKey("steam_4"), GameReleaseKey("steam_6"), GameReleaseKey("steam_7")}));
    // The checks below don't wait again, so they depend on this line being logged after the other
    // notifications were handled. The script therefore sends "game_times_import_finished" last.
    ASSERT_TRUE(steam->stepUntil([&] { return log.contains("Game times received from plugin."); }));
    EXPECT_EQ(steam->received("start_game_times_import").size(), 1U);
    // The plug-in gets the ids without their platform: steam_4 is sent as "4".
    EXPECT_NE(steam->received("start_game_times_import")[0].find(R"("game_ids":["4","6","7"])"), std::string::npos);

    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Attempting to get/update GameTimes from external platform steam."));
    EXPECT_TRUE(
        test_support::loggedAt(log, Logger::PriorityInformation, "Importing GameTime for platform 'steam' started."));
    // A success without "time_played" is kept as an absent time, logged as <NULL>, and isn't
    // turned into 0.
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Importing GameTime for grk 'steam_4' (time: '<NULL>') is successful."));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Importing GameTime for grk 'steam_6' (time: '120') is successful."));
    // The script's code 101 arrives as NetworkError, and the code 2 of game 8 as BackendError.
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityError,
                                       "There was a problem while getting play time from external grk 'steam_7': "
                                       "NetworkError."));
    EXPECT_TRUE(log.contains("There was a problem while getting play time from external grk 'steam_8': BackendError."));
    // A "game_time_updated" leaves no such line in the log, though its time is published below
    // like the imported ones.
    EXPECT_FALSE(log.contains("grk 'steam_9'"));

    deliverPublished(thread);
    const auto times = published.of<game_tracking::GameTimesUpdatedAction>();
    // Three actions, one for each game with a time report (4, 6 and 9). The failed games 7 and 8
    // publish none.
    ASSERT_EQ(times.size(), 3U);
    std::vector<std::string> texts;
    for (const auto* action : times) {
        // Must be fatal: the next line dereferences `begin()`, which an empty map doesn't allow.
        ASSERT_EQ(action->times().size(), 1U);
        const auto& [key, time] = *action->times().begin();
        texts.push_back(fmt::format("{} {} {}", key, time.timePlayed, time.lastPlayedTime));
    }
    // A missing value stays missing up to the game tracking: game 4 has neither field, and game 9
    // has minutes but no last played time.
    EXPECT_EQ(texts, (std::vector<std::string>{"steam_4 <NULL> <NULL>", "steam_6 120 1700000000", "steam_9 5 <NULL>"}));
    EXPECT_EQ(heard, (std::vector<std::string>{"time steam_7 NetworkError", "time steam_8 BackendError"}));
    // The network failure is no report; the backend's is reported both ways.
    EXPECT_EQ(reportedOperations(),
              (std::vector<std::string>{
                  "External-Platform-Operation-Fails: steam Game time import - BackendError",
                  "external_platform_operation_failed: steam Game time import - BackendError pluginID/steam_g1 "
                  "1.2.3.4 HttpError 502"}));
}

// The plug-in turns down the start of the import three times. Each refusal is signalled, but the
// one caused by the network is kept out of the reports.
TEST_F(ImportedPlayTimeAndAchievementsTest, ARefusedPlayTimeImportIsReportedUnlessTheNetworkFailed)
{
    // Three rules for the same request, used up one after the other: the first request gets the
    // first error, the second the next, and so on.
    const auto steam = startSteam({
        R"({"on":"start_game_times_import","error":{"code":101,"message":"offline"}})",
        R"({"on":"start_game_times_import","error":{"code":600,"internal_type":"Busy","message":"running"}})",
        R"({"on":"start_game_times_import","error":{"code":3,"message":"backend down"}})",
    });
    for (std::size_t request = 1; request <= 3; ++request) {
        // 601 seconds is just over the legacy reporter's ten minutes. Without the step, the
        // BackendError report would fall into the quiet time after ImportInProgress and be missing
        // below.
        reportClock.advance(std::chrono::seconds(601));
        gameTime.visit(UpdateExternalPlatformGameTimeAction(steamPlatform, {GameReleaseKey("steam_1")}));
        // Each refusal adds one signal, so after request n there must be n. Waiting here keeps
        // requests and scripted answers in step.
        ASSERT_TRUE(steam->stepUntil([&] { return heard.size() == request; }));
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"time start steam NetworkError", "time start steam ImportInProgress",
                                               "time start steam BackendError"}));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityError,
                                       "Importing GameTime for platform 'steam' failed with error 'NetworkError'."));
    // Three refusals, two reports of each kind. The last error has no "internal_type", hence the
    // two spaces before "backend down".
    EXPECT_EQ(
        reportedOperations(),
        (std::vector<std::string>{"External-Platform-Operation-Fails: steam Game time import start - ImportInProgress",
                                  "External-Platform-Operation-Fails: steam Game time import start - BackendError",
                                  "external_platform_operation_failed: steam Game time import start - ImportInProgress "
                                  "pluginID/steam_g1 1.2.3.4 Busy running",
                                  "external_platform_operation_failed: steam Game time import start - BackendError "
                                  "pluginID/steam_g1 1.2.3.4  backend down"}));
}

// The login check comes before the check for an empty list: an empty request is first postponed
// like any other, and dropped only when it is run again after the login.
TEST_F(ImportedPlayTimeAndAchievementsTest, AnEmptyRequestIsSkippedOnlyOnceThePlatformIsLoggedIn)
{
    // Started but not logged in, so that both requests below have to wait.
    const auto steam = startSteam({}, false);
    gameTime.visit(UpdateExternalPlatformGameTimeAction(steamPlatform, {}));
    achievements.visit(ImportAchievementsAction(steamPlatform, {}));
    EXPECT_FALSE(log.contains("Skipping import of 0"));
    // One request from each controller, both counted through `gameTime`: the two controllers share
    // the waiting queue of a platform.
    EXPECT_EQ(gameTime.postponedUntilAuthenticated(steamPlatform), 2U);
    deliverPublished(thread);
    const auto logins = published.of<InitAuthenticationAction>();
    // Two postponed requests ask for a single login, and not for a silent one.
    ASSERT_EQ(logins.size(), 1U);
    EXPECT_FALSE(logins[0]->silentLogin());
    EXPECT_TRUE(log.contains("Action 'updating game time' won't be performed. Starting platform authentication."));

    ASSERT_TRUE(steam->logIn());
    // Telling one controller about the login is enough to release both waiting requests, as the
    // queue is shared.
    gameTime.visit(ShowLoginSuccessAction(steamPlatform));
    deliverPublished(thread);
    const auto timeRequests = published.of<UpdateExternalPlatformGameTimeAction>();
    const auto achievementRequests = published.of<ImportAchievementsAction>();
    // The released requests are published again as actions, not run in place. Here they are only
    // recorded, so the test must execute them on their controllers itself.
    ASSERT_EQ(timeRequests.size(), 1U);
    ASSERT_EQ(achievementRequests.size(), 1U);
    timeRequests[0]->execute(gameTime);
    achievementRequests[0]->execute(achievements);
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Skipping import of 0 external games times for platform 'steam'."));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Skipping import of 0 games achievements for platform 'steam'."));
    // Neither request got as far as the plug-in, before or after the login.
    EXPECT_TRUE(steam->received("start_game_times_import").empty());
    EXPECT_TRUE(steam->received("start_achievements_import").empty());
}

// A disconnect removes the play times of that platform for the current user only. For achievements
// the controller publishes a request to prune them.
TEST_F(ImportedPlayTimeAndAchievementsTest, DisconnectingTheStoreWipesWhatWasImportedFromIt)
{
    // One row for each way to differ: two that must go (user 7, steam), one of the same user on
    // another platform, and one of the same game for another user.
    storeGameTime(7, "steam_1", 30);
    storeGameTime(7, "steam_2", 40);
    storeGameTime(7, "epic_1", 50);
    storeGameTime(8, "steam_1", 60);
    // The rows were written through the test's own session. It is reopened before the controllers
    // work on the same database, and again before the result is read.
    reopenDatabase();
    const analytics::SampleRecorder samples;
    {
        // A second capture, for the "Analytics" channel alone. The block ends it before the
        // achievements are wiped, so it covers just the play-time wipe.
        const service_library::LogCapture analytics(8, {"Analytics"});
        gameTime.visit(ExternalAccountDisconnectedAction(steamPlatform));
        EXPECT_EQ(analytics.count(R"({ "sample" : { "metric" : "gameTimeControllerWipeGameTime", "value": )"), 1U);
    }
    achievements.visit(ExternalAccountDisconnectedAction(steamPlatform));
    reopenDatabase();
    // Both conditions of the wipe show here: epic_1 stays because of its platform, and user 8's
    // steam_1 because of its user.
    EXPECT_EQ(rows("SELECT userId, releaseKey, minutesInGame FROM GameTimes ORDER BY userId, releaseKey"),
              (std::vector<std::string>{"7|epic_1|50", "8|steam_1|60"}));
    ASSERT_EQ(samples.samples("gameTimeControllerWipeGameTime").size(), 1U);
    // The test doesn't fix the measured value, so only its lower bound can be checked.
    EXPECT_GE(samples.samples("gameTimeControllerWipeGameTime")[0].value, 0);
    EXPECT_TRUE(samples.samples("gameTimeControllerWipeGameTime")[0].tags.empty());
    EXPECT_TRUE(
        log.contains("Attempting to wipe GameTimes from external platform steam because of Global disconnect."));
    EXPECT_TRUE(
        log.contains("Attempting to wipe Achievements for external platform steam because of Global disconnect."));

    deliverPublished(thread);
    const auto prunes = published.of<PruneAchievementsAction>();
    // The play-time wipe deleted its rows directly, while the achievements one leaves the work to
    // whoever handles this action. Platform and user therefore have to travel with it.
    ASSERT_EQ(prunes.size(), 1U);
    EXPECT_EQ(prunes[0]->platform(), steamPlatform);
    EXPECT_EQ(prunes[0]->userId(), 7U);
}

// "<key or name> at <unlock time in seconds>" for each achievement of each action, with the plug-in.
std::vector<std::string> achievementTexts(const std::vector<const ImportedUnlockedAchievementsAction*>& actions)
{
    std::vector<std::string> texts;
    for (const auto* action : actions) {
        std::string text = fmt::format("{} by {} {}:", action->key(), action->pluginId(), action->pluginVersion());
        for (const auto& achievement : action->achievements()) {
            // An absent unlock time prints as -1, which can't be mistaken for the scripted times
            // such as 1700000000. An absent key or name prints as <NULL>.
            text += fmt::format(" {}/{} at {}", achievement.apiKey, achievement.name,
                                achievement.unlockTime.hasValue() ? achievement.unlockTime->time_since_epoch().count()
                                                                  : -1);
        }
        texts.push_back(text);
    }
    return texts;
}

// Covers a whole game's import, a single unlock, two failed games and an achievement without any
// identification, and checks which of them are published, logged or reported.
TEST_F(ImportedPlayTimeAndAchievementsTest, UnlockedAchievementsReportedByThePluginReachTheLibrary)
{
    // The achievements differ in what they lack: "Second" has no id and "a3" has no name. Either
    // one is enough to be passed on.
    const auto steam = startSteam(
        {R"({"on":"start_achievements_import","result":{},"then":[)" +
         notificationObject("game_achievements_import_success",
                            R"({"game_id":"5","unlocked_achievements":[{"achievement_id":"a1",)"
                            R"("achievement_name":"First","unlock_time":1700000000},)"
                            R"({"achievement_name":"Second","unlock_time":1700000100}]})") +
         "," +
         notificationObject("achievement_unlocked",
                            R"({"game_id":"6","achievement":{"achievement_id":"a3","unlock_time":1700000200}})") +
         "," +
         notificationObject("game_achievements_import_failure",
                            R"({"game_id":"7","error":{"code":101,"message":"offline"}})") +
         "," +
         notificationObject("game_achievements_import_failure",
                            R"({"game_id":"8","error":{"code":5,"internal_type":"Throttled","message":"slow down"}})") +
         "," + notificationObject("achievements_import_finished", "{}") + "]}"});
    achievements.visit(ImportAchievementsAction(steamPlatform, {GameReleaseKey("steam_5"), GameReleaseKey("steam_6")}));
    // "achievements_import_finished" is the last notification of the script, so by then the
    // earlier ones have been handled.
    ASSERT_TRUE(steam->stepUntil([&] { return log.contains("Importing Achievements for platform 'steam' finished"); }));
    ASSERT_EQ(steam->received("start_achievements_import").size(), 1U);
    EXPECT_NE(steam->received("start_achievements_import")[0].find(R"("game_ids":["5","6"])"), std::string::npos);
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Starting to import achievements for platform 'steam'."));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Importing achievements for platform 'steam' started"));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Importing unlocked achievements for game steam_5 succeeded."));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Achievement (apikey 'a3', name '<NULL>') unlocked for game steam_6."));
    // Both failed games are logged as warnings in the same words. The network's failure differs
    // from the other only in the reports checked at the end.
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityWarning,
                                       "Failed to import an unlocked achievement for game steam_7."));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityWarning,
                                       "Failed to import an unlocked achievement for game steam_8."));

    // Reported without a key and without a name, which the plug-in proxy never passes on: still
    // published, logged with both absent.
    const client_base::Achievement bare(fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt,
                                        fundamentals::language::Language::NeutralLanguage, false, fundamentals::nullOpt,
                                        fundamentals::nullOpt, fundamentals::nullOpt, true, true, fundamentals::nullOpt,
                                        fundamentals::nullOpt, fundamentals::nullOpt);
    // Emitted by hand on the importer, past the plug-in process. No stepping is needed: the
    // controller has handled the signal by the time the next line reads the log.
    emit steam->proxy().achievementsImporter().achievementUnlocked(GameReleaseKey("steam_5"), bare);
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Achievement (apikey '<NULL>', name '<NULL>') unlocked for game steam_5."));

    deliverPublished(thread);
    // An import gives one action for the game with all its achievements, and a single unlock gives
    // an action of its own. That makes two entries for steam_5, the second from the signal emitted
    // by hand.
    EXPECT_EQ(achievementTexts(published.of<ImportedUnlockedAchievementsAction>()),
              (std::vector<std::string>{
                  "steam_5 by pluginID/steam_g1 1.2.3.4: a1/First at 1700000000 <NULL>/Second at 1700000100",
                  "steam_6 by pluginID/steam_g1 1.2.3.4: a3/<NULL> at 1700000200",
                  "steam_5 by pluginID/steam_g1 1.2.3.4: <NULL>/<NULL> at -1"}));
    // A game's failure is no signal; only the one that is not the network's is reported.
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(reportedOperations(),
              (std::vector<std::string>{
                  "External-Platform-Operation-Fails: steam Importing unlocked achievements - backendTooManyRequests",
                  "external_platform_operation_failed: steam Importing unlocked achievements - "
                  "backendTooManyRequests pluginID/steam_g1 1.2.3.4 Throttled slow down"}));
}

// Refused starts are signalled and, unless the network failed, reported. The failed import of a
// single game is signalled but not reported.
TEST_F(ImportedPlayTimeAndAchievementsTest, ARefusedAchievementsImportIsReportedUnlessTheNetworkFailed)
{
    // The third rule belongs to another request, "import_unlocked_achievements", so the loop below
    // runs only twice.
    const auto steam = startSteam({
        R"({"on":"start_achievements_import","error":{"code":101,"message":"offline"}})",
        R"({"on":"start_achievements_import","error":{"code":600,"internal_type":"Busy","message":"running"}})",
        R"({"on":"import_unlocked_achievements","error":{"code":2,"message":"down"}})",
    });
    for (std::size_t request = 1; request <= 2; ++request) {
        reportClock.advance(std::chrono::seconds(601));
        achievements.visit(ImportAchievementsAction(steamPlatform, {GameReleaseKey("steam_5")}));
        ASSERT_TRUE(steam->stepUntil([&] { return heard.size() == request; }));
    }
    // One game's import that the plug-in fails: logged and signalled, never reported.
    steam->proxy().achievementsImporter().importUnlockedAchievements(GameReleaseKey("steam_5"));
    // The two refused starts have already given two signals, so the third is that of the single
    // game.
    ASSERT_TRUE(steam->stepUntil([&] { return heard.size() == 3; }));

    EXPECT_EQ(heard,
              (std::vector<std::string>{"achievements start steam NetworkError",
                                        "achievements start steam ImportInProgress", "achievements steam_5 backend"}));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityError,
                                       "Starting importing achievements for platform 'steam' failed. Error "
                                       "NetworkError"));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityError,
                                       "Importing achievement for game 'steam_5' failed. Error backend"));
    // Only ImportInProgress is left: the first refusal was the network's, and the single game's
    // "backend" error appears in `heard` alone.
    EXPECT_EQ(reportedOperations(),
              (std::vector<std::string>{
                  "External-Platform-Operation-Fails: steam Starting importing unlocked achievements - "
                  "ImportInProgress",
                  "external_platform_operation_failed: steam Starting importing unlocked achievements - "
                  "ImportInProgress pluginID/steam_g1 1.2.3.4 Busy running"}));
}

// A platform that lacks both import features gets no request, and signals from its importers have
// no effect.
TEST_F(ImportedPlayTimeAndAchievementsTest, APluginWithoutTheImportsIsNeitherAskedNorHeard)
{
    // Built directly, since `startSteam` always declares both imports.
    RunningTestPlugin steam("steam", Feature::LaunchGame, {loginRule});
    ASSERT_TRUE(steam.logIn());
    registry.addPlatform(PluginId(steamPlatform, "g1"), steam.shared());
    gameTime.platformStarted(steam.proxy(), true);
    achievements.platformStarted(steam.proxy(), true);
    achievements.visit(ImportAchievementsAction(steamPlatform, {GameReleaseKey("steam_5")}));
    gameTime.visit(UpdateExternalPlatformGameTimeAction(steamPlatform, {GameReleaseKey("steam_5")}));
    EXPECT_TRUE(log.contains("Platform 'steam' does not support feature 'ImportAchievements'."));
    EXPECT_TRUE(log.contains("Platform 'steam' does not support feature 'ImportGameTime'."));

    // The importers exist even without the feature, so they can still emit. Nothing may be
    // published, which shows that `platformStarted` did not connect the controllers to them.
    emit steam.proxy().achievementsImporter().achievementUnlocked(GameReleaseKey("steam_5"),
                                                                  client_base::Achievement("a1"));
    emit steam.proxy().gameTimeImporter().gameTimeUpdated(GameReleaseKey("steam_5"), {});
    steam.proxy().gameLauncher().launch(GameReleaseKey("steam_5"));
    // Gives the absence checks their weight: the launch was sent after the import attempts, so
    // once it has arrived, an import request sent earlier would have arrived too.
    ASSERT_TRUE(steam.waitForReceived("launch_game"));
    EXPECT_TRUE(steam.received("start_achievements_import").empty());
    EXPECT_TRUE(steam.received("start_game_times_import").empty());
    deliverPublished(thread);
    EXPECT_EQ(published.size(), 0U);
}

// A database error during the wipe stays inside the handler: it is logged, no sample is recorded,
// and the controller can handle the next disconnect.
TEST_F(ImportedPlayTimeAndAchievementsTest, AWipeThatFailsIsLoggedAndMeasuresNothing)
{
    storeGameTime(7, "steam_1", 30);
    // Without its table the wipe's statement has to fail, which brings on the error path.
    execute("DROP TABLE GameTimes");
    reopenDatabase();
    const analytics::SampleRecorder samples;
    EXPECT_NO_THROW(gameTime.visit(ExternalAccountDisconnectedAction(steamPlatform)));
    // The expected text stops after "Error ", leaving out the database's own message.
    EXPECT_TRUE(test_support::loggedAt(
        log, Logger::PriorityError,
        "Failure while handling ExternalAccountDisconnectedAction within GameTimeController. Error "));
    EXPECT_TRUE(samples.samples("gameTimeControllerWipeGameTime").empty());
    // The write lock went with the handler: the next wipe takes it again.
    log.clear();
    // The table is still missing, so the same failure is expected again. Getting as far as that
    // message shows that the first attempt left nothing locked.
    EXPECT_NO_THROW(gameTime.visit(ExternalAccountDisconnectedAction(steamPlatform)));
    EXPECT_TRUE(log.contains("Failure while handling ExternalAccountDisconnectedAction within GameTimeController."));
}

// Imports whose request the plug-in cannot take.
class RefusingGameTimeImporter : public external_platforms_fundamentals::GameTimeImporter {
public:
    void importGameTimes() override {}
    void startGameTimesImport(const external_platforms_fundamentals::GameReleaseKeys&) override
    {
        // The two importers throw different types on purpose of coverage: a TracedError here and a
        // plain std::runtime_error for the achievements. Each controller has to catch its own.
        throw error_handling::TracedError("no connection to the plug-in");
    }
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
};

class RefusingAchievementsImporter : public external_platforms_fundamentals::AchievementsImporter {
public:
    void importUnlockedAchievements(const GameReleaseKey&) override {}
    void startAchievementsImport(const external_platforms_fundamentals::GameReleaseKeys&) override
    {
        throw std::runtime_error("the request is too big");
    }
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
};

// A platform inside the test process, with no plug-in behind it, whose import requests throw as
// soon as they are made.
class RefusingImportsPlatform : public testing_support::TestPlatform {
public:
    RefusingImportsPlatform() : TestPlatform("epic", "Epic")
    {
        // Both features and the login are needed to reach the throwing calls: without a feature
        // the controller stops with "does not support feature", and without the login it postpones
        // the request.
        addFeature(Feature::ImportGameTime);
        addFeature(Feature::ImportAchievements);
        testAuthentication.authenticated = true;
    }
    // Returns this object's own importer, so the reference is good only as long as the platform
    // lives; the registry and the test share its ownership.
    external_platforms_fundamentals::GameTimeImporter& gameTimeImporter() override { return times; }
    external_platforms_fundamentals::AchievementsImporter& achievementsImporter() override { return unlocked; }

    RefusingGameTimeImporter times;
    RefusingAchievementsImporter unlocked;
};

// Here the request fails before the plug-in could answer. That is only logged, unlike a refusal by
// the plug-in, which is also signalled.
TEST_F(ImportedPlayTimeAndAchievementsTest, ARequestThePluginCannotTakeIsLoggedAndDropped)
{
    const SupportedPlatform epicPlatform("epic");
    auto epic = std::make_shared<RefusingImportsPlatform>();
    registry.addPlatform(PluginId(epicPlatform, "g"), epic);
    gameTime.platformStarted(*epic, true);
    achievements.platformStarted(*epic, true);
    EXPECT_NO_THROW(gameTime.visit(UpdateExternalPlatformGameTimeAction(epicPlatform, {GameReleaseKey("epic_1")})));
    EXPECT_NO_THROW(achievements.visit(ImportAchievementsAction(epicPlatform, {GameReleaseKey("epic_1")})));
    // The two messages differ in level and in name: play time warns with the platform's key
    // "epic", achievements log an error with its display name "Epic".
    EXPECT_TRUE(test_support::loggedAt(
        log, Logger::PriorityWarning,
        "Unable to get data about game time from external platform epic, error: no connection to the plug-in"));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityError,
                                       "Error while importing achievements from platform 'Epic'. Error the request "
                                       "is too big"));
    // Delivered first, so that the empty `published` means nothing was sent and not that something
    // is still waiting.
    deliverPublished(thread);
    EXPECT_EQ(published.size(), 0U);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(reportedOperations().empty());
}

// Checks that the controllers' four error signals fit the handler's slots, and that a play-time
// failure passing through them publishes nothing.
TEST_F(ImportedPlayTimeAndAchievementsTest, TheErrorSignalsReachTheSynchronisationErrorHandler)
{
    PluginDetailsCache cache(thread);
    PlatformSynchronizationErrorHandler handler(registry, cache, thread);
    // Joined as the external platforms' core joins them; the handler's slots for these do nothing.
    EXPECT_TRUE(QObject::connect(&achievements, &AchievementsController::achievementImportError, &handler,
                                 &PlatformSynchronizationErrorHandler::onAchievementsImportError,
                                 Qt::DirectConnection));
    // `connect` returns a connection that converts to false when it could not be made, so the
    // EXPECT checks the joining itself. With a direct connection the slot runs inside the emit.
    EXPECT_TRUE(QObject::connect(&achievements, &AchievementsController::achievementStartImportError, &handler,
                                 &PlatformSynchronizationErrorHandler::onAchievementsStartImportError,
                                 Qt::DirectConnection));
    EXPECT_TRUE(QObject::connect(&gameTime, &GameTimeController::gameTimeImportError, &handler,
                                 &PlatformSynchronizationErrorHandler::onGameTimeImportError, Qt::DirectConnection));
    EXPECT_TRUE(QObject::connect(&gameTime, &GameTimeController::gameTimeStartImportError, &handler,
                                 &PlatformSynchronizationErrorHandler::onGameTimeStartImportError,
                                 Qt::DirectConnection));
    // The controller's own slot is called as an importer's signal would call it, so no plug-in is
    // started. The two empty optionals stand for an error without plug-in details.
    gameTime.onGameTimeImportFailure(GameReleaseKey("steam_1"), PlatformGameTimeImportErrorReason::Timeout,
                                     fundamentals::nullOpt, fundamentals::nullOpt);
    // The fixture's lambda hears the signal as well: adding the handler does not replace the
    // connections made in the constructor.
    EXPECT_EQ(heard, std::vector<std::string>{"time steam_1 Timeout"});
    deliverPublished(thread);
    EXPECT_EQ(published.size(), 0U);
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
