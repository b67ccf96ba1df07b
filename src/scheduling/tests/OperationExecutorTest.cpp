#include "scheduling/OperationExecutor.h"

#include "fundamentals/ProcessEnd.h"

#include "service_library/LogCapture.h"
#include "test_support/Streamed.h"

#include <Poco/UUIDGenerator.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::scheduling {
namespace {

using namespace std::chrono_literals;
using fundamentals::AbortReason;
using fundamentals::AbortSignal;
using service_library::LogCapture;

// A gate producers wait at until the test opens it (bounded, so a broken test ends).
class ExecutorTestGate {
public:
    void open()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_condition.notify_all();
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, 20s, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
};

// Events of producers and consumers in the order they happened, across threads.
class ExecutorTestJournal {
public:
    void record(const std::string& event)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<std::string> events() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::ptrdiff_t position(const std::string& event) const
    {
        const auto all = events();
        return std::find(all.begin(), all.end(), event) - all.begin();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Polls the executor as an owner does until the condition holds (bounded).
template <typename Condition>
bool pollExecutorUntil(OperationExecutor& executor, const Condition& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        executor.runConsumers(10ms);
    }
    return true;
}

// A producer that runs until its operation is aborted.
bool runUntilAborted(const AbortSignal& signal)
{
    while (!signal) {
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Each test declares what its operations use before the executor: the executor's end joins its
// threads, so that a producer or a notice still under way (after a failed assertion too) never
// touches a local that is gone.
class OperationExecutorTest : public ::testing::Test {
protected:
    OperationExecutor::ErrorHandler recordErrors()
    {
        return [this](const std::exception& error) { journal.record(std::string("error ") + error.what()); };
    }

    ExecutorTestJournal journal;
};

TEST_F(OperationExecutorTest, LimitOfTwoStartsInArrivalOrderAndConsumesBeforeStartingPostponed)
{
    LogCapture capture(8, {"OperationExecutor"});
    std::map<std::string, ExecutorTestGate> gates;
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::map<std::string, Poco::UUID> ids;
    ExecutorTestGate firstTwoStarted;
    std::atomic<int> started{0};
    OperationExecutor executor("Limited", 2);
    for (const std::string name : {"A", "B", "C", "D"}) {
        ExecutorTestGate& gate = gates[name];
        ids[name] = executor.runProducer<int>(
            name,
            [&, name](const AbortSignal&) {
                const int now = ++running;
                int most = mostRunning;
                while (now > most && !mostRunning.compare_exchange_weak(most, now)) {
                }
                journal.record("start " + name);
                if (++started == 2) {
                    firstTwoStarted.open();
                }
                gate.wait();
                --running;
                return 1;
            },
            [&, name](int&&) { journal.record("consume " + name); }, recordErrors());
    }

    EXPECT_TRUE(executor.isExecuting(ids["A"]));
    EXPECT_TRUE(executor.isExecuting(ids["B"]));
    EXPECT_TRUE(executor.isPending(ids["C"]));
    EXPECT_TRUE(executor.isPending(ids["D"]));
    EXPECT_EQ(executor.executingCount(), 2u);
    EXPECT_EQ(executor.pendingCount(), 2u);
    EXPECT_EQ(executor.size(), 4u);
    EXPECT_TRUE(capture.contains("The executor 'Limited' is immediately starting operation 'A' (" +
                                 ids["A"].toString() + ")."));
    EXPECT_TRUE(capture.contains("The executor 'Limited' is postponing operation 'C' (" + ids["C"].toString() +
                                 "). Currently 0 pending."));
    EXPECT_TRUE(capture.contains("The executor 'Limited' is postponing operation 'D' (" + ids["D"].toString() +
                                 "). Currently 1 pending."));

    ASSERT_TRUE(firstTwoStarted.wait());
    gates["A"].open();
    ASSERT_TRUE(pollExecutorUntil(executor, [&] { return !executor.hasOperation(ids["A"]); }));
    EXPECT_TRUE(executor.isExecuting(ids["C"]));
    EXPECT_TRUE(executor.isPending(ids["D"]));
    EXPECT_TRUE(capture.contains("The executor 'Limited' is starting postponed operation 'C' (" + ids["C"].toString() +
                                 "). There remain 1 pending operations."));

    for (const std::string name : {"B", "C", "D"}) {
        gates[name].open();
    }
    ASSERT_TRUE(pollExecutorUntil(executor, [&] { return executor.empty(); }));

    EXPECT_EQ(mostRunning, 2);
    EXPECT_LT(journal.position("start A"), journal.position("start C"));
    EXPECT_LT(journal.position("start B"), journal.position("start C"));
    EXPECT_LT(journal.position("consume A"), journal.position("start C"));
    // Postponed operations start in arrival order.
    const auto lines = capture.lines();
    const auto startLine = [&lines](const std::string& name) {
        return std::find_if(lines.begin(), lines.end(),
                            [&name](const std::string& line) {
                                return line.find("starting postponed operation '" + name + "'") != std::string::npos;
                            }) -
               lines.begin();
    };
    EXPECT_LT(startLine("C"), startLine("D"));
    EXPECT_LT(startLine("D"), static_cast<std::ptrdiff_t>(lines.size()));
    EXPECT_THAT(journal.events(), ::testing::Contains("consume D"));
}

// Producers running together have a thread each; later operations run on those same threads, and
// polls without a wait find their results.
TEST_F(OperationExecutorTest, RunningProducersHaveAThreadEachThatLaterOperationsReuse)
{
    std::mutex idsMutex;
    std::set<std::thread::id> together;
    ExecutorTestGate gate;
    std::atomic<int> waiting{0};
    std::atomic<int> consumed{0};
    OperationExecutor executor("Threads", 3);
    for (int index = 0; index < 3; ++index) {
        executor.runProducer<int>(
            "together",
            [&](const AbortSignal&) {
                {
                    const std::lock_guard lock(idsMutex);
                    together.insert(std::this_thread::get_id());
                }
                ++waiting;
                return gate.wait() ? 1 : 0;
            },
            [&consumed](int&& value) { consumed += value; }, recordErrors());
    }
    // All three wait at once, so none of them waits for a thread another one holds.
    ASSERT_TRUE(pollExecutorUntil(executor, [&waiting] { return waiting.load() == 3; }));
    gate.open();
    ASSERT_TRUE(pollExecutorUntil(executor, [&consumed] { return consumed.load() == 3; }));
    EXPECT_EQ(together.size(), 3u);
    EXPECT_EQ(together.count(std::this_thread::get_id()), 0u);

    for (int index = 0; index < 6; ++index) {
        std::thread::id ranOn;
        bool done = false;
        executor.runProducer<std::thread::id>(
            "later", [](const AbortSignal&) { return std::this_thread::get_id(); },
            [&](std::thread::id&& id) {
                ranOn = id;
                done = true;
            },
            recordErrors());
        while (!done) {
            executor.runConsumers(0ms);
        }
        EXPECT_EQ(together.count(ranOn), 1u);
    }
    EXPECT_TRUE(executor.empty());
    EXPECT_TRUE(journal.events().empty());
}

TEST_F(OperationExecutorTest, ConsumersOfOneBatchRunInKeyOrder)
{
    std::vector<Poco::UUID> started;
    std::vector<Poco::UUID> consumed;
    OperationExecutor executor("Ordered", 5);
    for (int index = 0; index < 5; ++index) {
        auto id = std::make_shared<Poco::UUID>();
        *id = executor.runProducer<int>(
            "op", [](const AbortSignal&) { return 0; }, [&consumed, id](int&&) { consumed.push_back(*id); },
            recordErrors());
        started.push_back(*id);
    }
    executor.runConsumers(20s);
    std::sort(started.begin(), started.end());
    EXPECT_EQ(consumed, started);
    EXPECT_TRUE(executor.empty());
}

TEST_F(OperationExecutorTest, ThrowingProducerReachesErrorHandlerOnPollingThreadOnce)
{
    std::vector<std::thread::id> handlerThreads;
    int consumed = 0;
    OperationExecutor executor("Failing", 1);
    executor.runProducer<std::string>(
        "thrower", [](const AbortSignal&) -> std::string { throw std::runtime_error("boom"); },
        [&consumed](std::string&&) { ++consumed; },
        [&handlerThreads, this](const std::exception& error) {
            handlerThreads.push_back(std::this_thread::get_id());
            journal.record(error.what());
        });
    ASSERT_TRUE(pollExecutorUntil(executor, [&] { return executor.empty(); }));
    executor.runConsumers(0ms);

    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(handlerThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(journal.events(), std::vector<std::string>{"boom"});
}

// The owner waits for the notice instead of polling: each notice comes after its result is
// there, so one zero-time poll per notice consumes every result, failures included, and the
// postponed operation it starts notifies in turn.
TEST_F(OperationExecutorTest, EachFinishedProducerNotifiesAfterItsResultIsReady)
{
    std::mutex mutex;
    std::condition_variable notified;
    int notices = 0;
    std::vector<int> consumed;
    // The last notice may still be in notify_all on the worker when the test has seen its count:
    // the executor goes first, and its end joins the worker.
    OperationExecutor executor("Notifying", 1);
    executor.setOnProducerFinished([&] {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++notices;
        }
        notified.notify_all();
    });
    for (int value = 1; value <= 3; ++value) {
        executor.runProducer(
            "op " + std::to_string(value),
            [value](const AbortSignal&) {
                if (value == 2) {
                    throw std::runtime_error("two failed");
                }
                return value;
            },
            [&consumed](int&& result) { consumed.push_back(result); }, recordErrors());
    }
    for (int seen = 1; seen <= 3; ++seen) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(notified.wait_for(lock, 20s, [&] { return notices >= seen; }));
        }
        executor.runConsumers(0ms);
        EXPECT_EQ(consumed.size() + journal.events().size(), static_cast<std::size_t>(seen));
    }
    EXPECT_TRUE(executor.empty());
    EXPECT_EQ(consumed, (std::vector<int>{1, 3}));
    EXPECT_EQ(journal.events(), std::vector<std::string>{"error two failed"});
}

TEST_F(OperationExecutorTest, ThrowingConsumerReachesErrorHandler)
{
    OperationExecutor executor("Failing consumer", 1);
    executor.runProducer<int>(
        "op", [](const AbortSignal&) { return 3; }, [](int&&) { throw std::logic_error("bad result"); },
        recordErrors());
    ASSERT_TRUE(pollExecutorUntil(executor, [&] { return executor.empty(); }));
    EXPECT_EQ(journal.events(), std::vector<std::string>{"error bad result"});
}

TEST_F(OperationExecutorTest, ResultIsMovedIntoConsumerAndTypeIsTakenFromProducer)
{
    int received = 0;
    OperationExecutor executor("Move-only", 1);
    executor.runProducer(
        "unique", [](const AbortSignal&) { return std::make_unique<int>(42); },
        [&received](std::unique_ptr<int>&& value) { received = *value; }, [](const std::exception&) {});
    ASSERT_TRUE(pollExecutorUntil(executor, [&] { return executor.empty(); }));
    EXPECT_EQ(received, 42);

    int nothing = 0;
    executor.runProducer(
        "no result", [](const AbortSignal&) { return OperationExecutor::NoProducerReturnValue; }, noOp,
        [&nothing](const std::exception&) { ++nothing; });
    ASSERT_TRUE(pollExecutorUntil(executor, [&] { return executor.empty(); }));
    EXPECT_EQ(nothing, 0);
}

TEST_F(OperationExecutorTest, AbortPendingExecutingAndUnknown)
{
    LogCapture capture(8, {"OperationExecutor"});
    std::atomic<int> produced{0};
    int consumed = 0;
    AbortReason seenReason = AbortReason::None;
    OperationExecutor executor("Aborts", 1);
    const Poco::UUID executing = executor.runProducer<bool>(
        "executing",
        [&](const AbortSignal& signal) {
            runUntilAborted(signal);
            seenReason = signal.reason();
            return true;
        },
        [&consumed](bool&&) { ++consumed; }, recordErrors());
    const Poco::UUID pending = executor.runProducer<bool>(
        "pending",
        [&produced](const AbortSignal&) {
            ++produced;
            return true;
        },
        [&consumed](bool&&) { ++consumed; }, recordErrors());

    EXPECT_TRUE(executor.abort(pending, AbortReason::UserRequestedDelete));
    EXPECT_TRUE(capture.contains("Aborting pending operation '" + pending.toString() + "'."));
    EXPECT_TRUE(capture.contains("Aborting operation '" + pending.toString() + "' due to 'UserRequestedDelete'."));

    EXPECT_TRUE(executor.abort(executing, AbortReason::AuthLost));
    EXPECT_EQ(seenReason, AbortReason::AuthLost);
    EXPECT_TRUE(capture.contains("Aborting executing operation '" + executing.toString() + "'."));
    EXPECT_TRUE(executor.empty());

    capture.clear();
    const Poco::UUID unknown = Poco::UUIDGenerator::defaultGenerator().createRandom();
    EXPECT_FALSE(executor.abort(unknown, AbortReason::AuthLost));
    EXPECT_TRUE(capture.lines().empty());

    executor.runConsumers(0ms);
    EXPECT_EQ(produced, 0);
    EXPECT_EQ(consumed, 0);
    EXPECT_TRUE(journal.events().empty());
}

TEST_F(OperationExecutorTest, AbortedOperationWhoseProducerReturnedNeverConsumes)
{
    int consumed = 0;
    // The producer's result is ready once its notice comes, not when its last line runs.
    ExecutorTestGate ready;
    OperationExecutor executor("Late abort", 1);
    executor.setOnProducerFinished([&ready] { ready.open(); });
    const Poco::UUID id = executor.runProducer<int>(
        "op", [](const AbortSignal&) { return 1; }, [&consumed](int&&) { ++consumed; }, recordErrors());
    ASSERT_TRUE(ready.wait());
    EXPECT_TRUE(executor.abort(id, AbortReason::UserRequestedSuspend));
    executor.runConsumers(0ms);
    EXPECT_EQ(consumed, 0);
}

TEST_F(OperationExecutorTest, ShutdownAbortsExecutingDropsPendingAndRefusesNewOperations)
{
    LogCapture capture(8, {"OperationExecutor"});
    AbortReason seenReason = AbortReason::None;
    int called = 0;
    OperationExecutor executor("Closing", 1);
    executor.runProducer<bool>(
        "executing",
        [&seenReason](const AbortSignal& signal) {
            runUntilAborted(signal);
            seenReason = signal.reason();
            return true;
        },
        [&called](bool&&) { ++called; }, [&called](const std::exception&) { ++called; });
    executor.runProducer<bool>(
        "pending",
        [&called](const AbortSignal&) {
            ++called;
            return true;
        },
        [&called](bool&&) { ++called; }, [&called](const std::exception&) { ++called; });

    executor.shutdown();
    EXPECT_EQ(seenReason, AbortReason::ClientShutdown);
    EXPECT_TRUE(executor.empty());

    const Poco::UUID refused = executor.runProducer<bool>(
        "late",
        [&called](const AbortSignal&) {
            ++called;
            return true;
        },
        [&called](bool&&) { ++called; }, [&called](const std::exception&) { ++called; });
    EXPECT_EQ(refused, OperationExecutor::NoOperationId);
    EXPECT_TRUE(refused.isNull());
    EXPECT_TRUE(capture.contains("The executor 'Closing' dropped 'late' because it's shutting down."));
    executor.runConsumers(0ms);
    EXPECT_EQ(called, 0);
    EXPECT_TRUE(executor.empty());
    executor.shutdown();
}

// In the process's last stop a producer deaf to its abort is waited for within the stop's bound
// only: the process then ends at once, before its owner (which the producer uses) is destroyed.
void stopTheProcessBesideAProducerDeafToItsAbort()
{
    fundamentals::letTheStopEndTheProcess();
    fundamentals::noteTheStopBegins();
    auto owner = std::make_unique<int>(0);
    OperationExecutor executor("Last stop", 2);
    executor.runProducer<bool>(
        "deaf to its abort",
        [owner = owner.get()](const AbortSignal&) {
            while (*owner >= 0) {
                *owner = 1;
                std::this_thread::sleep_for(1ms);
            }
            return true;
        },
        [](bool&&) {}, [](const std::exception&) {});
    executor.runProducer<bool>(
        "heeds its abort", runUntilAborted, [](bool&&) {}, [](const std::exception&) {});
    executor.shutdown();
    // Not reached: the owner would go under its producer here.
    owner.reset();
    std::_Exit(0);
}

TEST(OperationExecutorLastStopDeathTest, AProducerDeafToItsAbortEndsTheProcessInsteadOfOutlivingItsOwner)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stopTheProcessBesideAProducerDeafToItsAbort(), ::testing::ExitedWithCode(1), "");
}

