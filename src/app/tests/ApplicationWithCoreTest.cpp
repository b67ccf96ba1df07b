#include "app/tests/ApplicationTestSupport.h"

#include "app/ClientCoreProxyConnection.h"
#include "app/NativeEventHandlers.h"
#include "authentication/RefreshToken.h"
#include "client/app/EventConnector.h"
#include "client_application/MessageQueuesHolder.h"
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "frontend_communication/LoginTypes.h"
#include "frontend_communication/ShowGameViewAction.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <Poco/ErrorHandler.h>

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace tolvan::client_application {
namespace {

using testing_support::ApplicationBackend;
using testing_support::ApplicationRig;

// The core makes every stray exception of a thread fatal, as the client wants; the stand-ins'
// server threads meet closed connections as a matter of course, which here stay harmless.
class StandInThreadErrors : public Poco::ErrorHandler {
public:
    void exception(const Poco::Exception&) override {}
    void exception(const std::exception&) override {}
    void exception() override {}
};

// The backend takes the stored refresh token, so the application signs in by itself.
void signInWithStoredToken(const std::string& token)
{
    ApplicationBackend::instance().reset();
    ASSERT_TRUE(authentication::QovRefreshToken().store(token));
    ApplicationBackend::instance().service->acceptRefreshToken(token);
    preferences::Preferences::Instance().setKeepLoggedIn(true);
}

// Starts the application and waits until it is initialised with its core, or has given up.
// The last lines the case's log holds, for a failure's message: a start that does not end names
// the step it stopped at.
std::string lastLogLines(const service_library::LogCapture& log, std::size_t count = 60)
{
    const std::vector<std::string> lines = log.lines();
    std::string text = "--- the case's last log lines ---\n";
    for (std::size_t index = lines.size() > count ? lines.size() - count : 0; index < lines.size(); ++index) {
        text += lines[index] + "\n";
    }
    return text;
}

// Runs a case's body; an exception that escapes it (a step of the client that let one through)
// fails the case with the log's last lines, which name the step it came from.
template <typename Body>
void failingWithTheLog(const service_library::LogCapture& log, Body body)
{
    try {
        body();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "An exception escaped the client: " << error.what() << "\n" << lastLogLines(log);
    }
}

// The application of a case with the real core. Its stop's watchdog stands still: each step ends
// by its own completion, however long a busy machine makes it (the metrics step's answer, the
// core's stop). The clock outlives the application that reads it.
struct CoreRig {
    CoreRig() { rig.application->setShutdownWatchdog(Application::defaultShutdownStepTimeout, clock); }

    test_support::ManualSteadyClock clock{std::chrono::steady_clock::time_point(std::chrono::hours(1))};
    ApplicationRig rig{fundamentals::nullOpt, fundamentals::metrics::ClientLaunchType::Manual, false};
};

bool startUntilInitialised(ApplicationRig& rig)
{
    int initialised = 0;
    const auto counting = QObject::connect(rig.application.get(), &Application::applicationInitializationComplete,
                                           [&] { ++initialised; });
    rig.application->start();
    const bool constructed = rig.pumpUntil([&] { return rig.application->hasClientCoreProxy(); });
    static StandInThreadErrors standInErrors;
    Poco::ErrorHandler::set(&standInErrors);
    const bool done =
        constructed && rig.pumpUntil([&] { return initialised == 1 || rig.application->hasShutdownStarted(); });
    QObject::disconnect(counting);
    return done && initialised == 1;
}

// The real client core behind its proxy, on the loopback services and the test's main database.
TEST(ApplicationWithCoreTest, StoredTokenSignInStartsTheRealCoreAndShutsItDownInOrder)
{
    service_library::LogCapture log(8, {"QualityAssurance"});
    failingWithTheLog(log, [&] {
        signInWithStoredToken("stored-refresh-token-core");
        // The core observes game data on the client's message queues, as it does in the client.
        const MessageQueuesHolder messageQueues;
        {
            CoreRig core;
            ApplicationRig& rig = core.rig;
            ASSERT_TRUE(startUntilInitialised(rig)) << lastLogLines(log);
            auto& connection = dynamic_cast<ClientCoreProxyConnection&>(rig.application->clientCoreProxy());
            ASSERT_NE(connection.proxy().core(), nullptr);
            int pagesLoaded = 0;
            QObject::connect(connection.proxy().core(), &TolvanClient::ClientCore::pageContentLoaded,
                             [&] { ++pagesLoaded; });
            EXPECT_TRUE(log.contains("Starting ClientCoreProxy."));
            EXPECT_TRUE(log.contains("is fully initialised with the user logged-in under the ID '4242'."));
            ASSERT_TRUE(rig.pumpUntil([&] { return rig.application->mainWindowActive(); }));
            // The main window's top frame started the client page and, with it, the job queue, once the
            // next service step delivered the page event.
            ASSERT_TRUE(rig.pumpUntil([&] { return pagesLoaded == 1; }));
            // An update the pages ask for restarts the client through the application, once.
            std::vector<RestartContext> restarts;
            QObject::connect(rig.application.get(), &Application::restartClient,
                             [&](const RestartContext& context) { restarts.push_back(context); });
            connection.proxy().handleApplicationUpdateRequest();
            EXPECT_EQ(restarts, std::vector<RestartContext>{RestartContext::PendingUpdate});
            ASSERT_TRUE(rig.shutDown());
            EXPECT_FALSE(log.contains("No need to wait on ClientCoreProxy to shut down as it doesn't exist."));
            EXPECT_FALSE(log.contains("did not complete within")) << lastLogLines(log);
        }
        EXPECT_TRUE(log.contains("VACUUMing Tolvan DB."));
        authentication::QovRefreshToken().remove();
    });
}

// Records the game views the pages are asked to show.
class ShownGameViews final : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        if (const auto* shown = dynamic_cast<const frontend_communication::ShowGameViewAction*>(&action)) {
            keys.push_back(shown->key().str());
        }
    }

    std::vector<std::string> keys;
};

