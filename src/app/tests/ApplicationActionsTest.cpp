/*
 * Drives one Application, held by an ApplicationRig, through its native entry points and through
 * published actions, and checks which actions, dialogs, log lines and state changes come out.
 * Publishing queues an action and processData() hands it on, so a test pumps before it looks at
 * the result. The two recording helpers stand at the ends of that path: one listens to the
 * actions, the other takes the place of the dialog displayer. Each test ends with the client shut
 * down, by the rig or, in the last one, by the client itself.
 */
#include "app/tests/ApplicationTestSupport.h"

#include "authentication/RefreshToken.h"
#include "browser/ShowRendererFailureDialogAction.h"
#include "operating_system/DialogDisplayer.h"
#include "presence/PresenceActions.h"
#include "ui/UiActions.h"

#include <gmock/gmock.h>

#include <typeinfo>

namespace tolvan::client_application {
namespace {

using ::testing::ElementsAre;
using testing_support::ApplicationBackend;
using testing_support::ApplicationRig;

// Every action published, as its type, in order.
class PublishedActionTypes : public communication::ActionMonitor {
public:
    // The type is taken from the reference at run time, so the list holds the concrete action's
    // name, not that of the Action base.
    void handleAction(const communication::Action& action) override { types.emplace_back(typeid(action).name()); }
    std::vector<std::string> types;
};

template <typename ActionType>
std::string typeOf()
{
    return typeid(ActionType).name();
}

// The dialogs the application would show, recorded instead of shown.
class RecordingDialogs : public operating_system::DialogDisplayer {
public:
    explicit RecordingDialogs(std::vector<std::pair<std::string, std::string>>& shown) : m_shown(shown) {}
    void displayDialog(operating_system::DialogSeverity severity, const std::string& title,
                       const std::string& message) override
    {
        // Dialogs of other severities are dropped, so an empty list means that no error was shown,
        // not that no dialog was.
        if (severity == operating_system::DialogSeverity::Error) {
            m_shown.emplace_back(title, message);
        }
    }
    fundamentals::Optional<std::int32_t> displayOkCancelDialog(operating_system::DialogSeverity, const std::string&,
                                                               const std::string&) override
    {
        return fundamentals::nullOpt;
    }

private:
    // The list belongs to the test and must outlive this object, which the displayer owns once it
    // is installed.
    std::vector<std::pair<std::string, std::string>>& m_shown;
};

class ApplicationActionsTest : public ::testing::Test {
protected:
    ApplicationActionsTest() { ApplicationBackend::instance().reset(); }

    // Publishes and pumps once, so what that one round handles has taken effect when this returns.
    void deliver(std::unique_ptr<communication::Action> action)
    {
        m_publisher.publishAction(std::move(action));
        m_rig.application->processData();
    }