// A producer held until the test lets it return, and what it tells of itself; shared with it.
struct HeldProducer {
    ExecutorTestGate started;
    ExecutorTestGate mayReturn;
    std::atomic<bool> returned{false};
};

// An owner as the client's components are: its producers use its members through `this`, and its
// executor goes first at its end. While the process goes on after the owner (a download paused, a
// core replaced, a test's teardown), a producer deaf to its abort past the stop's bound is waited
// for: it never runs on the owner once the owner is gone.
TEST_F(OperationExecutorTest, AnOwnerThatGoesWhileTheProcessGoesOnOutlivesItsProducerDeafToTheAbort)
{
    const auto deaf = std::make_shared<HeldProducer>();
    struct Owner {
        explicit Owner(std::shared_ptr<HeldProducer> control)
        {
            executor.runProducer<bool>(
                "writes to its owner",
                [this, control](const AbortSignal&) {
                    control->started.open();
                    control->mayReturn.wait();
                    written = "the producer's outcome";
                    control->returned = true;
                    return true;
                },
                [](bool&&) {}, [](const std::exception&) {});
        }
        std::string written = "nothing yet";
        OperationExecutor executor{"Owner's", 1};
    };
    LogCapture capture(8);
    auto owner = std::make_unique<Owner>(deaf);
    ASSERT_TRUE(deaf->started.wait());
    // The gate opens once the owner's end has waited past the stop's bound and said so.
    std::thread opener([&capture, deaf] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!capture.contains("has not returned") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        deaf->mayReturn.open();
    });
    owner.reset();
    // The owner's end returned only once its producer had.
    EXPECT_TRUE(deaf->returned);
    opener.join();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!deaf->returned && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
}

