#include "external_platforms/ExternalPlatformsController.h"

#include "authentication/OnlineStateMonitor.h"
#include "communication/ActionMonitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/AccountLinkActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/PluginNotFoundError.h"
#include "external_platforms/internals/AuthenticationController.h"
#include "external_platforms/internals/ChatController.h"
#include "external_platforms/internals/GameLaunchController.h"
#include "external_platforms/internals/ImportationController.h"
#include "external_platforms/internals/PluginLifecycleController.h"
#include "external_platforms/internals/PresenceController.h"
#include "external_platforms/internals/UserImportationController.h"
#include "external_platforms/tests/TestPlatform.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/TypeName.h"
#include "plugin_platform/PluginManager.h"
#include "plugin_platform/tests/InstalledTestPlugin.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/BuiltPaths.h"
#include "test_support/LoggedLines.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/TemporaryDirectory.h"
#include "test_support/UnusedRequestSender.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace tolvan::external_platforms {

// The controller's inner parts, for the tests.
class ExternalPlatformsControllerTestAccess {
public:
    static internals::Platforms& platforms(ExternalPlatformsController& controller) { return controller.m_platforms; }
    static std::vector<std::unique_ptr<internals::FeatureController>>&
    controllers(ExternalPlatformsController& controller)
    {
        return controller.m_controllers;
    }
    static internals::PluginLifecycleController& lifecycle(ExternalPlatformsController& controller)
    {
        return *controller.m_lifecycleController;
    }
    static internals::PluginDetailsCache& details(ExternalPlatformsController& controller)
    {
        return controller.m_detailsCache;
    }
};

namespace {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::ImportExternalPlatformsDataEvent;
using external_platforms_fundamentals::PlatformInterface;
using external_platforms_fundamentals::PluginId;
using external_platforms_fundamentals::PluginInfo;
using fundamentals::SupportedPlatform;
using service_library::Logger;
using Access = ExternalPlatformsControllerTestAccess;

const SupportedPlatform controllerTestSteam("steam");
const PluginId controllerTestSteamPlugin(controllerTestSteam, "g");

// What the controller published, as short texts, once the main thread has moved it onto the bus.
class ControllerTestOutput : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        if (const auto* import = dynamic_cast<const StartPlatformImportAction*>(&action)) {
            texts.push_back(fmt::format("import {} silent={}", import->platform(), import->silent()));
        } else if (const auto* sync = dynamic_cast<const StartPlatformSyncAction*>(&action)) {
            texts.push_back(fmt::format("sync {}", sync->platform()));
        } else if (const auto* link = dynamic_cast<const PlatformLoginLinkAccountAction*>(&action)) {
            texts.push_back(fmt::format("link {} {} name={} already={} silent={}", link->userId(), link->pluginId(),
                                        link->userName().valueOr("<none>"), link->alreadyLoggedIn().value(),
                                        link->isSilentLogin().value()));
        } else if (const auto* removed = dynamic_cast<const RemoveLocallyImportedAction*>(&action)) {
            texts.push_back(fmt::format("remove imported {}", removed->platform()));
        } else if (const auto* stopped = dynamic_cast<const PlatformStoppedAction*>(&action)) {
            texts.push_back(fmt::format("stopped {}", stopped->platform()));
        } else if (const auto* start = dynamic_cast<const StartPluginAction*>(&action)) {
            texts.push_back(fmt::format("start {}", start->pluginId()));
        }
    }
    std::vector<std::string> texts;
};

// Stands in a feature controller's place in the list and writes down what reaches it; it can fail
// at a chosen call.
class ControllerTestRecorder : public internals::FeatureController {
public:
    ControllerTestRecorder(std::string name, communication::ActionPublisherInterface& publisher,
                           internals::Platforms& platforms, std::vector<std::string>& journal)
        : FeatureController(std::move(name), publisher, platforms), m_journal(journal)
    {
    }

    void processData() override
    {
        m_journal.push_back(name() + " data");
        failIf(failData);
    }
    void processEvent(const ImportExternalPlatformsDataEvent& event) override
    {
        m_journal.push_back(fmt::format("{} event {}", name(), event.keys.front()));
        failIf(failEvents);
    }
    using FeatureController::visit;
    void visit(const StopPluginAction& /*action*/) override
    {
        m_journal.push_back(name() + " action");
        failIf(failAction);
    }
    void connectPlatformToSignals(PlatformInterface& platform) override
    {
        m_journal.push_back(fmt::format("{} connect {}", name(), platform.platform()));
    }

