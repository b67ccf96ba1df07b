/*
 * Exercises the feature controller's postponing of work: actions wait for a login, an ownership
 * import or a platform start, and are then published, discarded or erased. The fixture builds the
 * controller with a thread and a registry holding one platform, "steam". The tests feed it
 * requests and login, abort, import or logout actions, then read the outcome from the log, the
 * queue sizes and the texts collected from the main bus. Published actions show up there once the
 * delivery helper has pumped thread and bus. The queues outlive a controller, so the fixture
 * empties them after each test. The last test covers the parsing and formatting of subscription
 * visibility values.
 */
#include "external_platforms/internals/FeatureController.h"
#include "communication/ActionMonitor.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/SubscriptionVisibility.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/tests/TestPlatform.h"
#include "scheduling/ActionThread.h"
#include "service_library/LogCapture.h"
#include "test_support/LoggedLines.h"
#include "test_support/LogicErrorOf.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using fundamentals::SupportedPlatform;
using service_library::Logger;

// Work of one kind for a platform, equal for equal platforms as the postponed actions are. Its
// name and game travel along so that the test sees which copy came back.
template <int Kind>
class KindOfWorkAction : public communication::PlatformAction {
public:
    KindOfWorkAction(SupportedPlatform platform, std::string game)
        : PlatformAction(std::move(platform)), m_game(std::move(game))
    {
    }

    const std::string& game() const { return m_game; }
    void execute(communication::ActionVisitor&) const override {}
    // Copies the whole object, so the game text survives in a queued or published copy and the
    // tests can tell which request came through.
    std::unique_ptr<communication::Action> clone() const override { return std::make_unique<KindOfWorkAction>(*this); }
    // The game is left out on purpose: two InstallActions for steam with games "first" and
    // "second" are equal, which makes the second a duplicate. Install, uninstall and import are
    // separate template instances, so they never match one another.
    friend bool operator==(const KindOfWorkAction& left, const KindOfWorkAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    std::string m_game;
};

using InstallAction = KindOfWorkAction<0>;
using UninstallAction = KindOfWorkAction<1>;
using ImportAction = KindOfWorkAction<2>;

// What reached the main bus, one text per action.
class PublishedWork : public communication::ActionMonitor {
public:
    // Tries the four types the tests care about in turn. An action of another type adds no text,
    // so the expected lists need not mention it.
    void handleAction(const communication::Action& action) override
    {
        if (const auto* install = dynamic_cast<const InstallAction*>(&action)) {
            texts.push_back("install " + install->game());
        } else if (const auto* uninstall = dynamic_cast<const UninstallAction*>(&action)) {
            texts.push_back("uninstall " + uninstall->game());
        } else if (const auto* import = dynamic_cast<const ImportAction*>(&action)) {
            texts.push_back("import " + import->game());
        } else if (const auto* init = dynamic_cast<const InitAuthenticationAction*>(&action)) {
            texts.push_back(fmt::format("init {} silent={}", init->platform(), init->silentLogin()));
        }
    }
    std::vector<std::string> texts;
};

class TestFeatureController : public FeatureController {
public:
    using FeatureController::FeatureController;
    // Counts the calls instead of connecting signals, so a test can check that a platform start
    // reaches this hook.
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface&) override { ++connected; }
    int connected = 0;
};

class FeatureControllerTest : public testing::Test {
protected:
    FeatureControllerTest()
    {
        // The members are already constructed when the body runs, so registry and steam are ready
        // here. Without this entry, platformCheck for steam would find no platform.
        registry.addPlatform(external_platforms_fundamentals::PluginId(steamPlatform, "g"), steam);
    }
    ~FeatureControllerTest() override
    {
        // The queues belong to the process: the next case starts with none.
        controller.visit(communication::QovLogoutUserAction());
    }

