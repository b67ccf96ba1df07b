#include "client_metrics/MetricsManager.h"

#include "authentication/ClientAuthenticatedAction.h"
#include "authentication/OnlineStateMonitor.h"
#include "communication/ActionMonitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "frontend_communication/FrontendMetricsAction.h"
#include "frontend_communication/SettingChangedMetricsAction.h"
#include "fundamentals/Constants.h"
#include "presence/PresenceActions.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LoggedLines.h"
#include "test_support/ManualClock.h"
#include "user_library/PlayTaskActions.h"

#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace tolvan::client_metrics {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::metrics::ClientFocusTriggerType;
using fundamentals::metrics::UserActionType;
using test_support::backendStandIn;

std::string managerTestPath()
{
    return "/clients/" + fundamentals::constants::environment::tolvanClientClientId() + "/events";
}

// Tests declare it before the shutdown they watch and make no registration call of their own. It
// has to exist before the action is delivered, or the count stays at zero.
class ManagerTestActions : public communication::ActionMonitor {
public:
    // typeid on the reference gives the dynamic type of the action. Keeping its name as a string
    // means that no reference to the action outlives the call.
    void handleAction(const communication::Action& action) override { names.push_back(typeid(action).name()); }
    // Compares exact type names, so an action of another type, even a derived one, is not counted.
    // The count runs over the object's whole life: with two managers in one test the second
    // shutdown brings it to 2.
    int shutdowns() const
    {
        return static_cast<int>(
            std::count(names.begin(), names.end(), typeid(communication::MetricsManagerShutdownAction).name()));
    }
    std::vector<std::string> names;
};

// Hands the action straight to the monitor instead of announcing it, so the new state does not
// wait for a turn of the loop. The monitor is shared by the whole process, which is why tests that
// go offline go online again at their end.
void managerTestConnectivity(bool connected)
{
    authentication::OnlineStateMonitor::Instance().handleAction(
        communication::InternetConnectivityChangedAction(connected, 0));
}

// The manager on a real executor polled on the test thread as the main loop does, a signed-in user
// behind the backend stand-in, the online state switched by the test and the waits on a manual clock.
class MetricsManagerTest : public testing::Test {
protected:
    MetricsManagerTest()
    {
        // Requests recorded by an earlier test would otherwise count in posted(), whose size the
        // tests compare with exact numbers.
        backendStandIn().clearRequests();
        // The handler captures this, so the destructor has to take it off before the fixture's
        // members are gone.
        backendStandIn().on(managerTestPath(), [this](const test_support::RecordedRequest&) {
            // The status is read at each request, so a test that stores 500 and later 204 changes
            // the following answers without registering a new handler.
            auto response = test_support::ScriptedResponse::text(m_status.load(), "");
            // Without a retry time the client holds the path back for half a minute or more.
            response.headers.emplace_back("Retry-After", "0");
            return response;
        });
        // Starts each test online, also after a test that stopped at a failed assertion before it
        // could restore the connection.
        authentication::OnlineStateMonitor::Instance().initialize(true);
        managerTestConnectivity(true);
    }
    // The order matters: the manager goes first because it was built on the executor, the sender
    // and the clock. The executor is shut down next, and the handler, which points into this
    // fixture, is removed last.
    ~MetricsManagerTest() override
    {
        m_manager.reset();
        m_executor.shutdown();
        backendStandIn().off(managerTestPath());
    }

    // Builds the manager at its first use, so a test can start its log capture or register a queue
    // beforehand. After m_manager.reset() the next call builds a fresh manager on the same
    // executor, client and clock, which the shutdown test uses to get a second one.
    MetricsManager& manager()
    {
        if (!m_manager) {
            m_manager =
                std::make_unique<MetricsManager>(m_executor, m_client.sender(), presence::Presence::Invisible, m_clock);
        }
        return *m_manager;
    }

    // One turn of the main loop.
    void serviceTick()
    {
        // Announced actions are delivered first, so whatever they cause can still be picked up by
        // the later steps of the same turn.
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        m_executor.runConsumers(std::chrono::milliseconds(20));
        // In a test that has not touched the manager yet, this call is the one that builds it, in
        // the first turn.
        manager().processData();
    }

