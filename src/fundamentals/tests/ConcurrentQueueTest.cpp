#include "fundamentals/ConcurrentQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::fundamentals {
namespace {

using namespace std::chrono_literals;

// Two consumers that each wait up to `timeout` for an element into their result, returned once
// both have started.
std::array<std::thread, 2> startTwoWaitingConsumers(ConcurrentQueue<int>& queue, Optional<int> (&results)[2],
                                                    std::chrono::milliseconds timeout)
{
    std::atomic<int> started{0};
    std::array<std::thread, 2> consumers;
    for (int i = 0; i < 2; ++i) {
        consumers[i] = std::thread([&queue, &results, &started, i, timeout] {
            ++started;
            results[i] = queue.tryPop(timeout);
        });
    }
    while (started < 2) {
        std::this_thread::yield();
    }
    return consumers;
}

// Waits until the queue has `count` consumers waiting on it.
void waitForWaitingConsumers(ConcurrentQueue<int>& queue, std::size_t count)
{
    while (queue.waitingConsumers() != count) {
        std::this_thread::yield();
    }
}

TEST(ConcurrentQueueTest, PlainPopOfAnEmptyQueueIsEmpty)
{
    ConcurrentQueue<std::string> queue;
    EXPECT_FALSE(queue.tryPop().hasValue());
}

TEST(ConcurrentQueueTest, ElementsComeOutInOrder)
{
    ConcurrentQueue<std::string> queue;
    queue.emplace(std::string("A"));
    queue.emplace(std::string("B"));
    queue.emplace("C");
    EXPECT_EQ(*queue.tryPop(), "A");
    EXPECT_EQ(*queue.tryPop(0ms), "B");
    EXPECT_EQ(*queue.tryPop(), "C");
    EXPECT_FALSE(queue.tryPop().hasValue());
}

TEST(ConcurrentQueueTest, TimedPopWithoutTimeLeftChecksOnce)
{
    ConcurrentQueue<int> queue;
    // Another thread watches for the pops to list themselves as waiting: a pop without time left
    // checks the queue and returns, it never begins a wait.
    std::atomic<bool> popping{true};
    std::atomic<bool> sawWaiter{false};
    std::thread watcher([&] {
        while (popping) {
            if (queue.waitingConsumers() != 0) {
                sawWaiter = true;
            }
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 200; ++round) {
        EXPECT_FALSE(queue.tryPop(0ms).hasValue());
        EXPECT_FALSE(queue.tryPop(-5ms).hasValue());
    }
    popping = false;
    watcher.join();
    EXPECT_FALSE(sawWaiter);
    queue.emplace(7);
    EXPECT_EQ(*queue.tryPop(0ms), 7);
}

TEST(ConcurrentQueueTest, TimedPopTimesOutOnAnEmptyQueue)
{
    ConcurrentQueue<int> queue;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.tryPop(30ms).hasValue());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(ConcurrentQueueTest, TimedPopReturnsAnElementPushedFromAnotherThread)
{
    ConcurrentQueue<std::unique_ptr<std::string>> queue;
    std::atomic<bool> consumerStarted{false};
    Optional<std::unique_ptr<std::string>> received;
    std::chrono::steady_clock::duration waited{};
    std::thread consumer([&] {
        consumerStarted = true;
        const auto start = std::chrono::steady_clock::now();
        received = queue.tryPop(60s);
        waited = std::chrono::steady_clock::now() - start;
    });
    while (!consumerStarted) {
        std::this_thread::yield();
    }
    queue.emplace(std::make_unique<std::string>("work"));
    consumer.join();
    ASSERT_TRUE(received.hasValue());
    EXPECT_EQ(**received, "work");
    EXPECT_LT(waited, 30s);  // woken by the element, not by the time-out
}

TEST(ConcurrentQueueTest, OneElementReachesExactlyOneOfTwoWaitingConsumers)
{
    ConcurrentQueue<int> queue;
    Optional<int> results[2];
    auto consumers = startTwoWaitingConsumers(queue, results, 1h);
    waitForWaitingConsumers(queue, 2);
    queue.emplace(5);
    // Once the element is taken, the other consumer is let go without waiting out its hour.
    while (queue.size() != 0) {
        std::this_thread::yield();
    }
    queue.interruptWaits();
    for (auto& consumer : consumers) {
        consumer.join();
    }
    EXPECT_NE(results[0].hasValue(), results[1].hasValue());
    EXPECT_EQ(results[0].hasValue() ? *results[0] : *results[1], 5);
}

// Work that comes one piece at a time stays with the consumer that just finished the previous one
// (an HTTP worker with its connections still open), instead of going round every consumer.
TEST(ConcurrentQueueTest, AnElementWakesTheConsumerThatBeganWaitingLast)
{
    ConcurrentQueue<int> queue;
    Optional<int> first;
    Optional<int> last;
    std::thread earlier([&] { first = queue.tryPop(1h); });
    waitForWaitingConsumers(queue, 1);
    std::thread later([&] { last = queue.tryPop(1h); });
    waitForWaitingConsumers(queue, 2);

    queue.emplace(1);
    later.join();
    EXPECT_EQ(last.valueOr(0), 1);
    EXPECT_EQ(queue.waitingConsumers(), 1u);  // the earlier consumer still waits, its wait untouched
    queue.emplace(2);
    earlier.join();
    EXPECT_EQ(first.valueOr(0), 2);
    EXPECT_EQ(queue.waitingConsumers(), 0u);
}

// A consumer whose wait ends on its time-out leaves the list of waiters: the next element goes to
// one that is still waiting.
TEST(ConcurrentQueueTest, AConsumerThatTimedOutIsNoLongerWoken)
{
    ConcurrentQueue<int> queue;
    Optional<int> patient;
    std::thread waiting([&] { patient = queue.tryPop(1h); });
    waitForWaitingConsumers(queue, 1);
    EXPECT_FALSE(queue.tryPop(10ms).hasValue());
    EXPECT_EQ(queue.waitingConsumers(), 1u);
    queue.emplace(7);
    waiting.join();
    EXPECT_EQ(patient.valueOr(0), 7);
}

// A consumer that keeps its place and pops in a loop: a wait that ends on its time-out does not
// move it ahead of a consumer that took an element since.
TEST(ConcurrentQueueTest, AConsumerKeepsItsPlaceAcrossTimedOutPops)
{
    ConcurrentQueue<int> queue;
    ConcurrentQueue<int>::Consumer recent;
    ConcurrentQueue<int>::Consumer idle;
    queue.emplace(1);
    EXPECT_EQ(queue.tryPop(0ms, idle).valueOr(0), 1);
    queue.emplace(2);
    EXPECT_EQ(queue.tryPop(0ms, recent).valueOr(0), 2);

    Optional<int> forRecent;
    std::thread recentThread([&] { forRecent = queue.tryPop(1h, recent); });
    waitForWaitingConsumers(queue, 1);
    // The idle consumer times out once and waits again: it begins waiting last, but took its
    // element before the other did.
    EXPECT_FALSE(queue.tryPop(1ms, idle).hasValue());
    Optional<int> forIdle;
    std::thread idleThread([&] { forIdle = queue.tryPop(1h, idle); });
    waitForWaitingConsumers(queue, 2);

    queue.emplace(3);
    recentThread.join();
    EXPECT_EQ(forRecent.valueOr(0), 3);
    queue.emplace(4);
    idleThread.join();
    EXPECT_EQ(forIdle.valueOr(0), 4);
}

TEST(ConcurrentQueueTest, InterruptedWaitsReturnAtOnceUntilResumed)
{
    ConcurrentQueue<int> queue;
    Optional<int> results[2];
    auto consumers = startTwoWaitingConsumers(queue, results, 1h);
    // Both consumers return, whether they were already waiting or not, long before the hour.
    queue.interruptWaits();
    for (auto& consumer : consumers) {
        consumer.join();
    }
    EXPECT_FALSE(results[0].hasValue());
    EXPECT_FALSE(results[1].hasValue());
    EXPECT_FALSE(queue.tryPop(1h).hasValue());
    // An element that is there still comes out of an interrupted queue.
    queue.emplace(3);
    EXPECT_EQ(*queue.tryPop(1h), 3);

    queue.resumeWaits();
    std::thread producer([&queue] { queue.emplace(4); });
    EXPECT_EQ(*queue.tryPop(1h), 4);
    producer.join();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.tryPop(30ms).hasValue());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(ConcurrentQueueTest, AWakeUpCallEndsTheWaitsOfThatRoundOnly)
{
    ConcurrentQueue<int> queue;
    Optional<int> results[2];
    auto consumers = startTwoWaitingConsumers(queue, results, 1h);
    waitForWaitingConsumers(queue, 2);
    // Both return empty-handed long before the hour.
    queue.wakeUpConsumers();
    for (auto& consumer : consumers) {
        consumer.join();
    }
    EXPECT_FALSE(results[0].hasValue());
    EXPECT_FALSE(results[1].hasValue());

    // A call while nobody waits is kept for the next timed pop alone, which returns at once; the
    // pop after it waits again, here for an element.
    queue.wakeUpConsumers();
    EXPECT_FALSE(queue.tryPop(1h).hasValue());
    Optional<int> late;
    std::thread consumer([&queue, &late] { late = queue.tryPop(1h); });
    waitForWaitingConsumers(queue, 1);
    queue.emplace(5);
    consumer.join();
    EXPECT_EQ(late.valueOr(0), 5);

    // A call with an element queued hands the element out and is used up by that pop.
    queue.emplace(6);
    queue.wakeUpConsumers();
    EXPECT_EQ(queue.tryPop(1h).valueOr(0), 6);
    std::thread next([&queue, &late] { late = queue.tryPop(1h); });
    waitForWaitingConsumers(queue, 1);
    queue.emplace(7);
    next.join();
    EXPECT_EQ(late.valueOr(0), 7);
}

TEST(ConcurrentQueueTest, ManyProducersLoseNothing)
{
    ConcurrentQueue<int> queue;
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < 250; ++i) {
                queue.emplace(p * 1000 + i);
            }
        });
    }
    int received = 0;
    std::vector<int> lastOfProducer(4, -1);
    while (received < 1000) {
        auto element = queue.tryPop(10s);
        ASSERT_TRUE(element.hasValue());
        const int producer = *element / 1000;
        EXPECT_GT(*element % 1000, lastOfProducer[producer]);  // each producer's order holds
        lastOfProducer[producer] = *element % 1000;
        ++received;
    }
    for (auto& producer : producers) {
        producer.join();
    }
    EXPECT_FALSE(queue.tryPop().hasValue());
}

