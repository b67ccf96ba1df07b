/*
 * Exercises the action bus through the real process-wide registry: order of delivery, monitors
 * created or destroyed inside handlers, exceptions, foreign threads and runaway publishing. The
 * test monitors append to a shared log and then run an optional hook, through which a test changes
 * the bus in the middle of a pass. Publishing only queues, so each test has to call serviceCalls
 * before it can expect entries. The last test instead compares the action tables by counting their
 * rows at compile time.
 */
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/PushChannel.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ThreadIdToString.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tolvan::communication {
namespace {

using Log = std::vector<std::string>;

// Records "<name>:<action>" for the few actions the tests publish; a hook runs inside the handler.
class BusTestMonitor : public ActionMonitor, public ActionVisitor {
public:
    // Constructing a monitor already registers it through its AbstractMonitor base. The log is
    // held by reference and must outlive the monitor.
    BusTestMonitor(std::string name, Log& log) : m_name(std::move(name)), m_log(log) {}

    std::function<void(std::string_view)> onAction;

    // execute calls back visit with the concrete action type, which selects one of the overloads
    // below.
    void handleAction(const Action& action) override { action.execute(*this); }
    void visit(const ShowLibraryAction&) override { record("library"); }
    void visit(const ShowDownloadsAction&) override { record("downloads"); }
    void visit(const ShowStoreAction& action) override { record("store " + action.url().valueOr("")); }

private:
    void record(const std::string& what)
    {
        // Written before the hook runs, so a hook that throws or destroys this monitor still
        // leaves its entry in the log.
        m_log.push_back(m_name + ":" + what);
        if (onAction) {
            onAction(what);
        }
    }

    std::string m_name;
    Log& m_log;
};

// Implements two monitor interfaces: registered once, receives each call once.
class BusTestDoubleMonitor : public BusTestMonitor, public PusherToFrontendMonitor {
public:
    using BusTestMonitor::BusTestMonitor;
    void handleMessageFromPusher(const std::string& type, const std::string&,
                                 const fundamentals::Optional<unsigned long long>&) override
    {
        pushes.push_back("message " + type);
    }
    void handlePusherConnected() override { pushes.push_back("connected"); }
    void handlePusherDisconnected() override { pushes.push_back("disconnected"); }

    std::vector<std::string> pushes;
};

// An action that tells when it is destroyed; it is not visited.
class BusTestTrackedAction : public Action {
public:
    // The flag is held by reference and shared with clones, so the destruction of any copy sets
    // it.
    explicit BusTestTrackedAction(bool& destroyed) : m_destroyed(destroyed) {}
    ~BusTestTrackedAction() override { m_destroyed = true; }
    void execute(ActionVisitor&) const override {}
    std::unique_ptr<Action> clone() const override { return std::make_unique<BusTestTrackedAction>(m_destroyed); }

private:
    bool& m_destroyed;
};

// The registry outlives each test, so leftovers would reach the next one. Monitors local to a test
// body are already destroyed when TearDown runs; its pass therefore drops their entries and uses
// up calls still queued.
class ActionBusTest : public testing::Test {
protected:
    // Everything a failed test left behind is gone before the next one starts.
    void SetUp() override { registry().serviceCalls(); }
    void TearDown() override { registry().serviceCalls(); }

    static ClientMonitorRegistry& registry() { return ClientMonitorRegistry::Instance(); }

    Log log;
    ActionPublisher publisher;
};

TEST_F(ActionBusTest, DeliversEveryActionToEveryMonitorInPublishingAndRegistrationOrder)
{
    BusTestMonitor first("first", log);
    BusTestMonitor second("second", log);
    publisher.publishAction<ShowLibraryAction>();
    publisher.publishAction<ShowDownloadsAction>();
    EXPECT_TRUE(log.empty()) << "publishing only queues";

    registry().serviceCalls();
    // The first action reaches both monitors before the second action is offered to either.
    EXPECT_EQ(log, (Log{"first:library", "second:library", "first:downloads", "second:downloads"}));
}

TEST_F(ActionBusTest, CallsOfDifferentPublishersKeepOneOrderAndADoubleMonitorHearsEachOnce)
{
    BusTestDoubleMonitor monitor("double", log);
    PusherToFrontendPublisher pusher;
    publisher.publishAction<ShowLibraryAction>();
    pusher.publishPusherConnected();
    pusher.publishMessageFromPusher("friend_online", "{}", 7ULL);
    publisher.publishAction<ShowDownloadsAction>();

    std::vector<std::string> order;
    // Notes how many push calls had arrived when an action came in. The queue is library,
    // connected, message, downloads, so library sees 0 and downloads sees 2; two separate queues
    // would give other numbers.
    monitor.onAction = [&](std::string_view what) {
        order.push_back(std::string(what) + " after " + std::to_string(monitor.pushes.size()));
    };
    registry().serviceCalls();
    EXPECT_EQ(order, (std::vector<std::string>{"library after 0", "downloads after 2"}));
    EXPECT_EQ(monitor.pushes, (std::vector<std::string>{"connected", "message friend_online"}));
}

TEST_F(ActionBusTest, AnActionPublishedByAHandlerIsDeliveredInTheSamePassAfterTheQueuedOnes)
{
    BusTestMonitor first("first", log);
    BusTestMonitor second("second", log);
    first.onAction = [&](std::string_view what) {
        if (what == "library") {
            // Appended behind the store action: after library is taken off, the queue is [store],
            // then [store, downloads]. The second monitor still hears library before either of
            // them.
            publisher.publishAction<ShowDownloadsAction>();
        }
    };
    publisher.publishAction<ShowLibraryAction>();
    publisher.publishAction<ShowStoreAction>(fundamentals::Optional<std::string>("games"));

    registry().serviceCalls();
    EXPECT_EQ(log, (Log{"first:library", "second:library", "first:store games", "second:store games", "first:downloads",
                        "second:downloads"}));
}

TEST_F(ActionBusTest, AMonitorConstructedByAHandlerReceivesTheActionBeingDelivered)
{
    BusTestMonitor first("first", log);
    std::optional<BusTestMonitor> late;
    first.onAction = [&](std::string_view) {
        // The hook runs again for the second action; without this check it would replace the late
        // monitor with another one.
        if (!late) {
            late.emplace("late", log);
        }
    };
    publisher.publishAction<ShowLibraryAction>();
    publisher.publishAction<ShowDownloadsAction>();

    registry().serviceCalls();
    // The list grows from one to two entries while index 0 is being served, so the same walk goes
    // on to index 1 and the late monitor hears library too.
    EXPECT_EQ(log, (Log{"first:library", "late:library", "first:downloads", "late:downloads"}));
}

TEST_F(ActionBusTest, AMonitorDestroyedByAHandlerReceivesNothingMore)
{
    auto first = std::make_unique<BusTestMonitor>("first", log);
    auto second = std::make_unique<BusTestMonitor>("second", log);
    auto third = std::make_unique<BusTestMonitor>("third", log);
    // Runs before the walk reaches the second monitor, which therefore hears nothing at all. On
    // the next action the pointer is already empty and reset does nothing.
    first->onAction = [&](std::string_view) { second.reset(); };
    third->onAction = [&](std::string_view) { third.reset(); };  // destroys itself
    publisher.publishAction<ShowLibraryAction>();
    publisher.publishAction<ShowDownloadsAction>();

    registry().serviceCalls();
    EXPECT_EQ(log, (Log{"first:library", "third:library", "first:downloads"}));

    // A further pass shows that the destroyed monitors have been purged, not just skipped while
    // their entries were pending.
    log.clear();
    publisher.publishAction<ShowLibraryAction>();
    registry().serviceCalls();
    EXPECT_EQ(log, (Log{"first:library"}));
}

TEST_F(ActionBusTest, AMonitorDestroyedBetweenPassesIsSkippedAndForgotten)
{
    BusTestMonitor kept("kept", log);
    auto gone = std::make_unique<BusTestMonitor>("gone", log);
    publisher.publishAction<ShowLibraryAction>();
    // The call is already queued, but it names no monitors; they are chosen at delivery, so the
    // destroyed one is passed over.
    gone.reset();
    registry().serviceCalls();
    EXPECT_EQ(log, (Log{"kept:library"}));
}

TEST_F(ActionBusTest, AMonitorBuiltWhereADestroyedOneLivedStillReceivesItsCalls)
{
    std::optional<BusTestMonitor> slot;
    slot.emplace("old", log);
    BusTestMonitor trigger("trigger", log);
    trigger.onAction = [&](std::string_view what) {
        if (what == "library") {
            // emplace destroys the old monitor and then builds the new one in the optional's own
            // storage, so the unregistered address is registered again at once.
            slot.emplace("new", log);  // same address, before the pass has ended
        }
    };
    publisher.publishAction<ShowLibraryAction>();
    publisher.publishAction<ShowDownloadsAction>();
    registry().serviceCalls();
    // The list goes from [slot, trigger] to [null, trigger, slot]. The walk thus reaches the new
    // monitor at index 2, still for library, and from then on it comes after the trigger.
    EXPECT_EQ(log, (Log{"old:library", "trigger:library", "new:library", "trigger:downloads", "new:downloads"}));

    log.clear();
    publisher.publishAction<ShowDownloadsAction>();
    registry().serviceCalls();
    EXPECT_EQ(log, (Log{"trigger:downloads", "new:downloads"}));
}

TEST_F(ActionBusTest, WithoutMonitorsAnActionIsDestroyedDuringTheNextPass)
{
    bool destroyed = false;
    publisher.publishAction<BusTestTrackedAction>(destroyed);
    EXPECT_FALSE(destroyed);
    // The closure taken off the queue holds the last reference to the action, so the action goes
    // at the end of that loop turn.
    registry().serviceCalls();
    EXPECT_TRUE(destroyed);
}

TEST_F(ActionBusTest, AThrowingHandlerEndsThePassAndTheNextPassDeliversWhatWasQueuedBehind)
{
    BusTestMonitor thrower("thrower", log);
    BusTestMonitor after("after", log);
    thrower.onAction = [](std::string_view what) {
        if (what == "library") {
            throw std::runtime_error("handler failed");
        }
    };
    publisher.publishAction<ShowLibraryAction>();
    publisher.publishAction<ShowDownloadsAction>();

    EXPECT_THROW(registry().serviceCalls(), std::runtime_error);
    // The failed call had already left the queue, so the second monitor does not hear library in
    // the next pass either; only downloads was still waiting.
    EXPECT_EQ(log, (Log{"thrower:library"}));
    registry().serviceCalls();
    EXPECT_EQ(log, (Log{"thrower:library", "thrower:downloads", "after:downloads"}));
}

TEST_F(ActionBusTest, CallsFromAnotherThreadThrowLogAndQueueNothing)
{
    BusTestMonitor monitor("monitor", log);
    const service_library::LogCapture capture;
    std::vector<std::string> failures;
    // Joined right after it is started, so the vector of failures is read only once the thread has
    // finished and needs no lock.
    std::thread([&] {
        const auto attempt = [&](const std::function<void()>& call) {
            try {
                call();
                failures.emplace_back("no failure");
            } catch (const error_handling::UndefinedBehaviorError& error) {
                failures.emplace_back(error.what());
            }
        };
        attempt([&] { publisher.publishAction<ShowLibraryAction>(); });
        // The exception leaves the AbstractMonitor constructor, so that base's destructor does not
        // run and no unregistering follows.
        attempt([&] { BusTestMonitor foreign("foreign", log); });
        attempt([&] { registry().serviceCalls(); });
    }).join();

    // Fatal on a mismatch, because the checks below index three entries.
    ASSERT_EQ(failures.size(), 3U);
    // Built on the test's own thread, whose id the messages must name as the owner of the
    // registry. The three refusals share this ending, hence the count of 3 in the log.
    const std::string tail = "was made from different thread than it was initially assigned to (TID " +
                             fundamentals::string_algorithms::toString(std::this_thread::get_id()) + ").";
    EXPECT_NE(failures[0].find("Not thread safe call 'ClientMonitorRegistry::push' " + tail), std::string::npos);
    EXPECT_NE(failures[1].find("'ClientMonitorRegistry::registerMonitor' " + tail), std::string::npos);
    EXPECT_NE(failures[2].find("'ClientMonitorRegistry::serviceCalls' " + tail), std::string::npos);
    EXPECT_EQ(capture.count(tail), 3U);

    registry().serviceCalls();
    EXPECT_TRUE(log.empty()) << "nothing was queued";
}

TEST_F(ActionBusTest, AHandlerThatPublishesOnEveryDeliveryIsNamedOnceInTheLog)
{
    const service_library::LogCapture capture(4);
    BusTestMonitor monitor("monitor", log);
    // One call is published up front, and the first 10,049 deliveries each publish another, which
    // makes 10,050. That is 50 past the threshold, enough to show that the warning is not repeated
    // for later calls.
    int remaining = 10'050;
    monitor.onAction = [&](std::string_view) {
        if (--remaining > 0) {
            publisher.publishAction<ShowLibraryAction>();
        }
    };
    publisher.publishAction<ShowLibraryAction>();
    registry().serviceCalls();

    EXPECT_EQ(log.size(), 10'050U);
    EXPECT_EQ(capture.count("The action bus has delivered 10000 calls in one pass"), 1U);
    EXPECT_TRUE(capture.contains("tolvan::communication::ShowLibraryAction"));
}

TEST(ActionVisitorTest, DeclaresOneVisitPerActionTypeOfTheClient)
{
    // A fixed number, so adding or removing a visited action needs a change here as well.
    EXPECT_EQ(visitedActionCount, 214U);
// Each row of the included table becomes +1 or +0 after the leading 0, so the sum counts the rows
// of the communication component.
#define TOLVAN_VISITED_ACTION(component, Name) +(std::string_view(#component) == "communication" ? 1 : 0)
    constexpr int communicationActions = 0
#include "communication/VisitedActions.def"
        ;
#undef TOLVAN_VISITED_ACTION
// Both row kinds count as one, whatever their fields.
#define TOLVAN_ACTION(Name, ...) +1
#define TOLVAN_GAME_ACTION(Name, ...) +1
    constexpr int catalogueActions = 0
#include "communication/CommunicationActions.def"
        ;
#undef TOLVAN_ACTION
#undef TOLVAN_GAME_ACTION
    // The same number on both sides shows a row added to just one of the two tables. Only counts
    // are compared, so a differing name would not be noticed.
    EXPECT_EQ(communicationActions, 91);
    EXPECT_EQ(catalogueActions, 91);
}

}  // namespace
}  // namespace tolvan::communication
