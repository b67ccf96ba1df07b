/*
 * Checks the main view, the metrics manager and the tray state monitor mostly through the actions
 * they publish. Published actions wait in the client monitor registry until its calls are
 * serviced, so a case first drives the object, then delivers, then counts what a recording monitor
 * heard. The view has a step of its own, processData, which does the work that creating a window
 * or requesting shutdown left pending. Many cases repeat a step or a request to show that its
 * effect happens once.
 */
#include "browser/NativeWindowListener.h"
#include "browser/ResourceProvider.h"
#include "browser/WindowStateMonitors.h"
#include "client_metrics/MetricsManager.h"
#include "communication/ActionMonitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "presence/PresenceManager.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"
#include "test_support/UnusedRequestSender.h"
#include "ui/MainView.h"
#include "ui/UiActions.h"
#include "ui/UiEventsMonitor.h"

#include <gmock/gmock.h>

#include <typeinfo>
#include <vector>

namespace tolvan {
namespace {

// Every action type published, in order, as its type name.
class PublishedActions : public communication::ActionMonitor {
public:
    // typeid on the reference names the object's actual type, not the base class, which is what
    // makes counting by type possible.
    void handleAction(const communication::Action& action) override { names.push_back(typeid(action).name()); }
    template <typename ActionType>
    int count() const
    {
        // Matches the exact type only; an action derived from ActionType would not be counted.
        return static_cast<int>(std::count(names.begin(), names.end(), typeid(ActionType).name()));
    }
    std::vector<std::string> names;
};

class NoIconsForView : public browser::ResourceProvider {
public:
    std::string iconRawPNG(unsigned int) const override { return {}; }
    bool iconExists(unsigned int) const override { return false; }
};

// Shows when the core hears of the loaded top frame; the other event is ignored.
class CountingUiEventsMonitor : public ui::UiEventsMonitor {
public:
    void handleInstallationScreenRequest(const fundamentals::ProductId&, frontend_communication::LoginTypes) override {}
    void handleTopFrameLoadedEvent() override { ++topFrames; }
    int topFrames = 0;
};

// Runs the calls waiting in the registry. A count taken before this misses whatever was published
// since the last delivery.
void deliverActions()
{
    communication::ClientMonitorRegistry::Instance().serviceCalls();
}

// The view is built from the sender, icons and listener, so these are declared before it: members
// are constructed in order and destroyed in reverse, which keeps them alive for as long as the
// view.
class MainViewTest : public ::testing::Test {
protected:
    test_support::UnusedRequestSender m_sender;
    NoIconsForView m_icons;
    browser::NativeWindowListener m_listener;
    ui::MainView m_view{std::string("utm=1"),
                        "warning",
                        m_icons,
                        m_listener,
                        fundamentals::nullOpt,
                        fundamentals::nullOpt,
                        "instance",
                        "visit",
                        m_sender,
                        http::ExtraHeadersProvider([] { return std::unordered_map<std::string, std::string>{}; }),
                        [] { return false; },
                        fundamentals::SingleGameMode{}};
    PublishedActions m_published;
};

// Making the window only schedules the load. The first processData performs it and the second must
// not repeat it, hence a count of one after two steps.
TEST_F(MainViewTest, TheLoginFrameLoadsOnceOnTheNextStepAfterTheWindowIsMade)
{
    EXPECT_FALSE(m_view.hasTopLevelWindow());
    m_view.createBrandedLoginWindow();
    EXPECT_TRUE(m_view.hasTopLevelWindow());
    m_view.processData();
    m_view.processData();
    deliverActions();
    EXPECT_EQ(m_published.count<communication::LoginTopLevelFrameLoadedAction>(), 1);
    EXPECT_EQ(m_view.loginWindowType(),
              fundamentals::Optional<browser::WindowType>(browser::WindowType::AuthenticationBranded));
    // Opening the window with a state also publishes that state, which needs a second delivery
    // before it can be counted.
    m_view.openLoginWindow(ui::AuthenticationState::Initializing, ui::MainView::WindowState::ShownThenMinimised);
    deliverActions();
    EXPECT_EQ(m_published.count<ui::AuthenticationStateAction>(), 1);
    EXPECT_TRUE(m_view.loginWindowOpen());
}

// Two ways of telling are compared: the Qt signal has arrived once processData returns, while the
// monitor hears nothing until the registry is serviced.
TEST_F(MainViewTest, TheMainWindowsPagesInitialiseOnceAndTellTheCore)
{
    CountingUiEventsMonitor monitor;
    int initialised = 0;
    QObject::connect(&m_view, &ui::MainView::browserPagesInitialised, [&] { ++initialised; });
    m_view.createMainWindow();
    // Creating the window alone must not initialise the pages; that is left to the next step.
    EXPECT_EQ(initialised, 0);
    m_view.processData();
    m_view.processData();
    EXPECT_EQ(initialised, 1);
    EXPECT_EQ(monitor.topFrames, 0) << "the core hears it on the next service step";
    deliverActions();
    EXPECT_EQ(monitor.topFrames, 1);
}

// Two requests and two steps still give one completion action, and the window is gone by then.
TEST_F(MainViewTest, ShutdownCompletesOnceOnTheNextStep)
{
    m_view.createLoginWindow();
    m_view.requestShutdown();
    m_view.requestShutdown();
    m_view.processData();
    m_view.processData();
    deliverActions();
    EXPECT_EQ(m_published.count<communication::MainViewShutdownCompleteAction>(), 1);
    EXPECT_FALSE(m_view.hasTopLevelWindow());
}

// Traced: count 3 without permission turns the tray notification on and raises no alert; count 4
// with permission raises one alert but does not enable again; count 0 turns the notification off,
// and permission alone adds no alert.
TEST_F(MainViewTest, TheTrayNotificationFollowsTheCountAndAlertsOnlyWhenAllowed)
{
    int enabled = 0;
    int disabled = 0;
    QObject::connect(&m_view, &ui::MainView::enableTrayNotification, [&] { ++enabled; });
    QObject::connect(&m_view, &ui::MainView::disableTrayNotification, [&] { ++disabled; });
    m_view.createMainWindow();
    m_view.updateNotificationCount(3, false);
    EXPECT_EQ(m_view.alertCount(), 0U);
    m_view.updateNotificationCount(4, true);
    EXPECT_EQ(m_view.alertCount(), 1U);
    m_view.updateNotificationCount(0, true);
    EXPECT_EQ(m_view.alertCount(), 1U);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(disabled, 1);
}

// No login visit is opened before the shutdown, and that is what brings the warning; the next case
// opens one and expects none.
TEST(MetricsManagerTest, ShutdownWarnsWhenUnfocusedAndAnnouncesItsEndOnce)
{
    service_library::LogCapture log;
    test_support::UnusedRequestSender sender;
    scheduling::OperationExecutor executor("Metrics test executor", 1);
    PublishedActions published;
    client_metrics::MetricsManager metrics(executor, sender, presence::Presence::Online);
    EXPECT_FALSE(metrics.clientInstanceId().empty());
    // The provider is called here to get the headers, and the instance header must carry the same
    // id the manager reports.
    EXPECT_EQ(metrics.metricsHeadersProvider()().at("X-Instance"), metrics.clientInstanceId());
    metrics.shutdown();
    metrics.shutdown();
    deliverActions();
    EXPECT_EQ(published.count<communication::MetricsManagerShutdownAction>(), 1);
    // Two shutdowns, but one warning, like the single action above.
    EXPECT_EQ(log.count("Won't send client blur app closed metrics event, because client wasn't focused."), 1U);
    // A login visit goes on within its minute.
    EXPECT_EQ(metrics.createLoginVisitId(), metrics.createLoginVisitId());
    // The manager was given this executor and is still alive here; being declared later, it is
    // destroyed before the executor.
    executor.shutdown();
}

TEST(MetricsManagerTest, AClientWithAVisitClosesWithoutTheWarning)
{
    service_library::LogCapture log;
    test_support::UnusedRequestSender sender;
    scheduling::OperationExecutor executor("Metrics test executor", 1);
    client_metrics::MetricsManager metrics(executor, sender, presence::Presence::Online);
    // The login page's visit is open.
    (void)metrics.createLoginVisitId();
    metrics.shutdown();
    EXPECT_FALSE(log.contains("Won't send client blur app closed metrics event"));
    executor.shutdown();
}

// The monitor starts at Unknown and both keeps the new state and publishes it, the action being
// counted only after delivery.
TEST(WindowStateMonitorsTest, TrayStateIsRememberedAndPublished)
{
    PublishedActions published;
    browser::TrayStateMonitor tray;
    EXPECT_EQ(tray.trayState(), fundamentals::TrayState::Unknown);
    tray.handleTrayStateChanged(fundamentals::TrayState::MinimizedToTray);
    deliverActions();
    EXPECT_EQ(tray.trayState(), fundamentals::TrayState::MinimizedToTray);
    EXPECT_EQ(published.count<communication::TrayStateChangedAction>(), 1);
}

}  // namespace
}  // namespace tolvan