TEST(ConcurrentQueueTest, DestroyingTheQueueDestroysRemainingElements)
{
    auto tracked = std::make_shared<int>(1);
    {
        ConcurrentQueue<std::shared_ptr<int>> queue;
        queue.emplace(tracked);
        queue.emplace(tracked);
        EXPECT_EQ(tracked.use_count(), 3);
    }
    EXPECT_EQ(tracked.use_count(), 1);
}

// A pop of its own thread by a consumer of its own, whose result the case waits for within a
// bound that only a hang reaches: a pop that does not return fails the case, and its queue's
// waits are then interrupted, so that the case ends instead of waiting out the pop. A consumer
// that has served takes an element first, on the case's thread before any pop starts (a watcher
// would take it), as a worker comes back from its last request: only such a consumer watches.
class PopOnItsThread {
public:
    explicit PopOnItsThread(ConcurrentQueue<int>& queue) : m_queue(queue)
    {
        queue.emplace(0);
        EXPECT_EQ(queue.tryPop(0ms, m_consumer), Optional<int>(0));
    }
    ~PopOnItsThread()
    {
        if (m_result.valid()) {
            (void)result();
        }
    }
    PopOnItsThread(const PopOnItsThread&) = delete;
    PopOnItsThread& operator=(const PopOnItsThread&) = delete;

