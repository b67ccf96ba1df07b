#include "client_core/ClientCoreProxy.h"
#include "authentication/OnlineState.h"
#include "client_base/GameDataChangedEvent.h"
#include "client_core/ClientCore.h"
#include "client_core/CoreNotification.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platforms/ExternalPlatformsController.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "fundamentals/Language.h"
#include "localization/LocalizationItem.h"
#include "localization/Translation.h"
#include "plugin_platform/PluginManager.h"
#include "preferences/Preferences.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_management/InstalledProducts.h"
#include "service_library/LogCapture.h"
#include "ui/UpdateModeProduct.h"

#include "ClientCoreTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace TolvanClient {
namespace {

using tolvan::connectivity::ApiStatus;
using tolvan::fundamentals::SupportedPlatform;

// Counts the core-shut-down actions published on the bus.
class ShutdownActionCounter final : public tolvan::communication::ActionMonitor,
                                    public tolvan::communication::ActionVisitor {
public:
    void handleAction(const tolvan::communication::Action& action) override { action.execute(*this); }
    using ActionVisitor::visit;
    void visit(const tolvan::communication::CoreShutdownCompleteAction& /*action*/) override { ++count; }
    int count = 0;
};

class ClientCoreProxyTest : public tolvan::test_support::MainDatabaseTest {
protected:
    ClientCoreProxyTest()
    {
        // Read again from this test's own database: a test before may have left games there.
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        StorageDBSerializer::Start();
        QObject::connect(&proxy, &ClientCoreProxy::userErrorNotification,
                         [this](const tolvan::error_handling::NonRecoverableErrorNotification& error) {
                             errors.push_back(tolvan::error_handling::shortErrorMessage(error));
                         });
        QObject::connect(&proxy, &ClientCoreProxy::coreInitialized, [this] {
            ++initializedSignals;
            queueAtInitialized = proxy.core() != nullptr && proxy.core()->isJobQueueInitialized();
        });
    }

    ~ClientCoreProxyTest() override
    {
        if (proxy.isCoreConstructed()) {
            proxy.handleRequestShutdown();
            EXPECT_TRUE(pump([this] { return !proxy.isCoreConstructed(); }));
        }
        StorageDBSerializer::Shutdown();
    }

    static ClientCoreProxyParts partsWithKeepAlive(bool keepAlive, ClientCoreParts coreParts = {})
    {
        ClientCoreProxyParts parts;
        parts.coreParts = std::move(coreParts);
        parts.coreParts.startFatalErrorHandler = false;
        parts.keepCommServiceAlive = [keepAlive] { return keepAlive; };
        parts.executablePath = [] { return std::string("/opt/tolvan/bin/tolvan-client"); };
        return parts;
    }

    template <typename Done>
    bool pump(Done done)
    {
        return core_test::pumpUntil([this] { proxy.serviceCalls(); }, done);
    }

    void startCore() { proxy.startClientCore(*http, pauseSignal, queue); }