    bool failData = false;
    bool failEvents = false;
    bool failAction = false;

private:
    void failIf(bool fail) const
    {
        if (fail) {
            throw std::runtime_error(name() + " failed");
        }
    }

    std::vector<std::string>& m_journal;
};

// A platform whose pumping can fail.
class ControllerTestPumpedPlatform : public testing_support::TestPlatform {
public:
    ControllerTestPumpedPlatform(const std::string& platform, bool fails) : TestPlatform(platform), m_fails(fails) {}
    void processData() override
    {
        ++pumped;
        if (m_fails) {
            throw std::runtime_error("the plug-in went away");
        }
    }
    int pumped = 0;

private:
    bool m_fails;
};

class ControllerTestFailingUserIdSender : public test_support::UnusedRequestSender {
public:
    std::uint64_t userId() const override { throw error_handling::TracedError("No user id yet."); }
};

class ExternalPlatformsControllerTest : public test_support::MainDatabaseTest {
protected:
    ExternalPlatformsControllerTest()
    {
        std::ofstream(runnerPath()) << "# read by no one\n";
        std::filesystem::create_directories(m_root.string() + "/logs");
    }

    ~ExternalPlatformsControllerTest() override
    {
        // The platform-start queues belong to the process: the next case starts with none.
        if (m_controller && !Access::controllers(*m_controller).empty()) {
            Access::controllers(*m_controller).front()->visit(communication::QovLogoutUserAction());
        }
        m_controller.reset();
        m_manager.reset();
        m_storage.reset();
    }

    std::string pluginsRoot() const { return m_root.string() + "/plugins"; }
    std::string runnerPath() const { return m_root.string() + "/runner.jsonl"; }

    ExternalPlatformsController& makeController(http::AuthenticatedRequestSender& sender)
    {
        m_storage = std::make_unique<plugin_platform::PersistentKeyValueStorageManager>();
        m_manager = std::make_unique<plugin_platform::PluginManager>(
            fundamentals::PauseSignal::nonPauseable_, pluginsRoot(), std::vector<std::string>{},
            TOLVAN_TEST_PLUGIN_EXECUTABLE, runnerPath(), [] { return 7ULL; }, *m_storage, "", m_root.string() + "/logs",
            &m_clock);
        m_controller = std::make_unique<ExternalPlatformsController>(
            m_executor, m_thread, *m_manager, [] { return true; }, sender, fundamentals::AbortSignal::nonAbortable_);
        return *m_controller;
    }
    ExternalPlatformsController& initialized()
    {
        auto& controller = makeController(m_sender);
        controller.init();
        return controller;
    }
    // Puts recording stand-ins, under the same names, in the place of every feature controller.
    std::vector<ControllerTestRecorder*> recordAll()
    {
        std::vector<ControllerTestRecorder*> recorders;
        for (auto& controller : Access::controllers(*m_controller)) {
            auto recorder = std::make_unique<ControllerTestRecorder>(controller->name(), *m_controller,
                                                                     Access::platforms(*m_controller), m_journal);
            recorders.push_back(recorder.get());
            controller = std::move(recorder);
        }
        return recorders;
    }
    std::vector<std::string> journalOf(const std::string& suffix) const
    {
        std::vector<std::string> lines;
        for (const auto& controller : Access::controllers(*m_controller)) {
            lines.push_back(controller->name() + suffix);
        }
        return lines;
    }
    std::vector<std::string> published()
    {
        m_thread.processOutput();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        return m_output.texts;
    }
    std::vector<std::string> platformRows() { return rows("SELECT name FROM Platforms ORDER BY name"); }
    internals::AuthenticationController& authentication()
    {
        return dynamic_cast<internals::AuthenticationController&>(*Access::controllers(*m_controller).at(1));
    }

