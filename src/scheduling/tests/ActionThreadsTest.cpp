/*
 * Runs a dispatcher with real action threads and checks which actions reach their processors and
 * when a processor's answer reaches the bus. An action published on the main thread waits until
 * serviceCalls() delivers it; the dispatcher's filter then decides whether the threads get it, and
 * each processor records a name for it. Tests wait on a processor's latch before they read its
 * record. Answers come back in two steps, publishOutputActions() and a further serviceCalls().
 * Processors are locals of the tests, so each test ends by shutting down the dispatcher that uses
 * them.
 */
#include "scheduling/ActionThreadsDispatcher.h"

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "scheduling/tests/SchedulingTestTask.h"

#include <gtest/gtest.h>

#include <mutex>
#include <typeinfo>
#include <vector>

namespace tolvan::scheduling {
namespace {

using communication::Action;
using testing_support::SchedulingTestLatch;

// Turns an action into a plain string, so that records from several threads compare as simple
// lists. A type without a branch here becomes "other", so a test about a new action type needs its
// own branch first.
std::string actionThreadsTestName(const Action& action)
{
    if (dynamic_cast<const communication::ShowLibraryAction*>(&action) != nullptr) {
        return "library";
    }
    if (dynamic_cast<const communication::ShowDownloadsAction*>(&action) != nullptr) {
        return "downloads";
    }
    if (dynamic_cast<const communication::ShowMessagesWindowAction*>(&action) != nullptr) {
        return "messages";
    }
    if (const auto* store = dynamic_cast<const communication::ShowStoreAction*>(&action)) {
        // The URL is part of the name, which lets a test see that the payload arrived as well as
        // the type: "games" gives "store games".
        return "store " + store->url().valueOr("");
    }
    return "other";
}

// Records on the action thread what it sees; answers the library with a messages-window action.
class ActionThreadsTestProcessor : public ActionThreadProcessor {
public:
    using ActionThreadProcessor::ActionThreadProcessor;

    // Kept so that a test can compare it with its own thread's id.
    void init() override { initThread = std::this_thread::get_id(); }
    void execute(const Action& action) override
    {
        const auto name = actionThreadsTestName(action);
        // Published before it is recorded: once a test sees the record, the answer is queued.
        if (name == "library") {
            publishAction<communication::ShowMessagesWindowAction>();
        }
        {
            const std::lock_guard lock(m_mutex);
            m_seen.push_back(name);
            // Equality opens the latch once, at the action that completes the count; later ones
            // are still recorded. The count must match what the filter lets through, or the
            // waiting test times out.
            if (m_seen.size() == expected) {
                done.open();
            }
        }
    }
    void processData() override {}

    std::vector<std::string> seen() const
    {
        // Copies under the lock, because the action thread may still be appending while the test
        // reads.
        const std::lock_guard lock(m_mutex);
        return m_seen;
    }

    // Set before the threads start: the action thread reads it, and the test writes it without the
    // mutex.
    std::size_t expected = 0;
    SchedulingTestLatch done;
    std::thread::id initThread;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_seen;
};

// Hears the bus on the main thread.
class ActionThreadsTestMonitor : public communication::ActionMonitor {
public:
    // Needs no lock: the tests service the calls and read the record on the same thread.
    void handleAction(const Action& action) override { seen.push_back(actionThreadsTestName(action)); }
    std::vector<std::string> seen;
};

class ActionThreadsTest : public testing::Test {
protected:
    // The registry is shared by the whole process, so what was queued earlier is delivered before
    // the test publishes its own actions.
    void SetUp() override { registry().serviceCalls(); }
    void TearDown() override
    {
        // Threads end before the remaining calls are serviced. Tests that have already shut this
        // dispatcher down make this a second call, which must do no harm.
        dispatcher.shutdown();
        registry().serviceCalls();
    }

    static communication::ClientMonitorRegistry& registry() { return communication::ClientMonitorRegistry::Instance(); }