    // Checks the condition before the first turn and again after each one, so a condition that
    // already holds costs no turn. Conditions may have side effects: several tests advance the
    // manual clock in theirs, which gives one step per turn.
    bool tickUntil(const std::function<bool()>& condition)
    {
        // Measured on the real clock. On the manual clock, which stands still unless advanced, a
        // condition that never comes true would hang the test instead of returning false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            serviceTick();
        }
        return true;
    }

    // The events posted so far.
    static std::vector<test_support::RecordedRequest> posted()
    {
        return backendStandIn().requestsTo(managerTestPath());
    }

    // Waits for the requests and also for their logged outcomes, since a request is recorded
    // before the sender has its answer. Successes and failures both count as outcomes. The quote
    // at the end of each prefix keeps out the lines of the closing event, which read "uploaded on
    // shutdown '". The log capture has to be older than the first event counted.
    bool tickUntilPosted(std::size_t count, const service_library::LogCapture& log, std::size_t outcomes)
    {
        return tickUntil([&] {
            return posted().size() >= count &&
                   log.count("Successfully uploaded '") + log.count("Failed to upload '") >= outcomes;
        });
    }

    // A body that is not JSON, or whose top level is not an object, throws here and so fails the
    // test.
    static Poco::JSON::Object::Ptr body(const test_support::RecordedRequest& request)
    {
        return Poco::JSON::Parser().parse(request.body).extract<Poco::JSON::Object::Ptr>();
    }

    std::atomic<int> m_status{204};
    // Moves through advance() alone, so half a minute or a minute of waiting costs the test no
    // real time.
    test_support::ManualSteadyClock m_clock;
    test_support::SignedInStandInClient m_client{42};
    scheduling::OperationExecutor m_executor{"Metrics manager test executor", 2};
    // Declared last, so it is destroyed before the executor, client and clock it was built with,
    // even without the explicit reset.
    std::unique_ptr<MetricsManager> m_manager;
};

TEST_F(MetricsManagerTest, SignInsReportTheirMethodAndThePresenceGivenAtConstruction)
{
    const service_library::LogCapture log;
    manager().handleAction(
        authentication::ClientAuthenticatedAction(authentication::AuthenticationMethod::AuthorizationCode));
    // Each event is waited out before the next action, so the presence change is already dealt
    // with when the second sign-in is raised.
    ASSERT_TRUE(tickUntilPosted(1, log, 1));
    manager().handleAction(presence::PresenceChangedAction(presence::Presence::Online));
    ASSERT_TRUE(tickUntilPosted(2, log, 2));
    manager().handleAction(
        authentication::ClientAuthenticatedAction(authentication::AuthenticationMethod::PersistedRefreshToken));
    ASSERT_TRUE(tickUntilPosted(3, log, 3));
    // Grouped by type, so the checks do not depend on the order in which the requests arrived.
    std::map<std::string, std::vector<Poco::JSON::Object::Ptr>> byType;
    for (const auto& request : posted()) {
        const auto event = body(request);
        byType[event->getValue<std::string>("type")].push_back(event->getObject("data"));
    }
    ASSERT_EQ(byType["client_authorized"].size(), 2U);
    std::set<std::string> methods;
    for (const auto& data : byType["client_authorized"]) {
        methods.insert(data->getValue<std::string>("type_of_authorization"));
        // Holds for the second sign-in too, although the presence went to Online in between:
        // sign-in events keep the Invisible that manager() passed to the constructor.
        EXPECT_EQ(data->getValue<std::string>("user_presence"), "invisible");
    }
    // AuthorizationCode is reported as manual and PersistedRefreshToken as auto-authorized. Two
    // events and two different values mean that each method was reported once.
    EXPECT_EQ(methods, (std::set<std::string>{"manual", "auto-authorized"}));
    ASSERT_EQ(byType["user_presence_changed"].size(), 1U);
    EXPECT_EQ(byType["user_presence_changed"][0]->getValue<std::string>("user_presence"), "online");
    EXPECT_TRUE(log.contains("Successfully uploaded 'client_authorized' metrics to backend."));
}

