/*
 * Runs an importation controller against scripted plug-ins and a real database, and checks what it
 * stores, logs, signals and publishes. A typical test gives the plug-in its answers in the order
 * they will be used, starts it, visits the controller with an action and steps the plug-in until a
 * given log line or signal count is reached; the checks come after that wait. State carries over
 * between the steps of a test: published actions and log lines add up, so expected lists and
 * counts are running totals, while gameDataChanged yields what has changed since it was last read.
 * Two tests work without a scripted plug-in, one with a platform of its own in the registry and
 * one with rows written straight to the database.
 */
#include "external_platforms/internals/ImportationController.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/tests/ImportationTestSupport.h"
#include "external_platforms/tests/TestPlatform.h"
#include "sql_fundamentals/PlayTask.h"
#include "test_support/LoggedLines.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals::test {
namespace {

using client_base::GameDataChangedReason;
using external_platforms_fundamentals::Feature;
using fundamentals::GameReleaseKey;
using service_library::Logger;

std::vector<std::string> keyTexts(const std::vector<GameReleaseKey>& keys)
{
    // The order and any duplicates of the input are kept, so a comparison with the result also
    // checks the order of the keys. No keys give an empty list.
    std::vector<std::string> texts;
    for (const auto& key : keys) {
        texts.push_back(key.str());
    }
    return texts;
}

// "[key, key]".
std::string bracketed(const std::vector<GameReleaseKey>& keys)
{
    // The separator depends on whether text is still empty before the key is appended: the first
    // key gets none, later ones get a comma and a space. steam_1 and steam_2 give "[steam_1,
    // steam_2]", and no keys give "[]", so an action sent with an empty list still shows up in a
    // comparison.
    std::string text;
    for (const auto& key : keys) {
        text += (text.empty() ? "" : ", ") + key.str();
    }
    return "[" + text + "]";
}

// Works for action types that offer both key() and allKeys(). An action for steam_2 alone reads
// "steam_2 [steam_2]", so one string shows the main key and the full list together. The pointers
// are dereferenced unchecked and must not be null.
template <typename T>
std::vector<std::string> actionKeys(const std::vector<const T*>& actions)
{
    std::vector<std::string> texts;
    for (const auto* action : actions) {
        texts.push_back(action->key().str() + " " + bracketed(action->allKeys()));
    }
    return texts;
}

// Gives one text per request, such as "steam [steam_2]". Two requests of one game each therefore
// differ from one request for both games.
std::vector<std::string> localSizeRequests(const std::vector<const ImportExternalGameLocalSizesAction*>& actions)
{
    std::vector<std::string> texts;
    for (const auto* action : actions) {
        texts.push_back(fmt::format("{} {}", action->platform(), bracketed(action->games())));
    }
    return texts;
}

// Four imports in a row go through the cases of a new game, a replaced game, an unchanged map and
// an empty map. Each import starts from the rows the one before it left, so the steps cannot be
// reordered or run alone.
TEST_F(ImportationControllerTest, InstalledGamesAreStoredWithTheirPlayTaskAndGoneOnesLoseTheirs)
{
    // The four answers map game ids to a status: 1 is installed and 2 is running, as the log line
    // checked after the second import spells out. They are used up in this order, one per call of
    // importOnce.
    ImportationPlugin plugin({localGamesAnswer({{"2", 1}}), localGamesAnswer({{"1", 1}, {"2", 2}}),
                              localGamesAnswer({{"1", 1}, {"2", 2}}), localGamesAnswer({})},
                             Feature::ImportInstalledGames);
    start(plugin);
    // The log is not cleared between imports, so the argument is the total number of finished
    // imports and not one for each call. Passing 1 a second time would be satisfied by the line of
    // the first import before the second had done anything.
    const auto importOnce = [&](std::size_t imports) {
        m_controller.visit(StartPlatformImportAction(importationSteam, false));
        return plugin.stepUntil([&] { return m_log.count("total installed local games") == imports; });
    };

    ASSERT_TRUE(importOnce(1));
    EXPECT_TRUE(m_log.contains("Starting to import installed games for platform steam."));
    EXPECT_EQ(installedRows(), std::vector<std::string>{"steam_2"});
    // The fields are release key, user, slot, task type and the task's final flag. <NULL> in the
    // user field marks a task shared by all users; compare the row of steam_6 in the next test,
    // which carries user 31.
    EXPECT_EQ(playTaskRows(), std::vector<std::string>{"steam_2|<NULL>|1|BuiltInPrimary|true"});
    EXPECT_EQ(gameDataChanged(GameDataChangedReason::ExternalPlatform), std::set<std::string>{"steam_2"});

    // steam_2 runs without being installed: it counts as gone, and its play task goes with its row.
    ASSERT_TRUE(importOnce(2));
    EXPECT_TRUE(m_log.contains(
        "Successfully imported 2 local games for platform 'steam' with identifiers: 1(Installed), 2(Running)"));
    // Both numbers come from comparing the stored rows with the games now installed. Stored is
    // {steam_2} and installed is {steam_1}, because the running-only steam_2 does not count, so
    // one game is gone and one is new.
    EXPECT_TRUE(m_log.contains("'steam' local games no longer installed: 1"));
    EXPECT_TRUE(m_log.contains("'steam' new installed local games: 1"));
    EXPECT_EQ(installedRows(), std::vector<std::string>{"steam_1"});
    EXPECT_EQ(playTaskRows(), std::vector<std::string>{"steam_1|<NULL>|1|BuiltInPrimary|true"});
    EXPECT_EQ(actionKeys(published<communication::NotifyGameUninstalledAction>()),
              std::vector<std::string>{"steam_2 [steam_2]"});
    // The first entry is from the first import. The second import adds a request for steam_1
    // alone: the running but not installed steam_2 is left out of it.
    EXPECT_EQ(localSizeRequests(published<ImportExternalGameLocalSizesAction>()),
              (std::vector<std::string>{"steam [steam_2]", "steam [steam_1]"}));
    // Both games are named, since one row was removed and one added. This read also takes the set
    // away, which is what lets the check after the third import expect it to be empty.
    EXPECT_EQ(gameDataChanged(GameDataChangedReason::ExternalPlatform), (std::set<std::string>{"steam_1", "steam_2"}));

    // The same map again: nothing written, but the installed games are announced again.
    ASSERT_TRUE(importOnce(3));
    EXPECT_EQ(installedRows(), std::vector<std::string>{"steam_1"});
    EXPECT_EQ(playTaskRows(), std::vector<std::string>{"steam_1|<NULL>|1|BuiltInPrimary|true"});
    EXPECT_EQ(actionKeys(published<communication::NotifyGameInstalledAction>()),
              (std::vector<std::string>{"steam_2 [steam_2]", "steam_1 [steam_1]", "steam_1 [steam_1]"}));
    // The request for local sizes is repeated although no row changed, so the count goes from 2 to
    // 3. The uninstall count below stays at 1, because steam_2 had no row left to lose.
    EXPECT_EQ(published<ImportExternalGameLocalSizesAction>().size(), 3u);
    EXPECT_EQ(published<communication::NotifyGameUninstalledAction>().size(), 1u);
    EXPECT_TRUE(gameDataChanged(GameDataChangedReason::ExternalPlatform).empty());

    // Nothing installed any more: every row goes, and no local sizes are asked for.
    ASSERT_TRUE(importOnce(4));
    EXPECT_TRUE(installedRows().empty());
    EXPECT_TRUE(playTaskRows().empty());
    EXPECT_EQ(actionKeys(published<communication::NotifyGameUninstalledAction>()),
              (std::vector<std::string>{"steam_2 [steam_2]", "steam_1 [steam_1]"}));
    // Still 3 from the earlier imports: an empty list of installed games leads to no request at
    // all, not to a request with an empty list.
    EXPECT_EQ(published<ImportExternalGameLocalSizesAction>().size(), 3u);
    EXPECT_TRUE(m_log.contains("'steam' total installed local games: 0"));
}

// A shared task of the first slot stays as it is. The database holds one task per slot, so a user's
// own task of the first slot keeps the default out too, and the import of the other games goes on.
TEST_F(ImportationControllerTest, AFirstTaskAlreadyStoredKeepsTheDefaultOut)
{
    {
        // The tasks are written before the import so that it finds slot 1 taken. steam_5 has a
        // shared task, with no user, and steam_6 has one that belongs to user 31.
        reopenDatabase();
        session() << sql_fundamentals::PlayTask(steamGame("5"), fundamentals::nullOpt, 1, std::string("/games/five"),
                                                fundamentals::nullOpt, std::string("Five"),
                                                sql_fundamentals::PlayTaskType::BuiltIn, false);
        session() << sql_fundamentals::PlayTask(steamGame("6"), 31ULL, 1, std::string("/games/six"),
                                                fundamentals::nullOpt, std::string("Mine"),
                                                sql_fundamentals::PlayTaskType::Custom, false);
        m_database->release();
    }
    // One game for each case: steam_5 meets a shared task, steam_6 a user's task and steam_7 an
    // empty slot.
    ImportationPlugin plugin({localGamesAnswer({{"5", 1}, {"6", 1}, {"7", 1}})}, Feature::ImportInstalledGames);
    start(plugin);
    m_controller.visit(StartPlatformImportAction(importationSteam, true));
    ASSERT_TRUE(plugin.stepUntil([&] { return m_log.contains("total installed local games"); }));
    EXPECT_EQ(installedRows(), (std::vector<std::string>{"steam_5", "steam_6", "steam_7"}));
    // Only steam_7 gets the default task. The other two rows still have their own type and flag,
    // which shows they were neither overwritten nor joined by a second row in the slot. All three
    // games are recorded as installed regardless.
    EXPECT_EQ(playTaskRows(), (std::vector<std::string>{"steam_5|<NULL>|1|BuiltIn|false", "steam_6|31|1|Custom|false",
                                                        "steam_7|<NULL>|1|BuiltInPrimary|true"}));
    EXPECT_TRUE(
        m_log.contains("The first play task of steam_6 is a user's own; no default play task is stored for it."));
}

// The import itself finds no games, so everything stored or published about steam_3 and steam_4
// comes from the eight status notifications that follow its answer.
TEST_F(ImportationControllerTest, StatusChangesDriveInstallsLaunchesAndClosedGames)
{
    // Status 3 is running and installed at once. steam_3 goes through 1, 3, 3, 1, 1, 2 and steam_4
    // through 3, 1, mixed in the order listed. The repeated 3 and the repeated 1 of steam_3 check
    // that a status that stays the same does not install, launch or close the game again.
    ImportationPlugin plugin(
        {R"({"on":"init_authentication","result":{"user_id":"77"}})",
         localGamesAnswer({}, {statusNotification("3", 1), statusNotification("4", 3), statusNotification("3", 3),
                               statusNotification("3", 3), statusNotification("4", 1), statusNotification("3", 1),
                               statusNotification("3", 1), statusNotification("3", 2)})},
        Feature::ImportInstalledGames);
    start(plugin);
    logIn(plugin);
    std::vector<std::string> closed;
    // The second value recorded is the number of games still running when the signal comes. The
    // controller is both sender and context object, so the connection ends with it.
    QObject::connect(&m_controller, &ImportationController::gameClosed, &m_controller,
                     [&](const GameReleaseKey& game, const std::set<GameReleaseKey>& running) {
                         closed.push_back(fmt::format("{} {}", game.str(), running.size()));
                     });
    // Both calls concern steam_3 alone and must come before the notifications. They are what sets
    // it apart from steam_4: the checks below expect the install metrics, the launched action and
    // the closed signal for steam_3 and none of them for steam_4.
    m_controller.onGameInstallationStarted(steamGame("3"));
    m_controller.onGameLaunchStarted(steamGame("3"));
    m_controller.visit(StartPlatformImportAction(importationSteam, false));
    // Eight is the number of scripted notifications, so the checks start after the last of them
    // has been handled.
    ASSERT_TRUE(plugin.stepUntil([&] { return m_log.count("changed the status to") == 8; }));

    EXPECT_TRUE(m_log.contains("Game steam_3 on platform steam changed the status to Running|Installed."));
    // Installed once each; steam_3 runs without being installed at the end and is gone.
    EXPECT_EQ(actionKeys(published<communication::NotifyGameInstalledAction>()),
              (std::vector<std::string>{"steam_3 [steam_3]", "steam_4 [steam_4]"}));
    EXPECT_EQ(localSizeRequests(published<ImportExternalGameLocalSizesAction>()),
              (std::vector<std::string>{"steam [steam_3]", "steam [steam_4]"}));
    EXPECT_EQ(actionKeys(published<communication::NotifyGameUninstalledAction>()),
              std::vector<std::string>{"steam_3 [steam_3]"});
    // steam_3 ended on status 2, running without being installed, and loses its row. steam_4 ended
    // on status 1 and keeps its row and its play task.
    EXPECT_EQ(installedRows(), std::vector<std::string>{"steam_4"});
    EXPECT_EQ(playTaskRows(), std::vector<std::string>{"steam_4|<NULL>|1|BuiltInPrimary|true"});

    // Two games became installed, but only the installation announced through
    // onGameInstallationStarted yields a metrics action. It carries success and no failure reason.
    const auto metrics = published<communication::GameInstalledMetricsAction>();
    ASSERT_EQ(metrics.size(), 1u);
    EXPECT_EQ(metrics[0]->key(), steamGame("3"));
    EXPECT_TRUE(metrics[0]->success());
    EXPECT_FALSE(metrics[0]->failureReason().hasValue());

    std::vector<std::string> sessions;
    for (const auto* session : published<communication::SendGameSessionAction>()) {
        sessions.push_back(fmt::format("{} {}", session->key().str(), session->started()));
    }
    // One entry per notification, in order, with true when the status includes running: 1 gives
    // false, 2 and 3 give true. Repeated statuses are not filtered here, unlike for installs and
    // launches, hence eight entries for eight notifications.
    EXPECT_EQ(sessions, (std::vector<std::string>{"steam_3 false", "steam_4 true", "steam_3 true", "steam_3 true",
                                                  "steam_4 false", "steam_3 false", "steam_3 false", "steam_3 true"}));
    // Launched through the client once; steam_4 ran without it and is never reported closed.
    const auto launched = published<communication::GameLaunchedAction>();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0]->key(), steamGame("3"));
    // The 0 means nothing was running any more: steam_4 had already stopped with the fifth
    // notification, before steam_3 stopped with the sixth. The seventh, again status 1, adds no
    // second entry.
    EXPECT_EQ(closed, std::vector<std::string>{"steam_3 0"});
    EXPECT_EQ(published<UpdateExternalPlatformGameTimeAction>().size(), 8u);
    EXPECT_EQ(gameDataChanged(GameDataChangedReason::ExternalPlatform), (std::set<std::string>{"steam_3", "steam_4"}));
}