    // Registered before any core, as the application does.
    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    tolvan::communication::MessageQueueRegisteringGuard<
        tolvan::external_platforms_fundamentals::ImportExternalPlatformsDataEvent>
        importEvents{tolvan::communication::MessageQueueId::ImportExternalPlatformsData};
    std::unique_ptr<tolvan::http::HttpClientManager> http = core_test::makeSignedOutManager();
    tolvan::fundamentals::PauseSignal pauseSignal;
    CoreNotificationQueue queue;
    tolvan::fundamentals::SingleGameMode singleGameMode;
    tolvan::service_message_interchange::CommServiceInterface commService;
    tolvan::fundamentals::Optional<tolvan::fundamentals::StreamingPlatform> streamingPlatform;
    std::vector<std::string> errors;
    int initializedSignals = 0;
    bool queueAtInitialized = false;
    ClientCoreProxyParts parts = partsWithKeepAlive(false);
    ClientCoreProxy proxy{{},
                          {},
                          tolvan::scheduling::SleepController::nonSleepable_,
                          ApiStatus::Online,
                          {},
                          singleGameMode,
                          commService,
                          streamingPlatform,
                          [] { return tolvan::presence::PresenceInformation{}; },
                          [] { return tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>(); },
                          parts};
};

TEST_F(ClientCoreProxyTest, TheCoreStartsAndReportsItsInitialisationWithTheQueueThere)
{
    EXPECT_FALSE(proxy.isCoreConstructed());
    proxy.serviceCalls();
    startCore();
    EXPECT_TRUE(proxy.isCoreConstructed());
    EXPECT_FALSE(proxy.isCoreInitialized());
    ASSERT_TRUE(pump([this] { return proxy.isCoreInitialized(); }));
    EXPECT_EQ(initializedSignals, 1);
    EXPECT_TRUE(queueAtInitialized);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ClientCoreProxyTest, TheInitialisedCoreStartsThePluginsOnTheirOwnActionThread)
{
    startCore();
    ASSERT_TRUE(pump([this] { return proxy.isCoreInitialized(); }));
    ASSERT_NE(proxy.pluginManager(), nullptr);
    const auto& locations = proxy.pluginManager()->locations();
    ASSERT_EQ(locations.searchFolders.size(), 2u);
    EXPECT_EQ(locations.searchFolders.front(), "/opt/tolvan/bin/../share/tolvan/Plugins");
    EXPECT_EQ(locations.runnerScript, "/opt/tolvan/bin/../share/tolvan/plugin_runner.py");
    EXPECT_EQ(locations.interpreter, "python3");
    const auto* controller = proxy.externalPlatformsController();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(pump([controller] { return controller->initializedOnThread(); }));

    // An action of the main bus reaches the platforms' controllers on that thread.
    const tolvan::service_library::LogCapture capture;
    tolvan::communication::ClientRemoteConfiguration configuration;
    configuration.text = "not json";
    tolvan::communication::ActionPublisher().publishAction(
        std::make_unique<tolvan::communication::RemoteConfigRetrievedAction>(configuration));
    ASSERT_TRUE(pump([&capture] {
        return capture.contains("Platforms sync scheduler failed to parse Client remote config: not json");
    }));
    EXPECT_FALSE(capture.contains("Error in process data"));
    EXPECT_FALSE(capture.contains("Error while handling action"));
}

TEST_F(ClientCoreProxyTest, EveryCommunicationServiceFailureIsOneErrorLineAndOneUserError)
{
    // The failure is reported too, which needs the client environment of a started client.
    const tolvan::problem_reports::TestClientEnvironment environment;
    const tolvan::service_library::LogCapture capture;
    emit commService.connectingFailed(tolvan::error_handling::TracedError("connection refused"));
    emit commService.connectingFailed(tolvan::error_handling::TracedError("connection refused"));
    EXPECT_EQ(capture.count("Unable to connect to Communication Service: connection refused"), 2u);
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(ClientCoreProxyTest, AServiceThatIsNotInstalledIsLoggedOnceAndIsNoFailure)
{
    const tolvan::service_library::LogCapture capture;
    commService.start("communication_config.json", "Global", "test");
    commService.start("communication_config.json", "Global", "test");
    EXPECT_EQ(capture.count("The Communication Service is not installed"), 1u);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(commService.startRequests().size(), 2u);
}

class ClientCoreProxyFailingStartTest : public ClientCoreProxyTest {
protected:
    ClientCoreProxyFailingStartTest()
    {
        ClientCoreParts coreParts;
        coreParts.makeUpgradeDatabaseTask = [] {
            return Poco::AutoPtr<tolvan::scheduling::ClientTask>(
                new core_test::GateTask(tolvan::scheduling::SubSystemId::shortTasks, true));
        };
        failing = std::make_unique<ClientCoreProxy>(
            tolvan::fundamentals::Optional<tolvan::ui::LauncherModeProduct>(),
            tolvan::fundamentals::Optional<tolvan::ui::UpdateModeProduct>(),
            tolvan::scheduling::SleepController::nonSleepable_, ApiStatus::Online,
            tolvan::fundamentals::Optional<std::string>(), singleGameMode, commService, streamingPlatform,
            [] { return tolvan::presence::PresenceInformation{}; },
            [] { return tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>(); },
            partsWithKeepAlive(false, std::move(coreParts)));
        QObject::connect(failing.get(), &ClientCoreProxy::userErrorNotification,
                         [this](const tolvan::error_handling::NonRecoverableErrorNotification& error) {
                             failingErrors.push_back(tolvan::error_handling::shortErrorMessage(error));
                         });
    }
    ~ClientCoreProxyFailingStartTest() override
    {
        failing->handleRequestShutdown();
        EXPECT_TRUE(core_test::pumpUntil([this] { failing->serviceCalls(); },
                                         [this] { return !failing->isCoreConstructed(); }));
    }

    CoreNotificationQueue failingQueue;
    std::unique_ptr<ClientCoreProxy> failing;
    std::vector<std::string> failingErrors;
};

TEST_F(ClientCoreProxyFailingStartTest, AFailedInitialisationIsAUserErrorAndTheCoreStaysUninitialised)
{
    failing->startClientCore(*http, pauseSignal, failingQueue);
    ASSERT_TRUE(core_test::pumpUntil([this] { failing->serviceCalls(); }, [this] { return !failingErrors.empty(); }));
    const auto expected = tolvan::localization::translationFor(
        tolvan::localization::LocalizationItem::DatabaseLoadError,
        tolvan::preferences::Preferences::Instance().language(), tolvan::localization::TranslationArguments{});
    ASSERT_EQ(failingErrors.size(), 1u);
    EXPECT_EQ(failingErrors.front(), expected);
    EXPECT_FALSE(failing->isCoreInitialized());
}

TEST_F(ClientCoreProxyTest, TheShutDownRunsBothPhasesAndPublishesTheEndOnce)
{
    ShutdownActionCounter counter;
    startCore();
    ASSERT_TRUE(pump([this] { return proxy.isCoreInitialized(); }));
    const tolvan::service_library::LogCapture capture;
    proxy.handleRequestShutdown();
    ASSERT_TRUE(pump([&] { return !proxy.isCoreConstructed() && counter.count > 0; }));
    EXPECT_EQ(capture.count("ClientCoreProxy shutdown initiated."), 1u);
    EXPECT_EQ(capture.count("Performing shutdown (onShutdownPreparationComplete())"), 1u);
    EXPECT_EQ(capture.count("Destroying core"), 1u);
    EXPECT_EQ(commService.stopRequests(), std::vector<bool>{false});

    // Nothing more reaches the proxy, and the end is published once.
    int late = 0;
    queue.enqueue(makeCoreNotification<CoreStatusListener>([&late](CoreStatusListener*) { ++late; }));
    for (int pass = 0; pass < 3; ++pass) {
        proxy.serviceCalls();
        tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
    }
    queue.dispatch();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(counter.count, 1);
}

struct OnlineStateRow {
    bool keepAlive;
    tolvan::authentication::OnlineState state;
    std::vector<bool> stops;
    std::size_t starts;
    const char* line;
    bool reportsEnabled;
    // The user's choice to send no problem reports.
    bool reportsDisallowed = false;
};

class ClientCoreProxyOnlineStateTest : public ClientCoreProxyTest, public testing::WithParamInterface<OnlineStateRow> {
protected:
    ClientCoreProxyOnlineStateTest()
    {
        parts.keepCommServiceAlive = [] { return GetParam().keepAlive; };
    }
};

TEST_P(ClientCoreProxyOnlineStateTest, TheCommunicationServiceFollowsTheSignInOnlyWhenKeptAlive)
{
    const auto& row = GetParam();
    // The proxy's parts were copied at its construction: a proxy of the row's own is made.
    ClientCoreProxy rowProxy(
        {}, {}, tolvan::scheduling::SleepController::nonSleepable_, ApiStatus::Online, {}, singleGameMode, commService,
        streamingPlatform, [] { return tolvan::presence::PresenceInformation{}; },
        [] { return tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>(); },
        partsWithKeepAlive(row.keepAlive));
    CoreNotificationQueue rowQueue;
    rowProxy.startClientCore(*http, pauseSignal, rowQueue);
    const tolvan::service_library::LogCapture capture;
    tolvan::preferences::Preferences::Instance().setProblemReportsDisallowed(row.reportsDisallowed);
    rowProxy.handleAction(tolvan::communication::QovOnlineStateChangedAction(row.state));
    tolvan::preferences::Preferences::Instance().setProblemReportsDisallowed(false);
    EXPECT_EQ(commService.stopRequests(), row.stops);
    EXPECT_EQ(commService.startRequests().size(), row.starts);
    if (row.line != nullptr) {
        EXPECT_EQ(capture.count(row.line), 1u);
    }
    EXPECT_EQ(tolvan::problem_reporter::legacy::ProblemReporter::Instance().isEnabled(), row.reportsEnabled);
    EXPECT_EQ(tolvan::problem_reports::ProblemReportSender::instance().isEnabled(), row.reportsEnabled);
    EXPECT_EQ(
        rowProxy.core()->subSystemController().pauseState().count(tolvan::fundamentals::PauseReason::ConnectionProblem),
        0u);
    tolvan::problem_reporter::legacy::ProblemReporter::Instance().setEnabled(true);
    tolvan::problem_reports::ProblemReportSender::instance().setEnabled(true);
    rowProxy.handleRequestShutdown();
    ASSERT_TRUE(core_test::pumpUntil([&] { rowProxy.serviceCalls(); }, [&] { return !rowProxy.isCoreConstructed(); }));
}

using tolvan::authentication::OnlineState;
INSTANTIATE_TEST_SUITE_P(
    States, ClientCoreProxyOnlineStateTest,
    testing::Values(
        OnlineStateRow{true, OnlineState::Offline, {true}, 0, "Stopping Communication Service due to logout.", true},
        OnlineStateRow{true, OnlineState::Online, {}, 1, "Starting Communication Service on login.", true},
        OnlineStateRow{true, OnlineState::Online, {}, 1, "Starting Communication Service on login.", false, true},
        OnlineStateRow{true, OnlineState::Anonymous, {true}, 0, "Stopping Communication Service due to logout.", false},
        OnlineStateRow{false, OnlineState::Offline, {}, 0, nullptr, true},
        OnlineStateRow{false, OnlineState::Anonymous, {}, 0, nullptr, false}));

TEST_F(ClientCoreProxyTest, AnOnlineStateChangeBeforeTheCoreExistsIsLoggedAndIgnored)
{
    const tolvan::service_library::LogCapture capture;
    proxy.handleAction(tolvan::communication::QovOnlineStateChangedAction(OnlineState::Offline));
    EXPECT_EQ(capture.count("ClientCore does not exist. Skipping 'QovOnlineStateChangedAction' action with state"), 1u);
    EXPECT_TRUE(commService.stopRequests().empty());
}

struct AuthWindow {
    SupportedPlatform platform;
    std::string title;
    std::uint32_t width;
    std::uint32_t height;
    std::string startUri;
    std::string endUriRegex;
    tolvan::fundamentals::Optional<std::string> errorUriRegex;
};

class ClientCoreProxyLoginStepTest : public ClientCoreProxyTest {
protected:
    ClientCoreProxyLoginStepTest()
    {
        QObject::connect(&proxy, &ClientCoreProxy::openPluginAuthWindow,
                         [this](SupportedPlatform platform, std::string title, std::uint32_t width,
                                std::uint32_t height, std::string startUri, std::string endUriRegex,
                                tolvan::fundamentals::Optional<std::string> errorUriRegex,
                                std::vector<tolvan::http::Cookie>, std::unordered_multimap<std::string, std::string>,
                                bool) {
                             opened.push_back({platform, title, width, height, startUri, endUriRegex, errorUriRegex});
                         });
        QObject::connect(&proxy, &ClientCoreProxy::closePluginAuthWindow,
                         [this](SupportedPlatform platform) { closed.push_back(platform); });
    }

    static std::map<std::string, std::string> parameters()
    {
        return {{"window_title", "Sign in"},
                {"window_width", "640"},
                {"window_height", "4294967295"},
                {"start_uri", "https://127.0.0.1/login"},
                {"end_uri_regex", ".*/done"}};
    }

    void show(std::map<std::string, std::string> params)
    {
        proxy.handleAction(tolvan::external_platforms::ShowLoginStepAction(SupportedPlatform("epic"), std::move(params),
                                                                           {}, {}, false));
    }

    std::vector<AuthWindow> opened;
    std::vector<SupportedPlatform> closed;
};

TEST_F(ClientCoreProxyLoginStepTest, AWellFormedStepOpensOneWindowWithAnEmptyErrorPatternWhenNoneIsGiven)
{
    show(parameters());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].title, "Sign in");
    EXPECT_EQ(opened[0].width, 640u);
    EXPECT_EQ(opened[0].height, 4294967295u);
    EXPECT_EQ(opened[0].startUri, "https://127.0.0.1/login");
    EXPECT_FALSE(opened[0].errorUriRegex.hasValue());