    communication::MessageQueueRegisteringGuard<ImportExternalPlatformsDataEvent> m_events{
        communication::MessageQueueId::ImportExternalPlatformsData};
    test_support::TemporaryDirectory m_root;
    test_support::ManualSteadyClock m_clock;
    service_library::LogCapture m_log{Logger::PriorityDebug};
    scheduling::ActionThread m_thread{"PlatformsThread"};
    scheduling::OperationExecutor m_executor{"ExternalPlatformsControllerTest", 1};
    test_support::UnusedRequestSender m_sender;
    ControllerTestOutput m_output;
    std::vector<std::string> m_journal;
    std::unique_ptr<plugin_platform::PersistentKeyValueStorageManager> m_storage;
    std::unique_ptr<plugin_platform::PluginManager> m_manager;
    std::unique_ptr<ExternalPlatformsController> m_controller;
};

TEST_F(ExternalPlatformsControllerTest, InitListsTheFifteenControllersInTheOrderEveryStepVisitsThem)
{
    auto& controller = makeController(m_sender);
    EXPECT_TRUE(Access::controllers(controller).empty());
    EXPECT_FALSE(controller.initializedOnThread());
    controller.init();
    EXPECT_TRUE(controller.initializedOnThread());
    EXPECT_EQ(journalOf(""),
              (std::vector<std::string>{"Achievements", "Authentication", "Chat", "Platform client killer",
                                        "External game compatibilities", "GameTime", "Import", "Installation",
                                        "Game launch", "UserImport", "Game library settings", "Presence",
                                        "Subscriptions", "Subscriptions", "External game local size"}));
    EXPECT_NE(dynamic_cast<internals::GameLaunchController*>(Access::controllers(controller).at(8).get()), nullptr);
    EXPECT_NE(dynamic_cast<internals::PresenceController*>(Access::controllers(controller).at(11).get()), nullptr);

    // An idle step: every controller's processData once, in that order.
    recordAll();
    controller.processData();
    EXPECT_EQ(m_journal, journalOf(" data"));
}

TEST_F(ExternalPlatformsControllerTest, AFailureWhileCreatingTheControllersLeavesNoneAndStartsNoPlugins)
{
    ControllerTestFailingUserIdSender sender;
    auto& controller = makeController(sender);
    EXPECT_THROW(controller.init(), error_handling::TracedError);
    EXPECT_TRUE(Access::controllers(controller).empty());
    EXPECT_FALSE(controller.initializedOnThread());
    // The lifecycle is connected before the controllers are made: a start still reaches the controller.
    emit Access::lifecycle(controller).pluginStarted(controllerTestSteamPlugin, {}, true);
    EXPECT_TRUE(
        test_support::loggedAt(m_log, Logger::PriorityWarning, "Plugin 'pluginID/steam_g' is dead on arrival."));
}

TEST_F(ExternalPlatformsControllerTest, EveryQueuedEventReachesEveryControllerAndAFailureEndsOnlyThatControllersTurn)
{
    auto& controller = initialized();
    auto recorders = recordAll();
    recorders.front()->failEvents = true;
    recorders.at(5)->failData = true;
    const auto& queue = m_events.queue();
    queue->emplace(ImportExternalPlatformsDataEvent({}, fundamentals::GameReleaseKey(controllerTestSteam, "1")));
    queue->emplace(ImportExternalPlatformsDataEvent({}, fundamentals::GameReleaseKey(controllerTestSteam, "2")));

    controller.processData();
    std::vector<std::string> expected{"Achievements event steam_1"};
    for (std::size_t index = 1; index < recorders.size(); ++index) {
        const std::string name = recorders.at(index)->name();
        expected.insert(expected.end(), {name + " event steam_1", name + " event steam_2", name + " data"});
    }
    EXPECT_EQ(m_journal, expected);
    const std::string type = fundamentals::typeName(typeid(ControllerTestRecorder));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityError,
                                       "Error in process data of '" + type + "': Achievements failed"));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityError,
                                       "Error in process data of '" + type + "': GameTime failed"));
    EXPECT_FALSE(queue->tryPop().hasValue());

    // The next step finds no event.
    m_journal.clear();
    recorders.front()->failEvents = false;
    controller.processData();
    EXPECT_EQ(m_journal.front(), "Achievements data");
    EXPECT_EQ(m_journal.size(), 15u);
}

