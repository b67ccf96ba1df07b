/*
 * Checks which subscriptions a controller asks a plug-in to import games for, and what it
 * publishes and reports about the answers. Each test connects a scripted plug-in process to the
 * controller, then hands it a list of subscriptions as an action. The controller combines
 * ownership with the user's visibility setting and sends at most one request per list. Answers
 * arrive only while the test steps the platform, and the resulting actions collect in a recording
 * publisher, where they are compared as short texts in order.
 */
#include "external_platforms/internals/SubscriptionGamesController.h"

#include "communication/Actions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/tests/ScriptedPlatform.h"
#include "external_platforms/tests/UserPreferences.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::Subscription;
using external_platforms_fundamentals::SubscriptionName;
using fundamentals::SupportedPlatform;
using testing_support::RecordingPublisher;
using testing_support::ScriptedPlatform;

// Ownership has three states: true, false and unknown, the last given as an empty optional and
// logged as "<NULL>".
Subscription subscription(const std::string& name, fundamentals::Optional<bool> isOwned)
{
    Subscription result;
    result.name = SubscriptionName(name);
    result.isOwned = isOwned;
    return result;
}

// What reached the library, one text per action.
std::vector<std::string> published(const RecordingPublisher& publisher)
{
    // Order is kept, so comparing the texts also checks the sequence of the actions. For example,
    // two games imported for A become "A: 2 games".
    std::vector<std::string> texts;
    for (const auto& action : publisher.actions) {
        if (dynamic_cast<const ImportingSubscriptionsStartedAction*>(action.get()) != nullptr) {
            texts.push_back("started");
        } else if (dynamic_cast<const ImportingSubscriptionsFinishedAction*>(action.get()) != nullptr) {
            texts.push_back("finished");
        } else if (const auto* games = dynamic_cast<const ImportedSubscriptionGamesAction*>(action.get())) {
            texts.push_back(fmt::format("{}: {} games", games->subscriptionName(), games->importedReleases().size()));
        } else if (const auto* failed = dynamic_cast<const ImportingSubscriptionsFailedAction*>(action.get())) {
            texts.push_back(fmt::format("{} failed", failed->subscriptionName()));
        } else if (const auto* systems = dynamic_cast<const ImportExternalGameCompatibilitiesAction*>(action.get())) {
            texts.push_back(fmt::format("compatibilities [{}]", fmt::join(systems->games(), ",")));
        } else {
            // An action of another type shows up under its type name, so an unexpected one breaks
            // the comparison and is not dropped unseen.
            texts.push_back(typeid(*action).name());
        }
    }
    return texts;
}

class SubscriptionGamesControllerTest : public ::testing::Test {
protected:
    SubscriptionGamesControllerTest()
    {
        // Stored for user 31, the id the controller below is built with. The five names cover the
        // four setting values, with "automatic" used twice so that it can be tried with different
        // ownership.
        preferences->setSubscriptionVisibility(
            31, R"({"steam":{"A":"forceEnable","B":"automatic","C":"automatic","D":"dontSync","E":"forceDisable"}})");
    }
    // Runs while the members are still alive, but after the test body, so the body's
    // ScriptedPlatform has already been destroyed.
    ~SubscriptionGamesControllerTest() override { controller.visit(communication::QovLogoutUserAction()); }

    testing_support::UserPreferences preferences;
    Platforms registry;
    // Keeps a reference to the registry, which must therefore be declared before it.
    PluginInformationProvider plugins = testing_support::pluginInformationOf(registry);
    RecordingPublisher publisher;
    // Takes the publisher, registry, preferences and plug-in information declared above, so it has
    // to come after them and is destroyed before them.
    SubscriptionGamesController controller{publisher, registry, *preferences, 31, plugins};
    service_library::LogCapture log;
    const SupportedPlatform steam{"steam"};
};