// Covers an owned-games import with an empty list, then one with two games, then an added, an
// updated and a removed game announced by the plug-in on its own.
TEST_F(ImportationControllerTest, OwnedGamesAndTheirNotificationsStartTheDependentImports)
{
    // The first owned-games answer is empty. The second lists games 1 and 2, and its "then" part
    // sends three notifications after the answer: game 3 added, game 1 updated, game 2 removed.
    ImportationPlugin plugin({R"({"on":"init_authentication","result":{"user_id":"77"}})",
                              R"({"on":"import_owned_games","result":{"owned_games":[]}})",
                              R"({"on":"import_owned_games","result":{"owned_games":[)"
                              R"({"game_id":"1","license_info":{"license_type":"SinglePurchase"}},)"
                              R"({"game_id":"2","license_info":{"license_type":"FreeToPlay"}}]},"then":[)"
                              R"({"jsonrpc":"2.0","method":"owned_game_added","params":{"owned_game":)"
                              R"({"game_id":"3","license_info":{"license_type":"Unknown"}}}},)"
                              R"({"jsonrpc":"2.0","method":"owned_game_updated","params":{"owned_game":)"
                              R"({"game_id":"1","license_info":{"license_type":"Unknown"}}}},)"
                              R"({"jsonrpc":"2.0","method":"owned_game_removed","params":{"game_id":"2"}}]})"},
                             Feature::ImportOwnedGames);
    start(plugin);
    logIn(plugin);
    // Logging in to the plug-in is not enough for owned games: this action marks the platform as
    // linked, and without that the controller refuses the import and asks for a login.
    m_controller.visit(ShowLoginSuccessAction(importationSteam));

    m_controller.visit(StartPlatformImportAction(importationSteam, false));
    ASSERT_TRUE(plugin.stepUntil([&] { return m_log.contains("Successfully imported 0 games"); }));
    EXPECT_TRUE(m_log.contains("Starting to import owned games for platform 'steam'."));
    // The period directly after the colon is the empty list of keys followed by the end of the
    // sentence.
    EXPECT_TRUE(m_log.contains("Successfully imported 0 games for platform steam with GRKs: ."));
    m_thread.processOutput();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    // The five kinds of action checked below make up the whole total, one of each, so the
    // dependent imports start even when no games were found and nothing else is published. The
    // exact count also protects the [0] accesses that follow.
    ASSERT_EQ(m_recorded.size(), 5u);
    ASSERT_EQ(published<OwnedGamesImportedAction>().size(), 1u);
    EXPECT_TRUE(published<OwnedGamesImportedAction>()[0]->games().empty());
    EXPECT_TRUE(published<ImportAchievementsAction>()[0]->games().empty());
    EXPECT_TRUE(published<UpdateExternalPlatformGameTimeAction>()[0]->games().empty());
    EXPECT_TRUE(published<ImportExternalGameCompatibilitiesAction>()[0]->games().empty());
    EXPECT_EQ(published<ImportSubscriptionsAction>().size(), 1u);

    m_controller.visit(StartPlatformSyncAction(importationSteam));
    // The removal is the last of the three notifications, so waiting for its log line means the
    // import, the addition and the update have been handled too.
    ASSERT_TRUE(plugin.stepUntil([&] { return m_log.contains("Remove game from platform steam with GRK: steam_2."); }));
    EXPECT_TRUE(m_log.contains("Successfully imported 2 games for platform steam with GRKs: steam_1, steam_2."));
    EXPECT_TRUE(m_log.contains("New game added for platform 'steam', GRK steam_3"));
    EXPECT_TRUE(m_log.contains("Updated game for platform steam with GRK: steam_1."));
    const auto owned = published<OwnedGamesImportedAction>();
    ASSERT_EQ(owned.size(), 2u);
    EXPECT_EQ(keyTexts(external_platforms_fundamentals::toGameReleaseKeys(owned[1]->games())),
              (std::vector<std::string>{"steam_1", "steam_2"}));
    std::vector<std::string> achievements;
    for (const auto* action : published<ImportAchievementsAction>()) {
        achievements.push_back(bracketed(action->games()));
    }
    // The entries come from the empty import, the import of two games and the added game. The
    // updated steam_1 and the removed steam_2 start no achievements import of their own.
    EXPECT_EQ(achievements, (std::vector<std::string>{"[]", "[steam_1, steam_2]", "[steam_3]"}));
    EXPECT_EQ(published<UpdateExternalPlatformGameTimeAction>().size(), 3u);
    EXPECT_EQ(published<ImportExternalGameCompatibilitiesAction>()[1]->games(),
              (std::vector<GameReleaseKey>{steamGame("1"), steamGame("2")}));
    ASSERT_EQ(published<ExternalGameAddedAction>().size(), 1u);
    EXPECT_EQ(published<ExternalGameAddedAction>()[0]->game().releaseKey, steamGame("3"));
    ASSERT_EQ(published<GameOwnershipUpdatedAction>().size(), 1u);
    EXPECT_EQ(published<GameOwnershipUpdatedAction>()[0]->game().releaseKey, steamGame("1"));
    ASSERT_EQ(published<GameOwnershipRemovedAction>().size(), 1u);
    EXPECT_EQ(published<GameOwnershipRemovedAction>()[0]->key(), steamGame("2"));
    // The added steam_3 is not in this set, although it was announced in the same run as the
    // update and the removal.
    EXPECT_EQ(gameDataChanged(GameDataChangedReason::AvailableOperationsChanged),
              (std::set<std::string>{"steam_1", "steam_2"}));
}