    void start(std::chrono::milliseconds timeout)
    {
        m_result = std::async(std::launch::async, [this, timeout] { return m_queue.tryPop(timeout, m_consumer); });
    }
    Optional<int> result()
    {
        if (m_result.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "the pop did not return";
            m_queue.interruptWaits();
        }
        return m_result.get();
    }

private:
    ConcurrentQueue<int>& m_queue;
    ConcurrentQueue<int>::Consumer m_consumer;
    std::future<Optional<int>> m_result;
};

// Waits for the state within a bound that only a fault reaches; false, with a failure, then.
bool waitFor(const std::function<bool()>& state, const char* what)
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!state()) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "never reached: " << what;
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(ConcurrentQueueTest, AWatchingConsumerTakesTheNextElementWithoutAWakeAndOneWatchesAtATime)
{
    ConcurrentQueue<int> queue;
    queue.watchBeforeWaiting(30s);
    PopOnItsThread watcher(queue);
    PopOnItsThread sleeper(queue);
    watcher.start(30s);
    ASSERT_TRUE(waitFor([&] { return queue.consumerWatching(); }, "a consumer watching"));
    // It served too, but one consumer watches at a time (the number asked for): it waits.
    sleeper.start(30s);
    ASSERT_TRUE(waitFor([&] { return queue.waitingConsumers() == 1; }, "a consumer waiting"));
    queue.emplace(1);
    EXPECT_EQ(queue.consumersWokenForElements(), 0U);
    queue.emplace(2);
    // Each element reached a consumer: the watcher took the first (the sleeper only by a spurious
    // wake-up), and the second woke the sleeper unless the watcher was back for it.
    const Optional<int> watched = watcher.result();
    const Optional<int> slept = sleeper.result();
    ASSERT_TRUE(watched.hasValue() && slept.hasValue());
    EXPECT_EQ(*watched + *slept, 3);
    EXPECT_FALSE(queue.tryPop().hasValue());
}