// An abort on another thread takes the operation out before the stop sees it, and waits for its
// producer outside the executor: the stop (and the executor's end after it) still waits for that
// producer, so that the owner never goes while a producer of its executor runs.
TEST_F(OperationExecutorTest, TheStopWaitsForAProducerThatAnAbortOnAnotherThreadWaitsFor)
{
    const auto slow = std::make_shared<HeldProducer>();
    OperationExecutor executor("Abort beside the stop", 1);
    const Poco::UUID id = executor.runProducer<bool>(
        "returns once let",
        [slow](const AbortSignal&) {
            slow->started.open();
            slow->mayReturn.wait();
            slow->returned = true;
            return true;
        },
        [](bool&&) {}, [](const std::exception&) {});
    ASSERT_TRUE(slow->started.wait());
    std::thread aborter([&executor, id] { executor.abort(id, AbortReason::UserRequestedSuspend); });
    // The abort has taken it out and waits for its producer.
    ASSERT_TRUE(pollExecutorUntil(executor, [&executor, id] { return !executor.hasOperation(id); }));
    std::atomic<bool> stopped{false};
    std::atomic<bool> producerReturnedFirst{false};
    std::thread stopper([&executor, &stopped, &producerReturnedFirst, slow] {
        executor.shutdown();
        producerReturnedFirst = slow->returned.load();
        stopped = true;
    });
    // The producer is let return once the stop is under way (it refuses new operations).
    const auto refused = [&executor] {
        return executor
            .runProducer<bool>(
                "refused", [](const AbortSignal&) { return true; }, [](bool&&) {}, [](const std::exception&) {})
            .isNull();
    };
    while (!refused()) {
        std::this_thread::sleep_for(1ms);
    }
    slow->mayReturn.open();
    stopper.join();
    aborter.join();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(producerReturnedFirst);
}