// Being authenticated and being linked are separate states. The plug-in is logged in here, but no
// action marks the platform as linked, so the owned games are held back while the local ones go
// ahead.
TEST_F(ImportationControllerTest, AnUnlinkedPlatformAsksForALoginAndStillImportsItsInstalledGames)
{
    ImportationPlugin plugin({R"({"on":"init_authentication","result":{"user_id":"77"}})", localGamesAnswer({})});
    start(plugin);
    logIn(plugin);
    m_controller.visit(StartPlatformSyncAction(importationSteam));
    // Waiting for the local import to finish gives the search through the received lines below a
    // meaning: by then the sync has sent its requests, so a missing import_owned_games was not
    // merely late.
    ASSERT_TRUE(plugin.stepUntil([&] { return m_log.contains("total installed local games"); }));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityInformation,
                                       "Importation cannot start, as Platform 'steam' was not linked."));
    const auto logins = published<InitAuthenticationAction>();
    ASSERT_EQ(logins.size(), 1u);
    // The login asked for on the user's behalf is a silent one.
    EXPECT_TRUE(logins[0]->silentLogin());
    const auto received = plugin.process().received();
    EXPECT_FALSE(std::any_of(received.begin(), received.end(),
                             [](const std::string& line) { return line.find("import_owned_games") != line.npos; }));
    EXPECT_TRUE(std::any_of(received.begin(), received.end(),
                            [](const std::string& line) { return line.find("import_local_games") != line.npos; }));
}