TEST(ConcurrentQueueTest, AConsumerWhosePopRanOutIdleDoesNotWatch)
{
    ConcurrentQueue<int> queue;
    queue.watchBeforeWaiting(30s);
    // Its pop runs out idle: the next pop of the same consumer does not watch.
    ConcurrentQueue<int>::Consumer idle;
    queue.emplace(7);
    ASSERT_EQ(queue.tryPop(0ms, idle), Optional<int>(7));
    EXPECT_FALSE(queue.tryPop(0ms, idle).hasValue());
    std::future<Optional<int>> idlePop = std::async(std::launch::async, [&] { return queue.tryPop(30s, idle); });
    ASSERT_TRUE(waitFor([&] { return queue.waitingConsumers() == 1; }, "the idle consumer waiting"));
    EXPECT_FALSE(queue.consumerWatching());
    queue.emplace(8);
    ASSERT_EQ(idlePop.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(idlePop.get(), Optional<int>(8));
    EXPECT_EQ(queue.consumersWokenForElements(), 1U);
}

TEST(ConcurrentQueueTest, AWatchEndsWithWhatEndsAWaitAndWithinItsPop)
{
    struct Ending {
        const char* name;
        std::chrono::milliseconds popTimeout;
        std::function<void(ConcurrentQueue<int>&)> end;
    };
    const std::vector<Ending> endings{
        {"an interruption", 30s, [](ConcurrentQueue<int>& queue) { queue.interruptWaits(); }},
        {"a wake-up call", 30s, [](ConcurrentQueue<int>& queue) { queue.wakeUpConsumers(); }},
        // Not waited for: the watch may be over before the case looks. The pop still ends by its
        // own time-out, not the watch's.
        {"the pop's own time-out", 50ms, nullptr},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        ConcurrentQueue<int> queue;
        queue.watchBeforeWaiting(30s);
        PopOnItsThread pop(queue);
        pop.start(ending.popTimeout);
        if (ending.end) {
            ASSERT_TRUE(waitFor([&] { return queue.consumerWatching(); }, "a consumer watching"));
            ending.end(queue);
        }
        EXPECT_FALSE(pop.result().hasValue());
    }
}

TEST(ConcurrentQueueTest, AConsumerWaitsOnceItsWatchIsOverAndIsWokenAsBefore)
{
    ConcurrentQueue<int> queue;
    queue.watchBeforeWaiting(1ms);
    PopOnItsThread pop(queue);
    pop.start(30s);
    ASSERT_TRUE(waitFor([&] { return queue.waitingConsumers() == 1; }, "the consumer waiting after its watch"));
    EXPECT_FALSE(queue.consumerWatching());
    queue.emplace(5);
    EXPECT_EQ(pop.result(), Optional<int>(5));
    EXPECT_EQ(queue.consumersWokenForElements(), 1U);
}

// A burst of elements reaches every waiting consumer, none woken twice, and elements beyond the
// consumers stay queued: a queue that woke one consumer for the burst leaves the others waiting.
TEST(ConcurrentQueueTest, ABurstReachesEveryWaitingConsumerOnce)
{
    struct Row {
        const char* name;
        int consumers;
        int elements;
    };
    for (const Row& row : {Row{"as many elements as consumers", 8, 8}, Row{"more elements than consumers", 4, 9}}) {
        SCOPED_TRACE(row.name);
        ConcurrentQueue<int> queue;
        std::vector<std::unique_ptr<PopOnItsThread>> pops;
        // All made before any starts: each takes an element of its own as it is made.
        for (int consumer = 0; consumer < row.consumers; ++consumer) {
            pops.push_back(std::make_unique<PopOnItsThread>(queue));
        }
        for (auto& pop : pops) {
            pop->start(30s);
        }
        const auto waiting = static_cast<std::size_t>(row.consumers);
        ASSERT_TRUE(waitFor([&] { return queue.waitingConsumers() == waiting; }, "every consumer waiting"));
        for (int element = 0; element < row.elements; ++element) {
            queue.emplace(element);
        }
        std::vector<int> taken;
        for (auto& pop : pops) {
            const Optional<int> result = pop->result();
            ASSERT_TRUE(result.hasValue());
            taken.push_back(*result);
        }
        std::sort(taken.begin(), taken.end());
        std::vector<int> first(static_cast<std::size_t>(row.consumers));
        std::iota(first.begin(), first.end(), 0);
        EXPECT_EQ(taken, first);
        // A consumer back from a spurious wake-up takes an element unwoken.
        EXPECT_LE(queue.consumersWokenForElements(), waiting);
        EXPECT_EQ(queue.size(), static_cast<std::size_t>(row.elements - row.consumers));
    }
}

}  // namespace
}  // namespace tolvan::fundamentals