    auto withError = parameters();
    withError["error_uri_regex"] = ".*/failed";
    show(withError);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].errorUriRegex, tolvan::fundamentals::Optional<std::string>(".*/failed"));
}

TEST_F(ClientCoreProxyLoginStepTest, AMalformedStepLogsTheErrorAndOpensNothing)
{
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"window_width", "64O"}, {"window_height", "4294967296"}, {"window_width", "-1"}}) {
        const tolvan::service_library::LogCapture capture;
        auto params = parameters();
        params[key] = value;
        show(params);
        EXPECT_EQ(capture.count("Wrong parameters passed to open Plugin auth window. Error: "), 1u) << value;
    }
    auto missing = parameters();
    missing.erase("start_uri");
    show(missing);
    EXPECT_TRUE(opened.empty());
}

TEST_F(ClientCoreProxyLoginStepTest, EveryStoppedPlatformClosesItsWindow)
{
    proxy.handleAction(tolvan::external_platforms::PlatformStoppedAction(SupportedPlatform("epic")));
    proxy.handleAction(tolvan::external_platforms::PlatformStoppedAction(SupportedPlatform("xboxone")));
    EXPECT_EQ(closed, (std::vector<SupportedPlatform>{SupportedPlatform("epic"), SupportedPlatform("xboxone")}));
}

}  // namespace
}  // namespace TolvanClient