// Follows failures along three paths that differ: the signal and the log line come for every
// failure here, while the reports leave out network failures and, within the cool-down, repeats.
TEST_F(ImportationControllerTest, FailuresAreReportedOnceEachAndANetworkFailureNotAtAll)
{
    // Answers are matched by method name, so owned and local games each have their own sequence.
    // Owned games fail three times, first with a network error and then twice with a backend
    // error. Local games fail once, and the repeated empty answer then lets the later imports
    // succeed, so that only the owned games add signals.
    ImportationPlugin plugin(
        {R"({"on":"init_authentication","result":{"user_id":"77"}})",
         R"({"on":"import_owned_games","error":{"code":101,"message":"offline","internal_type":"Net"}})",
         R"({"on":"import_owned_games","error":{"code":3,"message":"busy","internal_type":"Backend"}})",
         R"({"on":"import_owned_games","error":{"code":3,"message":"busy again"}})",
         R"({"on":"import_local_games","error":{"code":600,"message":"no manifest"}})",
         R"({"on":"import_local_games","repeat":true,"result":{"local_games":[]}})"});
    start(plugin);
    logIn(plugin);
    // This action both links the platform and starts the two imports; no start action is visited
    // before the first failures are awaited. The signals can still be connected afterwards, since
    // the plug-in's answers are handled while stepUntil runs.
    m_controller.visit(LinkAccountSuccessAction(importationSteam));
    std::vector<std::string> signalled;
    QObject::connect(&m_controller, &ImportationController::ownedGamesImportError, &m_controller,
                     [&](const fundamentals::SupportedPlatform& platform,
                         const external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason& reason) {
                         signalled.push_back(
                             fmt::format("owned {} {}", platform, fundamentals::string_algorithms::toString(reason)));
                     });
    QObject::connect(&m_controller, &ImportationController::installedGamesImportError, &m_controller,
                     [&](const fundamentals::SupportedPlatform& platform,
                         const external_platforms_fundamentals::PlatformLocalGamesImportErrorReason& reason) {
                         signalled.push_back(
                             fmt::format("local {} {}", platform, fundamentals::string_algorithms::toString(reason)));
                     });
    ASSERT_TRUE(plugin.stepUntil([&] { return signalled.size() == 2; }));
    EXPECT_EQ(signalled, (std::vector<std::string>{"owned steam NetworkError", "local steam UnknownError"}));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityWarning,
                                       "Failed to import owned games from platform 'steam', reason 'NetworkError'."));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityWarning,
                                       "Failed to import local games from platform 'steam', reason 'UnknownError'."));
    // Only the installed games' failure was reported, both ways.
    auto legacy = m_reports->reports();
    // Two failures were signalled but one report exists: the network failure is missing, and the
    // operation text names the local import.
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].type(), "External-Platform-Operation-Fails");
    EXPECT_EQ(legacy[0].properties().at("operation"), "Local games import - UnknownError");
    EXPECT_EQ(legacy[0].properties().at("platform"), "steam");
    auto typed = m_reports->typedReports();
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].subtype(), "external_platform_operation_failed");
    EXPECT_EQ(typed[0].properties().at("cpp_error_message"), "Local games import - UnknownError");

    // A backend failure is reported both ways, with what the plug-in said and its id and version.
    m_reportClock.advance(std::chrono::seconds(601));
    m_controller.visit(StartPlatformImportAction(importationSteam, false));
    ASSERT_TRUE(plugin.stepUntil([&] { return signalled.size() == 3; }));
    EXPECT_EQ(signalled.back(), "owned steam BackendError");
    legacy = m_reports->reports();
    ASSERT_EQ(legacy.size(), 2u);
    EXPECT_EQ(legacy[1].properties().at("operation"), "Owned games import - BackendError");
    typed = m_reports->typedReports();
    ASSERT_EQ(typed.size(), 2u);
    const auto properties = typed[1].properties();
    EXPECT_EQ(properties.at("platform"), "steam");
    EXPECT_EQ(properties.at("cpp_error_message"), "Owned games import - BackendError");
    EXPECT_EQ(properties.at("plugin_id"), "pluginID/steam_g1");
    EXPECT_EQ(properties.at("plugin_version"), "1.2.0.0");
    // The type and message are passed on from internal_type and message in the plug-in's second
    // owned-games answer, next to the controller's own reason in cpp_error_message.
    EXPECT_EQ(properties.at("plugin_error_type"), "Backend");
    EXPECT_EQ(properties.at("plugin_error_message"), "busy");

    // The same kind again within the legacy reporter's cool-down is not sent a second time.
    m_controller.visit(StartPlatformImportAction(importationSteam, false));
    // The signal still comes, taking the count from 3 to 4, because the cool-down limits the
    // reports and not the signals. The clock was not moved this time, so the number of reports
    // stays at 2.
    ASSERT_TRUE(plugin.stepUntil([&] { return signalled.size() == 4; }));
    EXPECT_EQ(m_reports->reports().size(), 2u);
    EXPECT_TRUE(m_log.contains("elapsed since last sending of External-Platform-Operation-Fails problem."));
}