// A producer that calls into its executor while the stop waits for it is answered at once: the
// stop holds no lock while it waits, and what the producer would start is refused.
TEST_F(OperationExecutorTest, AProducerThatCallsItsExecutorDuringTheStopIsAnsweredAndRefused)
{
    std::atomic<bool> returned{false};
    std::atomic<bool> followUpRefused{false};
    std::atomic<bool> sawItself{true};
    int called = 0;
    ExecutorTestGate started;
    OperationExecutor executor("Stopping calls", 2);
    const auto selfId = std::make_shared<Poco::UUID>();
    *selfId = executor.runProducer<bool>(
        "asks its executor once aborted",
        [&, selfId](const AbortSignal& signal) {
            started.open();
            runUntilAborted(signal);
            sawItself = executor.hasOperation(*selfId);
            followUpRefused = executor
                                  .runProducer<bool>(
                                      "follow-up", [](const AbortSignal&) { return true; }, [](bool&&) {},
                                      [](const std::exception&) {})
                                  .isNull();
            returned = true;
            return true;
        },
        [&called](bool&&) { ++called; }, [&called](const std::exception&) { ++called; });
    ASSERT_TRUE(started.wait());
    LogCapture capture(8);
    executor.shutdown();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(followUpRefused);
    EXPECT_FALSE(sawItself);
    EXPECT_FALSE(capture.contains("has not returned within"));
    EXPECT_TRUE(executor.empty());
    executor.runConsumers(0ms);
    EXPECT_EQ(called, 0);
}

