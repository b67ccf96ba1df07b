/*
 * Runs three timed phases one after another on the benchmark thread: 5000 trivial operations
 * through one executor, 2000 polls of that executor while four producers are parked, and the same
 * 5000 operations through std::async. Each phase drains its own work before the next clock starts,
 * so no phase pays for another's leftovers. The times become rates and ratios in the state's
 * counters.
 */
#include "scheduling/OperationExecutor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

// The executor as its owners use it: many short operations polled with a zero wait from a
// periodic step, and the poll itself while every slot holds a producer that has not returned.
// Beside them, the same operations each on a thread started for it (std::async), polled with a
// wait until now.
namespace {

using tolvan::scheduling::OperationExecutor;
using namespace std::chrono_literals;

constexpr int executorBenchOperations = 5000;

void BM_OperationExecutorShortOperations(benchmark::State& state)
{
    for (auto _ : state) {
        OperationExecutor executor("bench", 4);
        std::atomic<int> consumed{0};
        const auto start = std::chrono::steady_clock::now();
        for (int index = 0; index < executorBenchOperations; ++index) {
            // The index is captured by value because the producer may run after the loop has moved
            // on. Only the consumer raises the count, so the drain loop below relies on every
            // producer returning normally.
            executor.runProducer(
                "short", [index](const tolvan::fundamentals::AbortSignal&) { return index; },
                [&consumed](int&&) { ++consumed; }, [](const std::exception&) {});
            executor.runConsumers(0ms);
        }
        while (consumed.load() < executorBenchOperations) {
            executor.runConsumers(0ms);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        // A poll that finds four producers still running.
        std::mutex mutex;
        // The blocked producers hold references to these locals, which are destroyed before the
        // executor. The executor must therefore be empty before this scope ends.
        std::condition_variable release;
        bool released = false;
        for (int index = 0; index < 4; ++index) {
            executor.runProducer(
                "blocked",
                [&](const tolvan::fundamentals::AbortSignal&) {
                    std::unique_lock lock(mutex);
                    // The predicate also covers a producer that starts late: it finds the flag
                    // already set and returns without sleeping.
                    release.wait(lock, [&released] { return released; });
                    return 0;
                },
                [](int&&) {}, [](const std::exception&) {});
        }
        constexpr int polls = 2000;
        const auto pollStart = std::chrono::steady_clock::now();
        for (int index = 0; index < polls; ++index) {
            executor.runConsumers(0ms);
        }
        const double pollSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pollStart).count();
        {
            const std::lock_guard guard(mutex);
            released = true;
        }
        release.notify_all();
        while (!executor.empty()) {
            executor.runConsumers(0ms);
        }
        // One thread started per operation, four at a time, polled the same way.
        std::deque<std::future<int>> running;
        int asyncConsumed = 0;
        const auto asyncStart = std::chrono::steady_clock::now();
        // Looks at the front future only, so a finished younger operation waits behind an older
        // one. The deque must not be empty; each caller makes sure of that.
        const auto pollOldest = [&running, &asyncConsumed] {
            if (running.front().wait_until(std::chrono::steady_clock::now()) == std::future_status::ready) {
                asyncConsumed += running.front().get() >= 0 ? 1 : 0;
                running.pop_front();
            }
        };
        for (int index = 0; index < executorBenchOperations; ++index) {
            while (running.size() >= 4) {
                pollOldest();
            }
            // The explicit launch policy matters: a deferred future never reports ready, and the
            // polling loops would spin forever.
            running.push_back(std::async(std::launch::async, [index] { return index; }));
            pollOldest();
        }
        while (!running.empty()) {
            pollOldest();
        }
        const double asyncSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asyncStart).count();
        if (asyncConsumed != executorBenchOperations) {
            state.SkipWithError("an operation was lost");
        }
        state.counters["operations_per_s"] = executorBenchOperations / seconds;
        state.counters["thread_per_operation_per_s"] = executorBenchOperations / asyncSeconds;
        // Both sides ran the same number of operations, so the time ratio is the speed ratio: 0.05
        // s against 0.01 s gives 5, in the executor's favour.
        state.counters["executor/thread_per_operation"] = asyncSeconds / seconds;
        state.counters["us_per_operation"] = seconds * 1e6 / executorBenchOperations;
        state.counters["us_per_poll_of_4_running"] = pollSeconds * 1e6 / polls;
    }
}

}  // namespace

BENCHMARK(BM_OperationExecutorShortOperations)->Iterations(1)->Unit(benchmark::kMillisecond);
