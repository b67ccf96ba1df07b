/*
 * Puts three kinds of queue through the same load and prints their enqueue latencies and drain
 * rates side by side. runNotificationLoad() owns the threads, the ticks and the clock readings;
 * each queue supplies an enqueue step, run on the producer threads, and a drain step, run on the
 * calling thread, that returns how many items it delivered. The loads run one after the other, the
 * client's queue twice, the second time with a listener that sleeps, to show whether a slow
 * receiver holds up the producers.
 */
#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/GameViewManagementListener.h"

#include <Poco/AutoPtr.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The notification road under the load of a busy download: four worker threads enqueue while the
// main thread drains every 100 ms. Beside it, under the same load and in the same run, a plain
// mutex-guarded deque of functions and a bare Poco notification queue.
namespace {

using NotificationBenchClock = std::chrono::steady_clock;

constexpr int notificationBenchProducers = 4;
constexpr int notificationBenchEnqueuesPerProducer = 250'000;
constexpr auto notificationBenchDispatchInterval = std::chrono::milliseconds(100);

struct NotificationBenchFigures {
    double enqueueP50Ns = 0;
    double enqueueP99Ns = 0;
    double drainPerSecond = 0;
};

class NotificationBenchListener : public TolvanClient::GameViewManagementListener {
public:
    // Neither this counter nor slowDone has a lock: the drain step reads the one and clears the
    // other on its own thread, so dispatch() has to run the listener calls on the thread that
    // calls it.
    std::uint64_t delivered = 0;
    // When set, the first call of every dispatch takes this long.
    std::chrono::milliseconds slowCall{0};
    bool slowDone = false;

    void onCloudSyncProgressUpdate(const tolvan::fundamentals::ProductId&, unsigned int) override
    {
        // One sleep per dispatch is enough: sleeping 50 ms in each of the 1,000,000 calls would
        // take almost 14 hours.
        if (slowCall.count() > 0 && !slowDone) {
            slowDone = true;
            std::this_thread::sleep_for(slowCall);
        }
        ++delivered;
    }
    void onCloudSyncFinished(const tolvan::fundamentals::ProductId&) override {}
    void onClientPageInitializationReady() override {}
};

// Runs the load: `enqueue(producer, sequence)` on the producers, `drain()` (returns the number of
// items delivered) on this thread every interval until all are delivered.
template <typename Enqueue, typename Drain>
NotificationBenchFigures runNotificationLoad(Enqueue enqueue, Drain drain)
{
    // One slot per producer, all created before the first thread starts: the outer vector never
    // moves and each thread writes to its own slot, so no lock disturbs the timing.
    std::vector<std::vector<std::int64_t>> latencies(notificationBenchProducers);
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int producer = 0; producer < notificationBenchProducers; ++producer) {
        producers.emplace_back([&, producer] {
            auto& own = latencies[static_cast<std::size_t>(producer)];
            own.reserve(notificationBenchEnqueuesPerProducer);
            for (int sequence = 0; sequence < notificationBenchEnqueuesPerProducer; ++sequence) {
                const auto start = NotificationBenchClock::now();
                enqueue(producer, sequence);
                own.push_back(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(NotificationBenchClock::now() - start)
                        .count());
            }
            ++finished;
        });
    }
    const std::uint64_t total = std::uint64_t{notificationBenchProducers} * notificationBenchEnqueuesPerProducer;
    std::uint64_t delivered = 0;
    NotificationBenchClock::duration draining{};
    auto nextTick = NotificationBenchClock::now() + notificationBenchDispatchInterval;
    // Ends only once the drains have reported every item, so a drain step that undercounts would
    // keep this loop running forever.
    while (delivered < total) {
        // Ticks follow a fixed schedule, not the end of the last drain. If a drain starts at 100
        // ms and takes 250 ms, the ticks for 200 and 300 ms have already passed, and the next two
        // drains start without a pause.
        std::this_thread::sleep_until(nextTick);
        nextTick += notificationBenchDispatchInterval;
        const auto start = NotificationBenchClock::now();
        delivered += drain();
        draining += NotificationBenchClock::now() - start;
    }
    // The last item can be delivered before its producer has stored the latency, so the vectors
    // are read only after the joins.
    for (std::thread& producer : producers) {
        producer.join();
    }
    std::vector<std::int64_t> all;
    all.reserve(total);
    for (const auto& own : latencies) {
        all.insert(all.end(), own.begin(), own.end());
    }
    auto at = [&all](double fraction) {
        // For 1,000,000 latencies p50 takes index 499999 and p99 index 989999. nth_element() puts
        // just that value in its sorted place; it reorders but loses nothing, so the second call
        // works on the same set.
        const auto index = static_cast<std::size_t>(fraction * static_cast<double>(all.size() - 1));
        std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(index), all.end());
        return static_cast<double>(all[index]);
    };
    NotificationBenchFigures figures;
    figures.enqueueP50Ns = at(0.50);
    figures.enqueueP99Ns = at(0.99);
    figures.drainPerSecond = static_cast<double>(delivered) / std::chrono::duration<double>(draining).count();
    return figures;
}