TEST_F(OperationExecutorTest, PollWhileAnotherThreadHoldsTheExecutorReturnsAtOnce)
{
    ExecutorTestGate insideConsumer;
    ExecutorTestGate leaveConsumer;
    ExecutorTestGate secondMayReturn;
    std::atomic<int> secondConsumed{0};
    OperationExecutor executor("Busy", 2);
    executor.runProducer<int>(
        "holder", [](const AbortSignal&) { return 1; },
        [&](int&&) {
            insideConsumer.open();
            leaveConsumer.wait();
        },
        recordErrors());
    const Poco::UUID second = executor.runProducer<int>(
        "second",
        [&secondMayReturn](const AbortSignal&) {
            secondMayReturn.wait();
            return 2;
        },
        [&secondConsumed](int&&) { ++secondConsumed; }, recordErrors());

    std::thread poller([&] { pollExecutorUntil(executor, [&] { return executor.empty(); }); });
    ASSERT_TRUE(insideConsumer.wait());
    secondMayReturn.open();
    // The other thread is inside the holder's consumer with the mutex held.
    executor.runConsumers(5s);
    EXPECT_EQ(secondConsumed, 0);
    leaveConsumer.open();
    poller.join();
    EXPECT_EQ(secondConsumed, 1);
    EXPECT_FALSE(executor.hasOperation(second));
}

