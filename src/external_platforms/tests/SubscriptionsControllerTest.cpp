#include "external_platforms/internals/SubscriptionsController.h"

#include "communication/Actions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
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
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::SubscriptionName;
using fundamentals::SupportedPlatform;
using testing_support::RecordingPublisher;
using testing_support::ScriptedPlatform;

// A (found automatically) and B (no discovery flag), then the same with C.
const std::string subscriptionsAB =
    R"({"on":"import_subscriptions","result":{"subscriptions":[{"subscription_name":"A","subscription_discovery":1},)"
    R"({"subscription_name":"B","subscription_discovery":2}]}})";
const std::string subscriptionsABC =
    R"({"on":"import_subscriptions","result":{"subscriptions":[{"subscription_name":"A","subscription_discovery":1},)"
    R"({"subscription_name":"B","subscription_discovery":2},{"subscription_name":"C","subscription_discovery":1}]}})";

class SubscriptionsControllerTest : public ::testing::Test {
protected:
    ~SubscriptionsControllerTest() override { controller.visit(communication::QovLogoutUserAction()); }

    std::string stored() { return preferences->subscriptionVisibility(31).valueOr("<none>"); }

    testing_support::UserPreferences preferences;
    Platforms registry;
    PluginInformationProvider plugins = testing_support::pluginInformationOf(registry);
    RecordingPublisher publisher;
    SubscriptionsController controller{publisher, registry, *preferences, 31, plugins};
    service_library::LogCapture log;
    const SupportedPlatform steam{"steam"};
};

TEST_F(SubscriptionsControllerTest, NewSubscriptionsGetDefaultsAndTheUsersChoicesStay)
{
    ScriptedPlatform platform("steam", Feature::ImportSubscriptions, {subscriptionsAB, subscriptionsABC});
    platform.start(registry, {&controller});

    controller.visit(ImportSubscriptionsAction(steam));
    platform.stepUntil([&] { return !publisher.of<SubscriptionsImportedAction>().empty(); });
    EXPECT_EQ(stored(), R"({"steam":{"A":"automatic","B":"dontSync"}})");
    ASSERT_EQ(publisher.of<communication::SendAllSettingsAction>().size(), 1U);
    EXPECT_EQ(publisher.of<SubscriptionsImportedAction>()[0]->subscriptions().size(), 2U);
    EXPECT_TRUE(log.contains("Imported 2 subscriptions from platform 'steam': (name: 'A'"));

    // The import stays open until the library has applied it; two requests meanwhile make one more.
    controller.visit(ImportSubscriptionsAction(steam));
    controller.visit(ImportSubscriptionsAction(steam));
    EXPECT_TRUE(log.contains("Importing subscriptions and subscription releases for platform 'steam' is already in "
                             "progress. Queuing up another import."));
    EXPECT_TRUE(log.contains("Importing subscriptions and subscription releases for platform 'steam' is already in "
                             "progress and another one is already pending."));
    EXPECT_EQ(platform.requests("import_subscriptions").size(), 1U);

    // The user's choice for B, and one for a subscription the plug-in no longer reports.
    preferences->setSubscriptionVisibility(31, R"({"steam":{"A":"automatic","B":"forceEnable","D":"forceDisable"}})");
    publisher.actions.clear();
    controller.visit(SubscriptionLibraryOperationsFinishedAction(steam));
    ASSERT_EQ(publisher.of<ImportSubscriptionsAction>().size(), 1U);
    EXPECT_TRUE(log.contains("There is a pending subscriptions and subscription releases import for platform 'steam'. "
                             "Triggering another import."));
    publisher.deliverTo(controller);
    platform.stepUntil([&] { return !publisher.of<SubscriptionsImportedAction>().empty(); });
    EXPECT_EQ(stored(), R"({"steam":{"A":"automatic","B":"forceEnable","C":"automatic","D":"forceDisable"}})");
    EXPECT_EQ(platform.requests("import_subscriptions").size(), 2U);

    // Finished with nothing pending: idle, and a finish while idle only logs.
    publisher.actions.clear();
    controller.visit(SubscriptionLibraryOperationsFinishedAction(steam));
    controller.visit(SubscriptionLibraryOperationsFinishedAction(steam));
    EXPECT_TRUE(publisher.actions.empty());
    EXPECT_TRUE(log.contains("There was no subscriptions and subscription releases import in progress for platform "
                             "'steam'. Will not trigger another import."));
}