TEST_F(ExternalPlatformsControllerTest, AnActionReachesEveryControllerWhateverFailsBeforeIt)
{
    auto& controller = initialized();
    auto recorders = recordAll();
    // The lifecycle knows no plug-in of the platform whose games were imported.
    controller.execute(OwnedGamesImportedAction(controllerTestSteam, {}));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityError, "Error while handling action: "));
    EXPECT_TRUE(m_log.contains("Can't convert steam to plugin ID."));

    recorders.at(3)->failAction = true;
    controller.execute(StopPluginAction(controllerTestSteamPlugin, false));
    EXPECT_EQ(m_journal, journalOf(" action"));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityError,
                                       "Error while handling action: Platform client killer failed"));
}

TEST_F(ExternalPlatformsControllerTest, EveryRunningPlatformIsPumpedWhenOneOfThemFails)
{
    auto& controller = initialized();
    auto failing = std::make_shared<ControllerTestPumpedPlatform>("steam", true);
    auto healthy = std::make_shared<ControllerTestPumpedPlatform>("epic", false);
    Access::platforms(controller).addPlatform(controllerTestSteamPlugin, failing);
    Access::platforms(controller).addPlatform(PluginId(SupportedPlatform("epic"), "e"), healthy);
    controller.processData();
    controller.processData();
    EXPECT_EQ(failing->pumped, 2);
    EXPECT_EQ(healthy->pumped, 2);
    EXPECT_EQ(m_log.count("There was a problem while processData of platform steam: the plug-in went away"), 2u);
}

TEST_F(ExternalPlatformsControllerTest, AStartedPluginIsStoredConnectedAndReleasedAndASilentOneImported)
{
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent);
        m_journal.clear();
        m_output.texts.clear();
        m_log.clear();
        m_controller.reset();
        m_manager.reset();
        std::filesystem::remove_all(pluginsRoot());
        auto& controller = initialized();
        auto recorders = recordAll();
        // Work that waited for the silent start of the plug-in.
        recorders.at(6)->postponeUntilPlatformStart(StartPlatformSyncAction(controllerTestSteam), true);

        // A start without a request is marked before the plug-in is launched.
        if (silent) {
            Access::details(controller).setPluginState(controllerTestSteamPlugin, PluginState::StartingSilently);
        }
        plugin_platform::test::installScriptedPlugin(
            pluginsRoot() + "/installed", "steam", "g",
            {R"({"on":"get_capabilities","result":{"platform_name":"steam","features":[],"token":"$TOKEN"}})",
             R"({"on":"initialize_cache","error":{"code":-32601,"message":"Method not found"}})"});
        ASSERT_TRUE(m_manager->startPlugin(PluginInfo(controllerTestSteamPlugin, "steam")));
        // Only the controller's steps pump the plug-in manager.
        ASSERT_TRUE(plugin_platform::test::stepUntil(
            [&] {
                controller.processData();
                QCoreApplication::processEvents();
            },
            [&] { return !controller.platform(controllerTestSteam).expired(); }));

        EXPECT_EQ(platformRows(), std::vector<std::string>{"steam"});
        // Every controller was connected once, in the list's order, between the steps.
        std::vector<std::string> startLines = m_journal;
        std::erase_if(startLines, [](const std::string& line) { return line.ends_with(" data"); });
        EXPECT_EQ(startLines, journalOf(" connect steam"));
        const std::string startedLine = "Plugin 'pluginID/steam_g' was started silently. Performing automatic import.";
        if (silent) {
            EXPECT_EQ(published(), (std::vector<std::string>{"sync steam", "import steam silent=true"}));
            EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityInformation, startedLine));
        } else {
            EXPECT_EQ(published(), std::vector<std::string>{});
            EXPECT_FALSE(m_log.contains(startedLine));
        }
    }
}

TEST_F(ExternalPlatformsControllerTest, AStartWhosePlatformIsGoneStoresConnectsAndPublishesNothing)
{
    auto& controller = initialized();
    recordAll();
    auto platform = std::make_shared<testing_support::TestPlatform>("steam");
    const std::weak_ptr<PlatformInterface> reference = platform;
    platform.reset();
    emit Access::lifecycle(controller).pluginStarted(controllerTestSteamPlugin, reference, true);
    EXPECT_TRUE(
        test_support::loggedAt(m_log, Logger::PriorityWarning, "Plugin 'pluginID/steam_g' is dead on arrival."));
    EXPECT_TRUE(platformRows().empty());
    EXPECT_TRUE(m_journal.empty());
    EXPECT_TRUE(published().empty());
}