    ActionThread& addThread(const std::string& name)
    {
        auto thread = std::make_unique<ActionThread>(name);
        // Taken before the move: the dispatcher owns the thread afterwards, and the reference
        // stays good because the object itself does not move.
        auto& reference = *thread;
        dispatcher.registerThread(std::move(thread));
        return reference;
    }

    communication::ActionPublisher publisher;
    ActionThreadsTestMonitor monitor;
    // The filter refuses ShowDownloadsAction and accepts the rest.
    ActionThreadsDispatcher dispatcher{[](const Action& action) {
        return dynamic_cast<const communication::ShowDownloadsAction*>(&action) == nullptr;
    }};
};

TEST_F(ActionThreadsTest, EveryThreadGetsACopyOfEachAcceptedActionInDeliveryOrder)
{
    auto& first = addThread("PlatformsThread");
    auto& second = addThread("Second");
    ActionThreadsTestProcessor firstProcessor(first);
    ActionThreadsTestProcessor secondProcessor(second);
    first.registerProcessor(firstProcessor);
    second.registerProcessor(secondProcessor);
    // Three actions are published below, and the filter drops the downloads one, which leaves two
    // for each thread.
    firstProcessor.expected = secondProcessor.expected = 2;
    dispatcher.startAllThreads();

    publisher.publishAction<communication::ShowStoreAction>(fundamentals::Optional<std::string>("games"));
    publisher.publishAction<communication::ShowDownloadsAction>();
    publisher.publishAction<communication::ShowLibraryAction>();
    registry().serviceCalls();

    ASSERT_TRUE(firstProcessor.done.waitFor());
    ASSERT_TRUE(secondProcessor.done.waitFor());
    EXPECT_EQ(firstProcessor.seen(), (std::vector<std::string>{"store games", "library"}));
    EXPECT_EQ(secondProcessor.seen(), (std::vector<std::string>{"store games", "library"}));
    EXPECT_NE(firstProcessor.initThread, std::this_thread::get_id());
    dispatcher.shutdown();  // the processors must outlive their threads
}

TEST_F(ActionThreadsTest, OutputReachesTheBusOnlyWhenPublishedOnTheMainThread)
{
    auto& thread = addThread("PlatformsThread");
    ActionThreadsTestProcessor processor(thread);
    thread.registerProcessor(processor);
    processor.expected = 1;
    dispatcher.startAllThreads();

    publisher.publishAction<communication::ShowLibraryAction>();
    registry().serviceCalls();
    ASSERT_TRUE(processor.done.waitFor());
    // Had the action thread put its answer straight on the bus, this call would deliver it and the
    // next check would fail.
    registry().serviceCalls();
    EXPECT_EQ(monitor.seen, std::vector<std::string>{"library"});

    dispatcher.publishOutputActions();
    EXPECT_EQ(monitor.seen, std::vector<std::string>{"library"}) << "queued on the bus, not delivered yet";
    registry().serviceCalls();
    EXPECT_EQ(monitor.seen, (std::vector<std::string>{"library", "messages"}));
    dispatcher.shutdown();
}

TEST_F(ActionThreadsTest, WithoutAFilterEveryActionReachesTheThreadsAndShutDownSkipsUnstartedOnes)
{
    ActionThreadsDispatcher unfiltered;
    auto started = std::make_unique<ActionThread>("Started");
    ActionThreadsTestProcessor processor(*started);
    started->registerProcessor(processor);
    processor.expected = 1;
    unfiltered.registerThread(std::move(started));
    unfiltered.startAllThreads();
    // Registered after startAllThreads(), so this thread has not been started when shutdown()
    // meets it.
    unfiltered.registerThread(std::make_unique<ActionThread>("Never started"));

    publisher.publishAction<communication::ShowDownloadsAction>();
    registry().serviceCalls();
    ASSERT_TRUE(processor.done.waitFor());
    // The very action that the fixture's dispatcher filters out.
    EXPECT_EQ(processor.seen(), std::vector<std::string>{"downloads"});
    unfiltered.shutdown();
}

}  // namespace
}  // namespace tolvan::scheduling