// A protocol link's game view and an installation-screen request of the application reach the
// pages through the real proxy and core.
TEST(ApplicationWithCoreTest, ProtocolGameViewsAndInstallationScreensReachThePages)
{
    service_library::LogCapture log(8, {"QualityAssurance"});
    failingWithTheLog(log, [&] {
        signInWithStoredToken("stored-refresh-token-views");
        // The core observes game data on the client's message queues, as it does in the client.
        const MessageQueuesHolder messageQueues;
        {
            CoreRig core;
            ApplicationRig& rig = core.rig;
            ASSERT_TRUE(startUntilInitialised(rig)) << lastLogLines(log);
            ShownGameViews shown;
            rig.application->handleOpenGameView(fundamentals::GameReleaseKey("qov_123"));
            ASSERT_TRUE(rig.pumpUntil([&] { return shown.keys.size() == 1; }));
            EXPECT_EQ(shown.keys.front(), "qov_123");

            // The core answers an installation-screen request with the game's view first.
            rig.application->clientCoreProxy().handleInstallationScreenRequest(
                fundamentals::ProductId("77"), frontend_communication::LoginTypes::Login);
            ASSERT_TRUE(rig.pumpUntil([&] { return shown.keys.size() == 2; }));
            EXPECT_EQ(shown.keys.back(), "qov_77");
            EXPECT_FALSE(log.contains("cannot be shown by this client"));
            ASSERT_TRUE(rig.shutDown());
        }
        authentication::QovRefreshToken().remove();
    });
}

// Records the scan-and-import states and the games withdrawn from the pages.
class HeadlessImportAnswers final : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const communication::ScanAndImportStateChangeAction& action) override
    {
        states.push_back(action.state());
    }
    void visit(const communication::NotifyGameUninstalledAction& action) override
    {
        withdrawn.push_back(action.key().str());
    }

    std::vector<communication::ScanAndImportState> states;
    std::vector<std::string> withdrawn;
};

// The pages' import requests reach the real proxy's events; the headless panels cancel them, so
// the scan is reported aborted and the import of one game fails with its empty folder.
TEST(ApplicationWithCoreTest, HeadlessPanelsCancelTheRealProxysImportRequests)
{
    service_library::LogCapture log;
    failingWithTheLog(log, [&] {
        signInWithStoredToken("stored-refresh-token-imports");
        // The games withdrawn from the pages travel on the client's message queues.
        const MessageQueuesHolder messageQueues;
        {
            CoreRig core;
            ApplicationRig& rig = core.rig;
            ASSERT_TRUE(startUntilInitialised(rig)) << lastLogLines(log);
            auto& connection = dynamic_cast<ClientCoreProxyConnection&>(rig.application->clientCoreProxy());
            HeadlessNativePanels panels;
            NativeEventHandlers handlers(panels, {[&connection]() -> CoreProxyHandle* { return &connection; }, {}});
            client::app::EventConnector connector;
            connector.connect(connection.proxy().addOfflineGameEvent, [&handlers] { handlers.onAddOfflineGame(); });
            connector.connect(connection.proxy().importFolderEvent,
                              [&handlers](const TolvanClient::ClientCoreProxy::ImportFolderArgs& args) {
                                  handlers.onImportFolderEvent(args.productId, args.gameTitle);
                              });
            HeadlessImportAnswers answers;

            connection.proxy().handleAddOfflineGameRequested();
            ASSERT_TRUE(rig.pumpUntil([&] { return !answers.states.empty(); }));
            EXPECT_EQ(answers.states,
                      std::vector<communication::ScanAndImportState>{communication::ScanAndImportState::Aborted});

            connection.proxy().handleImportFolderRequested(fundamentals::GameReleaseKey("qov_12"), "Harbour Lights");
            ASSERT_TRUE(rig.pumpUntil([&] { return !answers.withdrawn.empty(); }));
            EXPECT_EQ(answers.withdrawn, std::vector<std::string>{"qov_12"});
            ASSERT_TRUE(rig.shutDown());
        }
        authentication::QovRefreshToken().remove();
    });
}

}  // namespace
}  // namespace tolvan::client_application