    // Declared before the rig, so it is built first and destroyed last and also catches what the
    // client logs while it is constructed and torn down.
    service_library::LogCapture m_log;
    ApplicationRig m_rig;
    communication::ActionPublisher m_publisher;
};

TEST_F(ApplicationActionsTest, NativeOperationsPublishTheirActionsInOrder)
{
    // What the construction published is delivered first.
    m_rig.application->processData();
    // Five calls give six entries, because checkForUpdates() publishes two actions: the button
    // click, then the check itself. ElementsAre also fails on an extra or a swapped action.
    PublishedActionTypes published;
    m_rig.application->checkForUpdates();
    m_rig.application->handleDraggableRegionPressed("titleBar");
    m_rig.application->handleApplicationFocusStateChanged(client_base::FocusState::Focused);
    m_rig.application->handleTrayStateChanged(fundamentals::TrayState::MinimizedToTray);
    m_rig.application->onPresenceExternallyChanged(presence::Presence::Invisible);
    m_rig.application->processData();
    EXPECT_THAT(published.types, ElementsAre(typeOf<communication::SelfUpdateNativeButtonClickedAction>(),
                                             typeOf<communication::CheckForSelfUpdateAction>(),
                                             typeOf<ui::DraggableRegionPressedAction>(),
                                             typeOf<communication::ApplicationFocusStateChangedAction>(),
                                             typeOf<communication::TrayStateChangedAction>(),
                                             typeOf<presence::PresenceStatusUpdatedAction>()));
    ASSERT_TRUE(m_rig.shutDown());
}

TEST_F(ApplicationActionsTest, ASelfUpdateCheckEndsForEveryStateButInProgress)
{
    using State = communication::SelfUpdateStateChangedAction::State;
    // Five states are delivered and two of them are InProgress, so the signal is expected 5 - 2 =
    // 3 times. InProgress comes first and last to show that it does not count before or after a
    // finished check.
    int finished = 0;
    QObject::connect(m_rig.application.get(), &Application::checkForUpdatesFinished, [&] { ++finished; });
    for (const State state : {State::InProgress, State::FinishedUpdateAvailable, State::FinishedNoUpdate,
                              State::CheckFailed, State::InProgress}) {
        deliver(std::make_unique<communication::SelfUpdateStateChangedAction>(state, fundamentals::nullOpt));
    }
    EXPECT_EQ(finished, 3);
    ASSERT_TRUE(m_rig.shutDown());
}

TEST_F(ApplicationActionsTest, TheRendererFailureDialogShowsOnlyWhileTheClientIsNotInTheTray)
{
    std::vector<std::pair<std::string, std::string>> shown;
    operating_system::DialogDisplayer::setCurrent(std::make_unique<RecordingDialogs>(shown));
    m_rig.application->handleTrayStateChanged(fundamentals::TrayState::MinimizedToTray);
    deliver(std::make_unique<browser::ShowRendererFailureDialogAction>());
    EXPECT_TRUE(shown.empty());
    m_rig.application->handleTrayStateChanged(fundamentals::TrayState::NotMinimizedToTray);
    deliver(std::make_unique<browser::ShowRendererFailureDialogAction>());
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_FALSE(shown[0].first.empty());
    EXPECT_FALSE(shown[0].second.empty());
    EXPECT_FALSE(m_rig.application->hasShutdownStarted());
    // The recorder refers to the local list, so it is taken out before that list goes out of scope
    // and before the shutdown runs.
    operating_system::DialogDisplayer::setCurrent(nullptr);
    ASSERT_TRUE(m_rig.shutDown());
}

TEST_F(ApplicationActionsTest, PresenceRequestsAndWindowActionsReachTheirParts)
{
    deliver(std::make_unique<presence::PresenceChangeRequestedAction>(presence::Presence::Invisible));
    EXPECT_EQ(m_rig.application->presenceManager().currentPresence().presence, presence::Presence::Invisible);
    // The window is created first, so that the show and hide actions have one to act on.
    m_rig.application->mainView().createMainWindow();
    deliver(std::make_unique<communication::ShowMainWindowAction>());
    EXPECT_TRUE(m_rig.application->mainView().mainWindowOpen());
    deliver(std::make_unique<communication::HideMainWindowAction>());
    EXPECT_FALSE(m_rig.application->mainView().mainWindowOpen());
    ASSERT_TRUE(m_rig.shutDown());
}

TEST_F(ApplicationActionsTest, NetworkAdapterChangesAndSleepDriveTheHeartbeat)
{
    auto& application = *m_rig.application;
    // The adapter state is read from the machine the test runs on, and later steps are phrased
    // relative to it, so the test holds with and without a network.
    const bool available = application.connectivityMonitor().isNetworkInterfaceAvailable();
    application.onConnectivityChecked(available);
    EXPECT_FALSE(m_log.contains("Detected network adapter state change."));
    application.handleWakeUp();
    EXPECT_TRUE(application.presenceManager().isHeartbeatActive());
    application.handleSleep();
    EXPECT_FALSE(application.presenceManager().isHeartbeatActive());
    // Sleep stopped the heartbeat; waking again starts from the awake state, so that a heartbeat
    // found stopped below is due to the lost adapter.
    application.handleWakeUp();
    application.onConnectivityChecked(!available);
    EXPECT_TRUE(m_log.contains(std::string("Detected network adapter state change. New state is ") +
                               (available ? "disconnected" : "connected")));
    EXPECT_EQ(application.connectivityMonitor().isNetworkInterfaceAvailable(), !available);
    // Checked for a lost adapter alone. On a machine that began without one, the change is a gain
    // and nothing is claimed about the heartbeat.
    if (available) {
        EXPECT_FALSE(application.presenceManager().isHeartbeatActive());
    }
    ASSERT_TRUE(m_rig.shutDown());
}

TEST_F(ApplicationActionsTest, ACoreThatCannotBeMadeShutsTheClientDownWithTheError)
{
    std::vector<std::string> errors;
    QObject::connect(
        m_rig.application.get(), &Application::displayNativeError,
        [&](const error_handling::NonRecoverableErrorNotification& error) { errors.push_back(error.what()); });
    // The factory yields no core. The token stored and accepted below, with keep-logged-in on,
    // lets the sign-in succeed, so that the start gets as far as asking for one.
    m_rig.application->setCoreProxyFactory([](const CoreProxyArguments&) { return nullptr; });
    const std::string token = "stored-refresh-token-2";
    ASSERT_TRUE(authentication::QovRefreshToken().store(token));
    ApplicationBackend::instance().service->acceptRefreshToken(token);
    preferences::Preferences::Instance().setKeepLoggedIn(true);
    m_rig.application->start();
    // Nothing here requests a shutdown: the completion counted is that of the stop the client
    // began by itself.
    ASSERT_TRUE(m_rig.pumpUntil([&] { return m_rig.shutdownCompletions == 1; }));
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_THAT(errors[0], ::testing::HasSubstr("Error while initialising the application."));
    EXPECT_TRUE(m_log.contains("Starting shutdown procedure."));
    EXPECT_FALSE(m_rig.application->hasClientCoreProxy());
}

}  // namespace
}  // namespace tolvan::client_application