TEST_F(OperationExecutorTest, ConsumerMayAbortOthersItselfAndStartFollowUps)
{
    Poco::UUID running;
    Poco::UUID self;
    Poco::UUID followUp;
    int runningConsumed = 0;
    bool abortedRunning = false;
    bool abortedSelf = false;
    OperationExecutor executor("Reentrant", 3);
    running = executor.runProducer<bool>(
        "running", runUntilAborted, [&runningConsumed](bool&&) { ++runningConsumed; }, recordErrors());
    self = executor.runProducer<int>(
        "self", [](const AbortSignal&) { return 1; },
        [&](int&&) {
            abortedRunning = executor.abort(running, AbortReason::UserRequestedDelete);
            followUp = executor.runProducer<int>(
                "follow-up", [](const AbortSignal&) { return 2; }, [this](int&&) { journal.record("follow-up"); },
                recordErrors());
            abortedSelf = executor.abort(self, AbortReason::UserRequestedDelete);
            journal.record("self");
        },
        recordErrors());

    ASSERT_TRUE(pollExecutorUntil(executor, [&] { return executor.empty(); }));
    EXPECT_TRUE(abortedRunning);
    EXPECT_TRUE(abortedSelf);
    EXPECT_EQ(runningConsumed, 0);
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"self", "follow-up"}));
}