    // Pumps in two stages, first the thread's output and then the monitors, so that what the
    // controller published reaches the collected texts. The list isn't cleared between calls: a
    // later call returns the earlier texts too, and expectations have to be cumulative.
    std::vector<std::string> delivered()
    {
        thread.processOutput();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        return published.texts;
    }

    const SupportedPlatform steamPlatform{"steam"};
    scheduling::ActionThread thread{"PlatformsThread"};
    Platforms registry;
    std::shared_ptr<testing_support::TestPlatform> steam =
        std::make_shared<testing_support::TestPlatform>("steam", "Steam");
    // Declared after the thread and the registry because it is built from both; members are
    // constructed in declaration order and destroyed in reverse. The name "Installation" reappears
    // in the log lines about discarded and erased actions.
    TestFeatureController controller{"Installation", thread, registry};
    PublishedWork published;
    service_library::LogCapture log;
};

TEST_F(FeatureControllerTest, WorkForALoggedOutPlatformWaitsAndStartsOneLogin)
{
    // False tells the caller not to go on, since the action was queued instead. The last argument
    // asks for a silent login, and this first request passes true.
    EXPECT_FALSE(
        controller.postponeIfNotAuthenticated(*steam, InstallAction(steamPlatform, "a"), "start installation", true));
    // A login has already been requested by now, so this false for silent changes nothing: the
    // single init text below still says silent=true.
    EXPECT_FALSE(controller.postponeIfNotAuthenticated(*steam, UninstallAction(steamPlatform, "b"),
                                                       "uninstallation game", false));
    EXPECT_FALSE(controller.postponeIfNotAuthenticated(*steam, ImportAction(steamPlatform, "c"),
                                                       "importing achievements", false));
    // Three different kinds for one platform don't match each other, so all three are kept. Epic's
    // count stays at 0 because the queue is looked up by platform.
    EXPECT_EQ(controller.postponedUntilAuthenticated(steamPlatform), 3u);
    EXPECT_EQ(controller.postponedUntilAuthenticated(SupportedPlatform("epic")), 0u);
    EXPECT_EQ(delivered(), (std::vector<std::string>{"init steam silent=true"}));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityWarning,
                                       "Platform 'Steam' isn't authenticated. Action 'start installation' won't be "
                                       "performed. Starting platform authentication."));
    // The first request logged the same beginning but ended with "Starting platform
    // authentication.", so this text matches just the other two requests.
    EXPECT_EQ(log.count("won't be performed. Won't start platform authentication."), 2u);

    // A successful login publishes the waiting actions in the order they were postponed: a, b, c.
    controller.visit(ShowLoginSuccessAction(steamPlatform));
    EXPECT_EQ(delivered(),
              (std::vector<std::string>{"init steam silent=true", "install a", "uninstall b", "import c"}));
    EXPECT_TRUE(log.contains("Platform 'steam' login succeeded. Published 3 postponed action(s)."));
    // Without clearing, the line from the first login would still be found and the last check of
    // this test would fail.
    log.clear();
    controller.visit(ShowLoginSuccessAction(steamPlatform));
    // Still one init and three released actions: the first success emptied the queue, so a second
    // one publishes nothing and logs nothing.
    EXPECT_EQ(delivered().size(), 4u);
    EXPECT_FALSE(log.contains("login succeeded"));
}

TEST_F(FeatureControllerTest, ASecondRequestOfTheSameKindIsDiscarded)
{
    controller.postponeIfNotAuthenticated(*steam, InstallAction(steamPlatform, "first"), "start installation", false);
    // Same kind and platform as the waiting action, so it is dropped although its game differs.
    // The earlier one is kept, which is why "install first" is delivered below.
    controller.postponeIfNotAuthenticated(*steam, InstallAction(steamPlatform, "second"), "start installation", false);
    EXPECT_TRUE(log.contains("Found matching postponed 'Installation' action in the authentication queue. Discarding "
                             "this one."));
    EXPECT_EQ(controller.postponedUntilAuthenticated(steamPlatform), 1u);
    controller.visit(ShowLoginSuccessAction(steamPlatform));
    EXPECT_EQ(delivered(), (std::vector<std::string>{"init steam silent=false", "install first"}));
    EXPECT_TRUE(log.contains("Platform 'steam' login succeeded. Published 1 postponed action(s)."));
}