// Storing an import is all or nothing. The same new map is offered three times: the first attempt
// fails on a write, the second on the commit, and the third succeeds from the unchanged starting
// point.
TEST_F(ImportationControllerTest, AFailedWriteOrCommitKeepsNothingOfTheImportAndTheNextOneWorks)
{
    ImportationPlugin plugin({localGamesAnswer({{"2", 1}}), localGamesAnswer({{"1", 1}, {"9", 1}}),
                              localGamesAnswer({{"1", 1}, {"9", 1}}), localGamesAnswer({{"1", 1}, {"9", 1}})},
                             Feature::ImportInstalledGames);
    start(plugin);
    // A failed import never logs the total, so the caller names the line to wait for as well as
    // its count. Counts run separately per line: the two failures are 1 and 2 of one text, the two
    // successes 1 and 2 of the other.
    const auto importOnce = [&](const std::string& done, std::size_t count) {
        m_controller.visit(StartPlatformImportAction(importationSteam, false));
        return plugin.stepUntil([&] { return m_log.count(done) == count; });
    };
    ASSERT_TRUE(importOnce("total installed local games", 1));

    // The play task of the last new game is refused: steam_2's removal and steam_1's rows go too.
    write("CREATE TRIGGER refuseNine BEFORE INSERT ON PlayTasks WHEN NEW.gameReleaseKey = 'steam_9' BEGIN SELECT "
          "RAISE(ABORT, 'refused by the test'); END;");
    ASSERT_TRUE(importOnce("Failed to store the installed games of platform 'steam'", 1));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityError, "nothing of this import was kept"));
    EXPECT_EQ(installedRows(), std::vector<std::string>{"steam_2"});
    EXPECT_EQ(playTaskRows(), std::vector<std::string>{"steam_2|<NULL>|1|BuiltInPrimary|true"});
    EXPECT_TRUE(published<communication::NotifyGameUninstalledAction>().empty());
    // The one request belongs to the first, successful import. Follow-up actions must not go out
    // for rows that were not kept.
    EXPECT_EQ(published<ImportExternalGameLocalSizesAction>().size(), 1u);
    (void)gameDataChanged(GameDataChangedReason::ExternalPlatform);
    // With the trigger gone, the next failure can come only from the commit. The change set was
    // read just before this, so the later check for an empty set covers the failed commit alone.
    write("DROP TRIGGER refuseNine;");

    // A commit that fails (a reader keeps the file locked) reaches the handler, which keeps nothing.
    {
        // The reader holds its lock until the end of this block. It has to be gone before the last
        // import, whose commit would fail as well otherwise.
        auto reader = readerBlockingCommits();
        ASSERT_TRUE(importOnce("Failed to store the installed games of platform 'steam'", 2));
    }
    EXPECT_EQ(installedRows(), std::vector<std::string>{"steam_2"});
    EXPECT_TRUE(published<communication::NotifyGameUninstalledAction>().empty());
    EXPECT_TRUE(gameDataChanged(GameDataChangedReason::ExternalPlatform).empty());

    // The plug-in sends the same two games as in both failed attempts. They count as new and
    // steam_2 as gone once more, because the stored rows never changed; the uninstall is announced
    // here for the first time.
    ASSERT_TRUE(importOnce("total installed local games", 2));
    EXPECT_EQ(installedRows(), (std::vector<std::string>{"steam_1", "steam_9"}));
    EXPECT_EQ(playTaskRows(), (std::vector<std::string>{"steam_1|<NULL>|1|BuiltInPrimary|true",
                                                        "steam_9|<NULL>|1|BuiltInPrimary|true"}));
    EXPECT_EQ(actionKeys(published<communication::NotifyGameUninstalledAction>()),
              std::vector<std::string>{"steam_2 [steam_2]"});
}