TEST_F(MetricsManagerTest, AnEventRaisedOfflineWaitsAMinuteForTheConnection)
{
    const service_library::LogCapture log;
    managerTestConnectivity(false);
    manager().handleAction(communication::GameLaunchedAction(GameReleaseKey("steam_1")));
    // The producer polls; the connection comes back half a minute later.
    ASSERT_TRUE(tickUntil([&] { return m_executor.executingCount() == 1; }));
    // Advanced once the producer is executing. 30 s are within the minute it may wait, so the
    // event is still alive when the connection returns.
    m_clock.advance(std::chrono::seconds(30));
    EXPECT_TRUE(posted().empty());
    managerTestConnectivity(true);
    ASSERT_TRUE(tickUntilPosted(1, log, 1));
    EXPECT_EQ(body(posted()[0])->getObject("data")->getValue<std::string>("release_key"), "steam_1");

    managerTestConnectivity(false);
    manager().handleAction(communication::GameLaunchedAction(GameReleaseKey("steam_2")));
    // This time the connection stays away. The clock goes on by a second per turn rather than in
    // one jump, because a jump made before the producer began its wait would not count towards it.
    ASSERT_TRUE(tickUntil([&] {
        m_clock.advance(std::chrono::seconds(1));
        return log.contains("Failed to upload '");
    }));
    EXPECT_TRUE(log.contains("Failed to upload 'game_launched' metrics to backend: The waiting timeout was triggered."))
        << testing::PrintToString(log.lines());
    // Still the one request for steam_1: the event that timed out was not posted.
    EXPECT_EQ(posted().size(), 1U);
    managerTestConnectivity(true);
}

TEST_F(MetricsManagerTest, ABlurNeedsAVisitWhichAFocusOrAPageEventStarts)
{
    const service_library::LogCapture log;
    // Refused during the call itself, so the log can be checked without a turn of the loop.
    manager().onSendClientBlurred(UserActionType::Minimized);
    EXPECT_TRUE(log.contains("Won't send client blur event, because there was no client focus event."));
    manager().handleAction(frontend_communication::FrontendMetricsAction("view_focused", "2026-01-02T03:04:05Z", {}));
    // The page event just before has started a visit, so the same kind of call that was refused
    // above is now accepted.
    manager().onSendClientBlurred(UserActionType::Switch);
    ASSERT_TRUE(tickUntilPosted(2, log, 2));
    std::map<std::string, Poco::JSON::Object::Ptr> byType;
    for (const auto& request : posted()) {
        const auto event = body(request);
        byType[event->getValue<std::string>("type")] = event;
        // Both events belong to the visit, the page event that started it included.
        EXPECT_TRUE(request.header("X-Visit").has_value()) << request.body;
        EXPECT_EQ(request.header("X-Instance"), std::optional<std::string>(manager().clientInstanceId()));
    }
    EXPECT_EQ(byType.at("view_focused")->getValue<std::string>("date"), "2026-01-02T03:04:05Z")
        << "the page's own date";
    EXPECT_EQ(byType.at("client_blurred")->getObject("data")->getValue<std::string>("blur_type"), "switch");
}

TEST_F(MetricsManagerTest, AFocusWithinAMinuteOfTheBlurKeepsTheVisit)
{
    const service_library::LogCapture log;
    // The visit header of the focus event with the trigger, once every event so far is answered.
    const auto focusVisit = [&](std::size_t events, const std::string& trigger) {
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this lambda
        // returns one. The count covers blurs as well: one focus gives 1, a blur and a focus after
        // it give 3, the next pair gives 5.
        EXPECT_TRUE(tickUntilPosted(events, log, events));
        for (const auto& request : posted()) {
            const auto event = body(request);
            if (event->getValue<std::string>("type") == "client_focused" &&
                event->getObject("data")->getValue<std::string>("focus_trigger") == trigger) {
                return request.header("X-Visit");
            }
        }
        // No matching focus event gives an empty value, which the has_value() checks of the
        // callers turn into a failure.
        return std::optional<std::string>();
    };
    manager().onSendClientFocused(ClientFocusTriggerType::Manual);
    const auto first = focusVisit(1, "manual");
    ASSERT_TRUE(first.has_value());
    manager().onSendClientBlurred(UserActionType::Minimized);
    // 30 s between blur and focus are under the minute, so the tray focus carries the first visit
    // again.
    m_clock.advance(std::chrono::seconds(30));
    manager().onSendClientFocused(ClientFocusTriggerType::Tray);
    EXPECT_EQ(focusVisit(3, "tray"), first);
    manager().onSendClientBlurred(UserActionType::Minimized);
    // 61 s are just over the minute, so the notification focus starts a visit with a new
    // identifier.
    m_clock.advance(std::chrono::seconds(61));
    manager().onSendClientFocused(ClientFocusTriggerType::Notification);
    const auto later = focusVisit(5, "notification");
    ASSERT_TRUE(later.has_value());
    EXPECT_NE(later, first);

    // The provider outlives the manager and then sends no visit.
    const auto provider = manager().metricsHeadersProvider();
    m_manager.reset();
    // Called after the manager is destroyed, so the provider must not rely on the manager being
    // alive. The instance header remains and the visit header is gone.
    const auto headers = provider();
    EXPECT_FALSE(headers.contains("X-Visit"));
    EXPECT_TRUE(headers.contains("X-Instance"));
}