TEST_F(SubscriptionGamesControllerTest, TheVisibleSubscriptionsGamesComeInOneCallAndEachBatchAsksForItsSystems)
{
    // One accepted request is followed by five notifications: two games for A, the end of A's
    // part, an empty batch for C, a failure for C, and the end of the whole import. C gets both a
    // batch and a failure to show that each is published on its own.
    ScriptedPlatform platform(
        "steam", Feature::ImportSubscriptionGames,
        {R"({"on":"start_subscription_games_import","result":{},"then":[)"
         R"({"jsonrpc":"2.0","method":"subscription_games_import_success","params":{"subscription_name":"A",)"
         R"("subscription_games":[{"game_id":"1"},{"game_id":"2"}]}},)"
         R"({"jsonrpc":"2.0","method":"subscription_games_partial_import_finished","params":{"subscription_name":"A"}},)"
         R"({"jsonrpc":"2.0","method":"subscription_games_import_success","params":{"subscription_name":"C",)"
         R"("subscription_games":[]}},)"
         R"({"jsonrpc":"2.0","method":"subscription_games_import_failure","params":{"subscription_name":"C",)"
         R"("error":{"code":4}}},)"
         R"({"jsonrpc":"2.0","method":"subscription_games_import_finished","params":{}}]})"});
    platform.start(registry, {&controller});
    const auto transport = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    // The sender is process-wide, so the recording transport is installed only around the
    // exchange. The local shared pointer keeps the reports readable after the transport is
    // removed.
    problem_reports::ProblemReportSender::instance().setTransportForTesting(transport);

    // Ownership and setting meet here in six ways. A is forced on though not owned, and C is
    // automatic and owned: both are imported. B is automatic with unknown ownership, D is
    // "dontSync", E is "forceDisable" and F has no setting: all four are left out, although D, E
    // and F are owned.
    controller.visit(SubscriptionsImportedAction(
        steam, {subscription("A", false), subscription("B", fundamentals::nullOpt), subscription("C", true),
                subscription("D", true), subscription("E", true), subscription("F", true)}));
    // The emptiness check must come first, as back() on an empty vector is undefined. Waiting for
    // "finished" as the last text means that the earlier notifications have been handled too.
    platform.stepUntil([&] { return !published(publisher).empty() && published(publisher).back() == "finished"; });
    // Done before the assertions, because a failing ASSERT would leave the test with the transport
    // still installed. A timeout in stepUntil does not skip this line: its ASSERT only returns
    // from that helper.
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);

    const auto requests = platform.requests("start_subscription_games_import");
    // An ASSERT, since requests[0] is read next. One request for both names shows that they are
    // not asked for one by one.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_NE(requests[0].find(R"("subscription_names":["A","C"])"), std::string::npos) << requests[0];
    // Each batch is followed by a compatibility request for its games, with ids made of platform
    // and game id, such as "steam_1"; the empty batch for C yields an empty one. The notification
    // that A's part is finished adds no text.
    EXPECT_EQ(published(publisher),
              (std::vector<std::string>{"started", "A: 2 games", "compatibilities [steam_1,steam_2]", "C: 0 games",
                                        "compatibilities []", "C failed", "finished"}));
    EXPECT_TRUE(log.contains("Subscription 'B': should import games=false, visibility setting=automatic, is "
                             "owned=<NULL>."));
    EXPECT_TRUE(log.contains("Subscription 'A': should import games=true, visibility setting=forceEnable, is "
                             "owned=false."));
    EXPECT_TRUE(log.contains("Subscription visibility setting for 'F' is missing. Will default to 'dontSync'."));
    EXPECT_TRUE(
        log.contains("Subscription 'F': should import games=false, visibility setting=dontSync, is owned=true."));
    // Only C's failure is reported; its empty batch is not treated as an error.
    ASSERT_EQ(transport->typedReports().size(), 1U);
    EXPECT_EQ(transport->typedReports()[0].properties().at("cpp_error_message"),
              "Importing subscription games - backend");
}

TEST_F(SubscriptionGamesControllerTest, NoVisibleSubscriptionStartsAndFinishesWithoutThePlugin)
{
    ScriptedPlatform platform("steam", Feature::ImportSubscriptionGames, {});
    platform.start(registry, {&controller});
    // B is automatic but not owned, and D is owned but set to "dontSync", so nothing is left to
    // ask for. Both actions are published within this call, so no stepping is needed before the
    // check.
    controller.visit(SubscriptionsImportedAction(steam, {subscription("B", false), subscription("D", true)}));
    EXPECT_EQ(published(publisher), (std::vector<std::string>{"started", "finished"}));
    EXPECT_TRUE(log.contains("There are no visible subscriptions on platform 'steam' from which to import games."));
    EXPECT_TRUE(platform.requests("start_subscription_games_import").empty());
}

TEST_F(SubscriptionGamesControllerTest, ARefusedStartPublishesNothingAndIsReportedUnlessTheNetworkFailed)
{
    // Two rules for the same method serve two attempts in turn: the first request gets code 101,
    // the second 600.
    ScriptedPlatform platform("steam", Feature::ImportSubscriptionGames,
                              {R"({"on":"start_subscription_games_import","error":{"code":101,"message":"offline"}})",
                               R"({"on":"start_subscription_games_import","error":{"code":600,"message":"busy"}})"});
    platform.start(registry, {&controller});
    std::vector<std::string> errors;
    // A refused start publishes no action, so this signal is what the test can wait for.
    QObject::connect(&controller, &SubscriptionGamesController::subscriptionGamesStartImportError, &controller,
                     [&](const SupportedPlatform&, const auto& reason) {
                         errors.push_back(fundamentals::string_algorithms::toString(reason));
                     });
    const auto transport = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::ProblemReportSender::instance().setTransportForTesting(transport);
    // Both requests go out before any answer is processed, as the platform is stepped only after
    // the loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
        controller.visit(SubscriptionsImportedAction(steam, {subscription("A", true)}));
    }
    platform.stepUntil([&] { return errors.size() == 2; });
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    EXPECT_EQ(errors, (std::vector<std::string>{"NetworkError", "ImportInProgress"}));
    // Not even "started" appears, so with a visible subscription that action waits until the
    // plug-in has accepted the request.
    EXPECT_TRUE(publisher.actions.empty());
    // Two refusals but one report: "NetworkError" is left out and "ImportInProgress" is reported.
    ASSERT_EQ(transport->typedReports().size(), 1U);
    EXPECT_EQ(transport->typedReports()[0].properties().at("cpp_error_message"),
              "Starting subscription games import - ImportInProgress");
}

TEST_F(SubscriptionGamesControllerTest, ADamagedSettingImportsNothing)
{
    ScriptedPlatform platform("steam", Feature::ImportSubscriptionGames, {});
    platform.start(registry, {&controller});
    // The platform's value is a string where an object of names is expected. It is set after the
    // controller was built and still takes effect, so the setting is not fixed at construction.
    preferences->setSubscriptionVisibility(31, R"({"steam":"all"})");
    controller.visit(SubscriptionsImportedAction(steam, {subscription("A", true)}));
    // A is owned and was "forceEnable" in the fixture's setting, yet the result is the same as
    // with no visible subscription: the import starts and finishes without games.
    EXPECT_EQ(published(publisher), (std::vector<std::string>{"started", "finished"}));
    EXPECT_TRUE(log.contains("Ignoring damaged subscription visibility setting for platform 'steam'"));
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