TEST_F(FeatureControllerTest, ALoggedInPlatformGoesOnAtOnce)
{
    steam->testAuthentication.authenticated = true;
    // True means the caller carries on with the work itself. The action is neither queued nor
    // published, and no login is started.
    EXPECT_TRUE(
        controller.postponeIfNotAuthenticated(*steam, InstallAction(steamPlatform, "a"), "start installation", false));
    EXPECT_EQ(controller.postponedUntilAuthenticated(steamPlatform), 0u);
    EXPECT_TRUE(delivered().empty());
}

TEST_F(FeatureControllerTest, AStartReleasesOnlyWhatWaitedForItsMode)
{
    // The second argument is the start mode the action waits for, true being a silent start. The
    // third call repeats this one's kind, platform and mode, so it is discarded at once.
    controller.postponeUntilPlatformStart(InstallAction(steamPlatform, "launch"), true);
    controller.postponeUntilPlatformStart(UninstallAction(steamPlatform, "other"), false);
    controller.postponeUntilPlatformStart(InstallAction(steamPlatform, "launch again"), true);
    EXPECT_TRUE(log.contains("Found matching postponed 'Installation' action in the platform start queue. Discarding "
                             "this one."));
    // A silent start publishes "launch", which waited for that mode, and discards "other", which
    // waited for the non-silent one. "launch again" never entered the queue, hence the log's
    // counts of 1 and 1.
    controller.platformStarted(*steam, true);
    EXPECT_EQ(controller.connected, 1);
    EXPECT_EQ(delivered(), (std::vector<std::string>{"install launch"}));
    EXPECT_TRUE(
        log.contains("Platform 'steam' started (silent=true). Published 1 and discarded 1 postponed action(s)."));
}

TEST_F(FeatureControllerTest, AbortClearsOnlyTheLoginQueueAndOwnershipReleasesItsOwn)
{
    controller.postponeIfNotAuthenticated(*steam, InstallAction(steamPlatform, "a"), "start installation", false);
    // Goes into a separate queue that a login abort must leave alone.
    controller.postponeUntilOwnershipImported(ImportAction(steamPlatform, "settings"));
    controller.visit(PlatformLoginAbortAction(steamPlatform));
    EXPECT_TRUE(log.contains("Platform 'steam' login aborted. Cleared 1 postponed action(s)."));
    EXPECT_EQ(controller.postponedUntilAuthenticated(steamPlatform), 0u);
    // The import action survived the abort and is released here. The install action is gone, while
    // its init text remains because the login request had been published before the abort.
    controller.visit(OwnedGamesImportedAction(steamPlatform, {}));
    EXPECT_EQ(delivered(), (std::vector<std::string>{"init steam silent=false", "import settings"}));
    EXPECT_TRUE(log.contains("Platform 'steam' ownership import succeeded. Published 1 postponed action(s)."));
}