// What the controller knows about a launch must outlive the plug-in process, so two plug-ins are
// run one after the other against the same controller.
TEST_F(ImportationControllerTest, APluginThatCrashesMidImportLeavesTheControllerAsItWas)
{
    std::vector<std::string> closed;
    QObject::connect(
        &m_controller, &ImportationController::gameClosed, &m_controller,
        [&](const GameReleaseKey& game, const std::set<GameReleaseKey>&) { closed.push_back(game.str()); });
    // Noted before any plug-in exists; the launched action and the closed signal at the end of the
    // test rest on this call.
    m_controller.onGameLaunchStarted(steamGame("3"));
    {
        // The plug-in ends without answering the import, which must fail with the reason 'Aborted'
        // instead of staying open. The inner block, with stop() as its last step, finishes with
        // this plug-in before the second one is created.
        ImportationPlugin crashing({R"({"on":"import_local_games","silent":true,"crash":true})"},
                                   Feature::ImportInstalledGames);
        start(crashing);
        m_controller.visit(StartPlatformImportAction(importationSteam, false));
        ASSERT_TRUE(crashing.stepUntil([&] { return m_log.contains("Failed to import local games"); }));
        EXPECT_TRUE(m_log.contains("Failed to import local games from platform 'steam', reason 'Aborted'."));
        stop();
    }
    // The restarted plug-in's notifications find the launch started before the crash.
    ImportationPlugin restarted({localGamesAnswer({}, {statusNotification("3", 3), statusNotification("3", 1)})},
                                Feature::ImportInstalledGames);
    start(restarted);
    m_controller.visit(StartPlatformImportAction(importationSteam, false));
    ASSERT_TRUE(restarted.stepUntil([&] { return m_log.count("changed the status to") == 2; }));
    EXPECT_EQ(published<communication::GameLaunchedAction>().size(), 1u);
    EXPECT_EQ(closed, std::vector<std::string>{"steam_3"});
}