TEST_F(ExternalPlatformsControllerTest, ALoginIsLinkedWhileOnlineAndMarksThePluginOfflineOtherwise)
{
    initialized();
    auto platform = std::make_shared<testing_support::TestPlatform>("steam");
    Access::platforms(*m_controller).addPlatform(controllerTestSteamPlugin, platform);
    const ExternalUserId user(controllerTestSteam, "42");

    authentication::OnlineStateMonitor::Instance().initialize(true);
    emit authentication().platformLoginSuccess(user, std::string("Gabe"), true);
    EXPECT_TRUE(m_log.contains("Plugin - pluginID/steam_g will be set as offline."));
    EXPECT_TRUE(published().empty());

    authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
    emit authentication().platformLoginSuccess(user, std::string("Gabe"), true);
    emit authentication().platformAlreadyLoggedIn(controllerTestSteam, user, fundamentals::nullOpt, false);
    EXPECT_EQ(published(), (std::vector<std::string>{"link u/steam_42 pluginID/steam_g name=Gabe already=false "
                                                     "silent=true",
                                                     "link u/steam_42 pluginID/steam_g name=<none> already=true "
                                                     "silent=false"}));

    // A platform without a plug-in reaches the emitter as the registry's error.
    EXPECT_THROW(emit authentication().platformLoginSuccess(ExternalUserId(SupportedPlatform("epic"), "1"),
                                                            fundamentals::nullOpt, false),
                 PluginNotFoundError);
}

TEST_F(ExternalPlatformsControllerTest, AnOwnedGamesImportErrorReachesTheSynchronizationErrorHandler)
{
    using external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason;
    auto& controller = initialized();
    auto& importation = dynamic_cast<internals::ImportationController&>(*Access::controllers(controller).at(6));
    emit importation.ownedGamesImportError(controllerTestSteam, PlatformOwnedGamesImportErrorReason::NetworkError);
    EXPECT_TRUE(
        test_support::loggedAt(m_log, Logger::PriorityError,
                               "Running plugin for platform 'steam' not found, plugin won't be set to offline state."));

    auto platform = std::make_shared<testing_support::TestPlatform>("steam");
    platform->testAuthentication.authenticated = true;
    Access::platforms(controller).addPlatform(controllerTestSteamPlugin, platform);
    emit importation.ownedGamesImportError(controllerTestSteam,
                                           PlatformOwnedGamesImportErrorReason::AuthenticationRequiredError);
    EXPECT_FALSE(platform->testAuthentication.authenticated);
}

TEST_F(ExternalPlatformsControllerTest, StopsAndRestartsOfPluginsBecomeActions)
{
    auto& controller = initialized();
    emit Access::lifecycle(controller).pluginStopped(controllerTestSteamPlugin);
    emit Access::lifecycle(controller).restartRequested(controllerTestSteamPlugin);
    EXPECT_EQ(published(),
              (std::vector<std::string>{"remove imported steam", "stopped steam", "start pluginID/steam_g"}));
}

TEST_F(ExternalPlatformsControllerTest, TheRemoteConfigurationReachesThePlatformsSync)
{
    auto& controller = initialized();
    EXPECT_TRUE(m_log.contains("Platform sync is configured, as: delay = 3600 seconds, interval = 3600 seconds."));
    communication::ClientRemoteConfiguration configuration;
    configuration.text = "not json";
    controller.execute(communication::RemoteConfigRetrievedAction(configuration));
    EXPECT_TRUE(test_support::loggedAt(m_log, Logger::PriorityWarning,
                                       "Platforms sync scheduler failed to parse Client remote config: not json"));
}

TEST_F(ExternalPlatformsControllerTest, ThePluginIdOfAPlatformWithoutAPluginIsAnError)
{
    auto& controller = initialized();
    EXPECT_THROW(controller.pluginId(controllerTestSteam), PluginNotFoundError);
    EXPECT_TRUE(controller.platform(controllerTestSteam).expired());
    auto platform = std::make_shared<testing_support::TestPlatform>("steam");
    Access::platforms(controller).addPlatform(controllerTestSteamPlugin, platform);
    EXPECT_EQ(controller.pluginId(controllerTestSteam), controllerTestSteamPlugin);
    EXPECT_EQ(static_cast<const ExternalPlatformsControllerInterface&>(controller).platform(controllerTestSteam).lock(),
              platform);
}

}  // namespace
}  // namespace tolvan::external_platforms