NotificationBenchFigures coreQueueFigures(std::chrono::milliseconds slowCall)
{
    TolvanClient::CoreNotificationQueue queue;
    NotificationBenchListener listener;
    listener.slowCall = slowCall;
    queue.addListener(listener);
    return runNotificationLoad(
        [&queue](int producer, int sequence) {
            // Building the notification counts in the enqueue latency, as does building the
            // function or the Poco item in the other two loads.
            queue.enqueue(TolvanClient::makeCoreNotification<TolvanClient::GameViewManagementListener>(
                [producer, sequence](TolvanClient::GameViewManagementListener* target) {
                    target->onCloudSyncProgressUpdate(tolvan::fundamentals::ProductId(),
                                                      static_cast<unsigned int>(producer + sequence));
                }));
        },
        [&queue, &listener] {
            // listener.delivered runs on over all dispatches, so the difference is this drain's
            // share.
            const std::uint64_t before = listener.delivered;
            listener.slowDone = false;
            queue.dispatch();
            return listener.delivered - before;
        });
}

NotificationBenchFigures mutexDequeFigures()
{
    std::mutex mutex;
    std::deque<std::function<void()>> pending;
    std::uint64_t delivered = 0;
    return runNotificationLoad(
        [&](int producer, int sequence) {
            const std::lock_guard lock(mutex);
            pending.emplace_back([&delivered, producer, sequence] {
                benchmark::DoNotOptimize(producer + sequence);
                ++delivered;
            });
        },
        [&] {
            std::deque<std::function<void()>> taken;
            {
                const std::lock_guard lock(mutex);
                // The swap holds the lock for a moment only; the calls then run without it while
                // producers go on enqueuing. The delivered counter needs no lock, because only the
                // draining thread touches it.
                taken.swap(pending);
            }
            const std::uint64_t before = delivered;
            for (auto& call : taken) {
                call();
            }
            return delivered - before;
        });
}

class NotificationBenchPocoItem : public Poco::Notification {
public:
    explicit NotificationBenchPocoItem(int value) : value(value) {}
    int value;
};

NotificationBenchFigures rawPocoFigures()
{
    Poco::NotificationQueue queue;
    std::uint64_t delivered = 0;
    return runNotificationLoad(
        [&queue](int producer, int sequence) {
            queue.enqueueNotification(new NotificationBenchPocoItem(producer + sequence));
        },
        [&queue, &delivered] {
            const std::uint64_t before = delivered;
            // Unlike the swap above, this loop also takes items that arrive while it runs.
            // dequeueNotification() returns null once the queue is empty and otherwise hands its
            // reference to the caller, which the AutoPtr releases.
            while (Poco::Notification* taken = queue.dequeueNotification()) {
                const Poco::AutoPtr<Poco::Notification> owned(taken);
                benchmark::DoNotOptimize(static_cast<NotificationBenchPocoItem*>(taken)->value);
                ++delivered;
            }
            return delivered - before;
        });
}

void coreNotificationQueueUnderLoad(benchmark::State& state)
{
    NotificationBenchFigures core;
    NotificationBenchFigures slow;
    NotificationBenchFigures deque;
    NotificationBenchFigures poco;
    for (auto _ : state) {
        core = coreQueueFigures(std::chrono::milliseconds(0));
        slow = coreQueueFigures(std::chrono::milliseconds(50));
        deque = mutexDequeFigures();
        poco = rawPocoFigures();
    }
    std::printf("\n%-34s %14s %14s %16s\n", "4 x 250000 enqueues, 100 ms drains", "enqueue p50 ns", "enqueue p99 ns",
                "drained per s");
    auto row = [](const char* name, const NotificationBenchFigures& figures) {
        std::printf("%-34s %14.0f %14.0f %16.0f\n", name, figures.enqueueP50Ns, figures.enqueueP99Ns,
                    figures.drainPerSecond);
    };
    row("CoreNotificationQueue", core);
    row("CoreNotificationQueue, 50 ms call", slow);
    row("std::mutex + std::deque<function>", deque);
    row("Poco::NotificationQueue", poco);
    std::printf("ratio core / mutex deque: enqueue p50 %.2f, p99 %.2f, drain rate %.2f (goal: enqueue within 2x)\n",
                core.enqueueP50Ns / deque.enqueueP50Ns, core.enqueueP99Ns / deque.enqueueP99Ns,
                core.drainPerSecond / deque.drainPerSecond);
    std::printf("ratio core / raw Poco queue: enqueue p50 %.2f, p99 %.2f, drain rate %.2f\n",
                core.enqueueP50Ns / poco.enqueueP50Ns, core.enqueueP99Ns / poco.enqueueP99Ns,
                core.drainPerSecond / poco.drainPerSecond);
    std::printf("ratio with a 50 ms listener call / without: enqueue p99 %.2f (goal: unchanged)\n",
                slow.enqueueP99Ns / core.enqueueP99Ns);
    state.counters["core_p99_ns"] = core.enqueueP99Ns;
    state.counters["p99_vs_deque"] = core.enqueueP99Ns / deque.enqueueP99Ns;
    state.counters["p99_slow_vs_plain"] = slow.enqueueP99Ns / core.enqueueP99Ns;
}
// Real time, because the work is spread over other threads and sleeps, which this thread's CPU
// time would not show.
BENCHMARK(coreNotificationQueueUnderLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