// Steps through the actions that link and unlink a platform and tries an import after each, using
// the log to tell whether the importer was reached.
TEST_F(ImportationControllerTest, OwnedGamesAreImportedOnlyForALinkedPlatform)
{
    // A platform of the tests' own whose owned-games importer refuses every call.
    auto steam = std::make_shared<testing_support::TestPlatform>("steam", "Steam");
    steam->addFeature(Feature::ImportOwnedGames);
    // Authenticated throughout, so the outcome of a step depends on the link alone.
    steam->testAuthentication.authenticated = true;
    m_registry.addPlatform(ImportationPlugin::pluginId(), steam);
    // Pairs an action with the link state expected after it.
    struct Step {
        std::function<void()> action;
        bool linked;
    };
    // The steps build on each other. The platform starts unlinked, a login links it, a disconnect
    // request unlinks it at once, a failed request brings the link back, and a completed
    // disconnect removes it again.
    const std::vector<Step> steps = {
        {[] {}, false},
        {[&] { m_controller.visit(ShowLoginSuccessAction(importationSteam)); }, true},
        {[&] { m_controller.visit(DisconnectPlatformAction(importationSteam)); }, false},
        {[&] { m_controller.visit(DisconnectPlatformRequestFailedAction(importationSteam)); }, true},
        {[&] { m_controller.visit(ExternalAccountDisconnectedAction(importationSteam)); }, false},
    };
    std::size_t logins = 0;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        // Cleared for each step, as a line left by an earlier step would satisfy the checks of
        // this one. Published actions are not cleared, which is why logins is a running total.
        m_log.clear();
        steps[index].action();
        m_controller.visit(StartPlatformImportAction(importationSteam, false));
        if (steps[index].linked) {
            EXPECT_TRUE(m_log.contains("Starting to import owned games for platform 'Steam'.")) << index;
            // The importer refuses the call, so this error proves the controller got past the link
            // check and called it.
            EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityError,
                                               "Error while importing owned games for platform 'Steam'. Error: "))
                << index;
        } else {
            ++logins;
            EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityInformation,
                                               "Importation cannot start, as Platform 'Steam' was not linked."))
                << index;
        }
        // Checked for linked steps too, where the total must not grow. Over the five steps it is
        // 1, 1, 2, 2, 3.
        EXPECT_EQ(published<InitAuthenticationAction>().size(), logins) << index;
    }
    stop();
}