// Where places are freed on return, a producer that returns lets the next one run before any poll:
// the limit bounds the producers that run, and consumers still run only in polls.
TEST_F(OperationExecutorTest, FreedPlacesLetTheNextProducerRunBeforeAnyPoll)
{
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::atomic<int> returned{0};
    ExecutorTestGate allReturned;
    ExecutorTestGate firstMayReturn;
    std::atomic<int> consumed{0};
    // What the producers captured is let go once they returned, not kept for the poll.
    const auto captured = std::make_shared<int>(0);
    std::vector<Poco::UUID> ids;
    // A producer that returned has not yet made its result ready for the poll: the notice of each
    // result comes after it is.
    std::mutex publishedMutex;
    std::condition_variable publishedChanged;
    int published = 0;
    OperationExecutor executor("Freed", 1, OperationExecutor::Slots::FreedWhenProducerReturns);
    executor.setOnProducerFinished([&] {
        {
            const std::lock_guard<std::mutex> lock(publishedMutex);
            ++published;
        }
        publishedChanged.notify_all();
    });
    for (int index = 0; index < 3; ++index) {
        ids.push_back(executor.runProducer<int>(
            "op " + std::to_string(index),
            [&, index, captured](const AbortSignal&) {
                const int now = ++running;
                int most = mostRunning;
                while (now > most && !mostRunning.compare_exchange_weak(most, now)) {
                }
                if (index == 0) {
                    firstMayReturn.wait();
                }
                --running;
                if (++returned == 3) {
                    allReturned.open();
                }
                return *captured + index;
            },
            [&consumed](int&&) { ++consumed; }, recordErrors()));
    }
    EXPECT_EQ(executor.executingCount(), 3u);
    EXPECT_EQ(executor.pendingCount(), 0u);
    firstMayReturn.open();
    ASSERT_TRUE(allReturned.wait());
    EXPECT_EQ(mostRunning, 1);
    EXPECT_EQ(consumed, 0);
    for (const Poco::UUID& id : ids) {
        EXPECT_TRUE(executor.isExecuting(id));
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (captured.use_count() != 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(captured.use_count(), 1);
    {
        std::unique_lock<std::mutex> lock(publishedMutex);
        ASSERT_TRUE(publishedChanged.wait_for(lock, 20s, [&] { return published == 3; }));
    }
    EXPECT_EQ(consumed, 0);
    // A poll without a wait takes the ready ones as their threads told them.
    executor.runConsumers(0ms);
    EXPECT_EQ(consumed, 3);
    EXPECT_TRUE(executor.empty());

    // And so does every later poll: many operations, consumed by polls that never wait.
    std::atomic<int> later{0};
    for (int index = 0; index < 200; ++index) {
        executor.runProducer<int>(
            "later", [index](const AbortSignal&) { return index; }, [&later](int&&) { ++later; }, recordErrors());
    }
    const auto laterDeadline = std::chrono::steady_clock::now() + 20s;
    while (!executor.empty() && std::chrono::steady_clock::now() < laterDeadline) {
        executor.runConsumers(0ms);
    }
    EXPECT_EQ(later, 200);
    EXPECT_TRUE(executor.empty());
    EXPECT_TRUE(journal.events().empty());
}

// Shutting down while producers wait for a thread: they never run, and nothing is consumed.
TEST_F(OperationExecutorTest, ShutdownWithFreedPlacesRunsNoWaitingProducer)
{
    std::atomic<int> waitingRan{0};
    int called = 0;
    ExecutorTestGate runningStarted;
    OperationExecutor executor("Freed closing", 1, OperationExecutor::Slots::FreedWhenProducerReturns);
    executor.runProducer<bool>(
        "running",
        [&runningStarted](const AbortSignal& signal) {
            runningStarted.open();
            return runUntilAborted(signal);
        },
        [&called](bool&&) { ++called; }, [&called](const std::exception&) { ++called; });
    for (int index = 0; index < 3; ++index) {
        executor.runProducer<bool>(
            "waiting",
            [&waitingRan](const AbortSignal&) {
                ++waitingRan;
                return true;
            },
            [&called](bool&&) { ++called; }, [&called](const std::exception&) { ++called; });
    }
    ASSERT_TRUE(runningStarted.wait());
    executor.shutdown();
    EXPECT_TRUE(executor.empty());
    executor.runConsumers(0ms);
    EXPECT_EQ(waitingRan, 0);
    EXPECT_EQ(called, 0);
}

// Ids are random version-4 UUIDs of the RFC 4122 variant, distinct within and across executors and
// in no particular order.
TEST_F(OperationExecutorTest, OperationIdsAreDistinctRandomUuids)
{
    OperationExecutor first("First ids", 10);
    OperationExecutor second("Second ids", 10);
    std::vector<Poco::UUID> inOrder;
    std::set<Poco::UUID> distinct;
    for (int index = 0; index < 500; ++index) {
        for (OperationExecutor* executor : {&first, &second}) {
            const Poco::UUID id = executor->runProducer<int>(
                "id", [](const AbortSignal&) { return 0; }, [](int&&) {}, recordErrors());
            EXPECT_EQ(id.version(), Poco::UUID::UUID_RANDOM);
            EXPECT_EQ(id.variant(), 2);
            EXPECT_FALSE(id.isNull());
            if (executor == &first) {
                inOrder.push_back(id);
            }
            distinct.insert(id);
        }
        first.runConsumers(20s);
        second.runConsumers(20s);
    }
    EXPECT_EQ(distinct.size(), 1000u);
    EXPECT_FALSE(std::is_sorted(inOrder.begin(), inOrder.end()));
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(second.empty());
}

TEST_F(OperationExecutorTest, TextForms)
{
    OperationExecutor empty("Empty", 1);
    EXPECT_EQ(empty.text(), "Executor 'Empty':\nExecuting Operations:\n\t\nPending Operations:\n\t");
    EXPECT_EQ(test_support::streamed(empty), empty.text());
    EXPECT_EQ(fmt::format("{}", empty), empty.text());

    ExecutorTestGate gate;
    OperationExecutor executor("Listed", 1);
    const Poco::UUID first = executor.runProducer<int>(
        "first",
        [&gate](const AbortSignal&) {
            gate.wait();
            return 1;
        },
        [](int&&) {}, recordErrors());
    const Poco::UUID second = executor.runProducer<int>(
        "second", [](const AbortSignal&) { return 2; }, [](int&&) {}, recordErrors());
    const Poco::UUID third = executor.runProducer<int>(
        "third", [](const AbortSignal&) { return 3; }, [](int&&) {}, recordErrors());
    EXPECT_EQ(executor.text(), "Executor 'Listed':\nExecuting Operations:\n\tfirst (" + first.toString() +
                                   ") -- Is Not Finished -- Is Not Aborted\nPending Operations:\n\tsecond (" +
                                   second.toString() + ") -- Is Not Finished -- Is Not Aborted\n\tthird (" +
                                   third.toString() + ") -- Is Not Finished -- Is Not Aborted");
    std::ostringstream stream;
    stream << first;
    EXPECT_EQ(stream.str(), first.toString());
    gate.open();
    executor.shutdown();
}

TEST(OperationExecutorTextTest, OperationTextShowsFinishedAndAborted)
{
    OperationExecutor::Operation<int> operation(
        Poco::UUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), "op", [](const AbortSignal&) { return 1; }, [](int&&) {},
        [](const std::exception&) {});
    EXPECT_EQ(toText(operation), "op (6ba7b810-9dad-11d1-80b4-00c04fd430c8) -- Is Not Finished -- Is Not Aborted");
    operation.start();
    operation.runConsumer(20s);
    operation.abort(AbortReason::ClientShutdown);
    EXPECT_EQ(test_support::streamed(operation),
              "op (6ba7b810-9dad-11d1-80b4-00c04fd430c8) -- Is Finished -- Is Aborted");
    EXPECT_EQ(fmt::format("{}", static_cast<const OperationExecutor::BasicOperation&>(operation)), toText(operation));
}

}  // namespace
}  // namespace tolvan::scheduling