TEST_F(SubscriptionsControllerTest, OnlyAChangeThatMayShowGamesTriggersOneImportPerPlatform)
{
    using Changes = communication::SubscriptionVisibilityChanges;
    struct Case {
        const char* name;
        Changes changes;
        std::vector<std::string> imported;
    };
    const std::vector<Case> cases{
        {"hidden", Changes{{steam, {{"A", std::string("dontSync")}}}}, {}},
        {"shown and removed",
         Changes{{steam, {{"A", std::string("forceDisable")}, {"B", fundamentals::nullOpt}}},
                 {SupportedPlatform("epic"), {{"X", std::string("dontSync")}}}},
         {"steam"}},
        {"removed", Changes{{SupportedPlatform("epic"), {{"X", fundamentals::nullOpt}}}}, {"epic"}},
        {"unknown text", Changes{{steam, {{"A", std::string("sometimes")}}}}, {"steam"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        publisher.actions.clear();
        service_library::LogCapture capture;
        controller.visit(communication::SubscriptionVisibilityChangedAction(row.changes));
        std::vector<std::string> imported;
        for (const auto* action : publisher.of<ImportSubscriptionsAction>()) {
            imported.push_back(action->platform().str());
        }
        EXPECT_EQ(imported, row.imported);
        EXPECT_EQ(publisher.actions.size(), row.imported.size());
        EXPECT_EQ(capture.count("Triggering subscriptions import for platform"), row.imported.size());
    }
    // After the change that triggers, the platform's other changes are not looked at.
    EXPECT_FALSE(log.contains("Subscription visibility setting for platform 'steam', subscription 'B' changed to: "
                              "<removed>"));
    EXPECT_TRUE(log.contains("Subscription visibility setting for platform 'steam', subscription 'A' changed to: "
                             "forceDisable"));
}

TEST_F(SubscriptionsControllerTest, AFailedImportIsClosedAndReportedUnlessTheNetworkFailed)
{
    const auto transport = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::ProblemReportSender::instance().setTransportForTesting(transport);
    ScriptedPlatform platform("steam", Feature::ImportSubscriptions,
                              {R"({"on":"import_subscriptions","error":{"code":101,"message":"offline"}})",
                               R"({"on":"import_subscriptions","error":{"code":2,"message":"down"}})",
                               subscriptionsAB});
    platform.start(registry, {&controller});
    std::vector<std::string> errors;
    QObject::connect(&controller, &SubscriptionsController::subscriptionsImportError, &controller,
                     [&](const SupportedPlatform& failed, const auto& reason) {
                         errors.push_back(
                             fmt::format("{} {}", failed, fundamentals::string_algorithms::toString(reason)));
                     });

    controller.visit(ImportSubscriptionsAction(steam));
    platform.stepUntil([&] { return errors.size() == 1; });
    EXPECT_TRUE(transport->typedReports().empty());
    EXPECT_EQ(publisher.of<ImportingSubscriptionsNotStartedAction>().size(), 1U);
    // Closed: the next request starts an import, and one during it is pending until it fails.
    controller.visit(ImportSubscriptionsAction(steam));
    controller.visit(ImportSubscriptionsAction(steam));
    platform.stepUntil([&] { return errors.size() == 2; });
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    EXPECT_EQ(errors, (std::vector<std::string>{"steam network", "steam backend"}));
    ASSERT_EQ(transport->typedReports().size(), 1U);
    EXPECT_EQ(transport->typedReports()[0].properties().at("cpp_error_message"), "Importing subscriptions - backend");
    EXPECT_EQ(transport->typedReports()[0].properties().at("plugin_error_message"), "down");
    EXPECT_TRUE(log.contains("Importing subscriptions for platform 'steam' failed: backend"));
    ASSERT_EQ(publisher.of<ImportSubscriptionsAction>().size(), 1U);
    publisher.deliverTo(controller);
    platform.stepUntil([&] { return !publisher.of<SubscriptionsImportedAction>().empty(); });
    EXPECT_EQ(platform.requests("import_subscriptions").size(), 3U);
}

TEST_F(SubscriptionsControllerTest, ADamagedSettingGetsTheDefaultsAndADisconnectRemovesThatPlatformOnly)
{
    ScriptedPlatform platform("steam", Feature::ImportSubscriptions, {subscriptionsAB});
    ScriptedPlatform epic("epic", Feature::ImportOwnedGames, {});
    // The case's own controller reads the preferences of the next run: the fixture's stays unconnected.
    platform.start(registry, {});
    epic.start(registry, {});
    preferences.restart(R"({"subscriptionVisibility_31":"not json"})");
    SubscriptionsController restarted{publisher, registry, *preferences, 31, plugins};
    restarted.connectPlatformToSignals(platform.proxy());
    restarted.visit(ImportSubscriptionsAction(steam));
    platform.stepUntil([&] { return !publisher.of<SubscriptionsImportedAction>().empty(); });
    EXPECT_TRUE(log.contains("Ignoring damaged subscription visibility setting for platform 'steam'"));
    EXPECT_EQ(stored(), R"({"steam":{"A":"automatic","B":"dontSync"}})");

    restarted.visit(ImportSubscriptionsAction(SupportedPlatform("epic")));
    EXPECT_EQ(publisher.of<ImportingSubscriptionsNotSupportedAction>().size(), 1U);

    preferences->setSubscriptionVisibility(31, R"({"steam":{"A":"automatic"},"epic":{"E":"forceEnable"}})");
    restarted.visit(ExternalAccountDisconnectedAction(steam));
    EXPECT_EQ(stored(), R"({"epic":{"E":"forceEnable"}})");
    EXPECT_TRUE(log.contains("Removing Subscriptions visibility setting for 'steam' platform due to disconnect."));
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