// Handles actions that need no plug-in: removing imported installations, pruning after a
// disconnect, passing on the remote configuration and keeping postponed actions.
TEST_F(ImportationControllerTest, LinksRemovalAndPruning)
{
    {
        // Two installed games, of which only steam_1 has a play task, stored before the controller
        // is asked to remove them.
        reopenDatabase();
        session() << external_platforms_fundamentals::InstalledExternalProduct(steamGame("1"));
        session() << external_platforms_fundamentals::InstalledExternalProduct(steamGame("2"));
        session() << sql_fundamentals::PlayTask(steamGame("1"), fundamentals::nullOpt, 1, fundamentals::nullOpt,
                                                fundamentals::nullOpt, fundamentals::nullOpt,
                                                sql_fundamentals::PlayTaskType::BuiltInPrimary, true);
        m_database->release();
    }
    m_controller.visit(RemoveLocallyImportedAction(importationSteam));
    EXPECT_TRUE(installedRows().empty());
    // The play tasks stay: only the record of the other platform's installation goes.
    EXPECT_EQ(playTaskRows(), std::vector<std::string>{"steam_1|<NULL>|1|BuiltInPrimary|true"});
    // One notification for each of the two removed rows, whether or not the game had a play task.
    EXPECT_EQ(published<communication::NotifyGameUninstalledAction>().size(), 2u);

    m_controller.visit(ExternalAccountDisconnectedAction(importationSteam));
    EXPECT_TRUE(m_log.contains(
        "Attempting to wipe library releases for external platform steam because of a global disconnect."));
    // The prune request names both the platform and the user, so that it concerns this user's
    // releases on this platform.
    const auto prunes = published<PruneLibraryReleasesAction>();
    ASSERT_EQ(prunes.size(), 1u);
    EXPECT_EQ(prunes[0]->platform(), importationSteam);
    EXPECT_EQ(prunes[0]->userId(), 31u);

    // The remote configuration goes to the owned sync scheduler.
    communication::ClientRemoteConfiguration configuration;
    // Text that cannot be parsed is enough here: the scheduler's complaint quotes it, which shows
    // that the configuration reached it.
    configuration.text = "not a configuration";
    m_controller.visit(communication::RemoteConfigRetrievedAction(configuration));
    EXPECT_TRUE(m_log.contains("Platforms sync scheduler failed to parse Client remote config: not a configuration"));

    // This controller's login handler only marks the platform linked: what waits for the login is
    // released by the other controllers.
    m_controller.postponeUntilAuthenticated(StartPlatformSyncAction(importationSteam));
    m_controller.visit(ShowLoginSuccessAction(importationSteam));
    // Still 1 after the login, and no line about published actions is logged: the postponed sync
    // was neither dropped nor sent by this controller.
    EXPECT_EQ(m_controller.postponedUntilAuthenticated(importationSteam), 1u);
    EXPECT_FALSE(m_log.contains("login succeeded. Published"));
}

}  // namespace
}  // namespace tolvan::external_platforms::internals::test