TEST_F(FeatureControllerTest, SigningOutOrUnlinkingDropsEverythingUnpublished)
{
    // Fills all three queues: login and ownership for steam, platform start for epic.
    controller.postponeIfNotAuthenticated(*steam, InstallAction(steamPlatform, "a"), "start installation", false);
    controller.postponeUntilOwnershipImported(ImportAction(steamPlatform, "b"));
    controller.postponeUntilPlatformStart(UninstallAction(SupportedPlatform("epic"), "c"), true);
    controller.visit(ExternalAccountConflictAction(steamPlatform, std::string("A"), std::string("B")));
    EXPECT_TRUE(
        log.contains("Due to logging out, postponed Installation actions for platform 'steam' will be erased."));
    EXPECT_EQ(controller.postponedUntilAuthenticated(steamPlatform), 0u);
    // The conflict above concerned steam; this logout names no platform, so epic's waiting start
    // action goes too.
    controller.visit(communication::QovLogoutUserAction());
    controller.visit(OwnedGamesImportedAction(steamPlatform, {}));
    // Passes the mode that "c" waited for, so a mode mismatch can't be the reason that it isn't
    // published: the queue must be empty. The missing "started" line confirms it.
    controller.publishActionsPostponedUntilPlatformStart(SupportedPlatform("epic"), true);
    EXPECT_EQ(delivered(), (std::vector<std::string>{"init steam silent=false"}));
    EXPECT_FALSE(log.contains("started (silent="));
}

TEST_F(FeatureControllerTest, ChecksBeforeWork)
{
    EXPECT_EQ(controller.platformCheck(SupportedPlatform("epic"), "start installation"), nullptr);
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityWarning,
                                       "Action/method 'start installation' won't be performed as platform 'epic' is "
                                       "missing."));
    // A registered platform comes back as the very same shared object, whereas the unregistered
    // epic above gives a null pointer and a warning.
    EXPECT_EQ(controller.platformCheck(steamPlatform, "start installation"), steam);
    EXPECT_FALSE(
        controller.doesPlatformSupportFeature(*steam, external_platforms_fundamentals::Feature::ImportOwnedGames));
    EXPECT_TRUE(log.contains("Platform 'Steam' does not support feature '"));
    // Support is asked of the platform at each call, so the same question now gets the opposite
    // answer.
    steam->addFeature(external_platforms_fundamentals::Feature::ImportOwnedGames);
    EXPECT_TRUE(
        controller.doesPlatformSupportFeature(*steam, external_platforms_fundamentals::Feature::ImportOwnedGames));
}

TEST_F(FeatureControllerTest, AnotherThreadIsRefusedBeforeTheQueues)
{
    controller.postponeUntilAuthenticated(InstallAction(steamPlatform, "a"));
    std::string refusal;
    // The exception is caught inside the thread because one escaping a thread function would
    // terminate the process. Its message is handed out through the captured string, which is read
    // after join.
    std::thread other([&] {
        try {
            controller.postponeUntilAuthenticated(UninstallAction(steamPlatform, "b"));
        } catch (const error_handling::UndefinedBehaviorError& error) {
            refusal = error.message();
        }
    });
    other.join();
    EXPECT_FALSE(refusal.empty());
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityCritical,
                                       "Not thread safe call 'postponeUntilAuthenticated' was made from different "
                                       "thread than it was initially assigned to (TID "));
    // The refused action is of another kind than the waiting one, so it would have raised the
    // count to 2 had it reached the queue.
    EXPECT_EQ(controller.postponedUntilAuthenticated(steamPlatform), 1u);
}

TEST(SubscriptionVisibilityTest, ExactTextsOnly)
{
    EXPECT_EQ(toSubscriptionVisibility("automatic"), SubscriptionVisibility::Automatic);
    EXPECT_EQ(toSubscriptionVisibility("dontSync"), SubscriptionVisibility::DontSync);
    // Matching is case-sensitive: "automatic" is accepted above, "Automatic" is refused, and the
    // error repeats the rejected text.
    EXPECT_EQ(test_support::logicErrorOf([] { (void)toSubscriptionVisibility("Automatic"); }),
              "Unrecognized SubscriptionVisibility value: Automatic");
    EXPECT_EQ(test_support::logicErrorOf([] { (void)toSubscriptionVisibility(""); }),
              "Unrecognized SubscriptionVisibility value: ");
    // The "r" format prints the number behind the value rather than its name.
    EXPECT_EQ(fmt::format("{:r}", SubscriptionVisibility::ForceEnable), "2");
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