TEST_F(MetricsManagerTest, ShutdownWithoutAVisitEndsAtOnceAndWithAVisitAfterTheClosingEvent)
{
    ManagerTestActions actions;
    const service_library::LogCapture log;
    manager().shutdown();
    EXPECT_TRUE(log.contains("Won't send client blur app closed metrics event, because client wasn't focused."));
    // With no closing event to wait for, the manager is shut down before the loop has turned once.
    EXPECT_TRUE(manager().isShutdown());
    // The announcement is queued and reaches the monitor with this call.
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_EQ(actions.shutdowns(), 1);
    manager().handleAction(communication::GameLaunchedAction(GameReleaseKey("steam_1")));
    EXPECT_TRUE(log.contains("Not sending metrics event of type game_launched, because client is shutting down."));

    // A second manager, with a visit, closes while offline: the action follows the 1 s wait.
    m_manager.reset();
    (void)manager().createLoginVisitId();
    // Offline before the shutdown, so the closing event has to wait for a connection that does not
    // come.
    managerTestConnectivity(false);
    manager().shutdown();
    EXPECT_FALSE(manager().isShutdown());
    // A second of the wait passes at every turn, whenever the producer began waiting.
    ASSERT_TRUE(tickUntil([&] {
        m_clock.advance(std::chrono::seconds(1));
        // Two, because the first manager's announcement is already counted.
        return actions.shutdowns() == 2;
    }));
    EXPECT_TRUE(log.contains("Failed to upload on shutdown 'client_blurred' metrics event to backend: The waiting "
                             "timeout was triggered."));
    // Covers both managers: the first had no visit to close and the closing event of the second
    // timed out.
    EXPECT_TRUE(posted().empty());
    managerTestConnectivity(true);
}

TEST_F(MetricsManagerTest, TheClosingEventIsPostedBeforeTheEndIsAnnounced)
{
    ManagerTestActions actions;
    const service_library::LogCapture log;
    (void)manager().createLoginVisitId();
    // The visit began just before, so these seven seconds become the session_time "7" checked
    // below, sent as text.
    m_clock.advance(std::chrono::seconds(7));
    manager().shutdown();
    ASSERT_TRUE(tickUntil([&] { return actions.shutdowns() == 1; }));
    // Checked as soon as the announcement is seen, with no further turn, so the request must have
    // been recorded before it.
    ASSERT_EQ(posted().size(), 1U);
    const auto data = body(posted()[0])->getObject("data");
    EXPECT_EQ(data->getValue<std::string>("blur_type"), "app_closed");
    EXPECT_EQ(data->getValue<std::string>("session_time"), "7");
    EXPECT_TRUE(log.contains("Successfully uploaded on shutdown 'client_blurred' metrics event to backend."));
}

TEST_F(MetricsManagerTest, DownloadMetricsComeFromTheirQueueAndAreDroppedAfterShutdown)
{
    auto queue = std::make_shared<communication::MessageQueuesRegistry::Queue<Poco::JSON::Object>>();
    // Registered before the first turn builds the manager, and unregistered at the end because the
    // registry outlives the test.
    communication::MessageQueuesRegistry::Instance().registerQueue(communication::MessageQueueId::Metrics, queue);
    const service_library::LogCapture log;
    // Pushed from a thread of its own and joined at once, so the object is in the queue before the
    // next turn and the captured reference stays valid.
    std::thread([&queue] {
        Poco::JSON::Object object;
        object.set("bytes", 10);
        queue->emplace(object);
    }).join();
    ASSERT_TRUE(tickUntilPosted(1, log, 1));
    const auto event = body(posted()[0]);
    EXPECT_EQ(event->getValue<std::string>("type"), "product_download_finished");
    EXPECT_EQ(event->getObject("data")->getValue<int>("bytes"), 10);

    manager().shutdown();
    std::thread([&queue] { queue->emplace(Poco::JSON::Object()); }).join();
    // There was no visit, so the shutdown above was complete at once. The queue is still emptied
    // afterwards, and one turn is enough to see the object dropped with a log line.
    serviceTick();
    EXPECT_TRUE(
        log.contains("Not sending metrics event of type product_download_finished, because client is shutting down."));
    EXPECT_EQ(posted().size(), 1U);
    communication::MessageQueuesRegistry::Instance().unregisterQueue(communication::MessageQueueId::Metrics);
}

// Events whose requests the client's stop refuses are no failure of the backend's: an event and the
// shutdown's closing event each say at Info what is not uploaded, no Error line is made and the
// shutdown still ends.
TEST_F(MetricsManagerTest, EventsTheStopRefusesAreNotUploadedWithoutAnError)
{
    ManagerTestActions actions;
    // The manager is made first: its making reads the test's (missing) configuration file.
    (void)manager();
    const service_library::LogCapture log;
    // Aborted before either event is raised, so both the launch event and the closing event meet a
    // sender that refuses requests.
    m_client.sender().abortAllRequests();
    manager().handleAction(communication::GameLaunchedAction(GameReleaseKey("steam_1")));
    // The failure line ends the wait as well, so a wrong outcome shows in the checks below at once
    // instead of after the full minute.
    ASSERT_TRUE(tickUntil([&] {
        return log.contains("The 'game_launched' metrics are not uploaded: the client stops (") ||
               log.contains("Failed to upload 'game_launched' metrics to backend");
    }));
    (void)manager().createLoginVisitId();
    manager().shutdown();
    ASSERT_TRUE(tickUntil([&] { return actions.shutdowns() == 1; }));
    EXPECT_TRUE(test_support::loggedAt(log, service_library::Logger::PriorityInformation,
                                       "The 'game_launched' metrics are not uploaded: the client stops ("));
    EXPECT_TRUE(test_support::loggedAt(
        log, service_library::Logger::PriorityInformation,
        "The 'client_blurred' metrics event of the shutdown is not uploaded: the client stops ("));
    // Compared with an empty list rather than tested for size, so a failure prints the unexpected
    // lines.
    EXPECT_EQ(test_support::linesAt(log, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_TRUE(posted().empty());
}

TEST_F(MetricsManagerTest, ANullSettingsObjectIsRefusedAndAFailedEventIsLostButTheNextGoes)
{
    const service_library::LogCapture log;
    // The null is noticed during the call, before anything is handed to the executor.
    manager().handleAction(frontend_communication::SettingChangedMetricsAction(nullptr));
    EXPECT_TRUE(log.contains("MetricsManager won't process SettingChangedMetricsAction as the parameter is null."));
    m_status = 500;
    manager().handleAction(communication::GameLaunchedAction(GameReleaseKey("steam_1")));
    ASSERT_TRUE(tickUntil([&] { return log.contains("Failed to upload 'game_launched' metrics to backend: "); }));
    // Set back once the failure is logged. Any earlier, a further attempt for the launch event
    // could meet the 204 and the event would go through.
    m_status = 204;
    manager().handleAction(user_library::ExecutableFileLinkedAction(GameReleaseKey("steam_3")));
    ASSERT_TRUE(tickUntil([&] { return log.contains("Successfully uploaded 'executable_file_linked' metrics"); }));
    // The last request is taken, because the attempts of the failed launch event are recorded
    // before it.
    EXPECT_EQ(body(posted().back())->getValue<std::string>("type"), "executable_file_linked");
}

}  // namespace
}  // namespace tolvan::client_metrics
