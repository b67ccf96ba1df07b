#include "scheduling/OperationExecutor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// The executor as its owners use it: many short operations polled with a zero wait from a
// periodic step, and the poll itself while every slot holds a producer that has not returned.
// Beside them, the same short work called directly on the polling thread.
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
        std::condition_variable release;
        bool released = false;
        for (int index = 0; index < 4; ++index) {
            executor.runProducer(
                "blocked",
                [&](const tolvan::fundamentals::AbortSignal&) {
                    std::unique_lock lock(mutex);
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
        state.counters["operations_per_s"] = executorBenchOperations / seconds;
        state.counters["us_per_operation"] = seconds * 1e6 / executorBenchOperations;
        state.counters["us_per_poll_of_4_running"] = pollSeconds * 1e6 / polls;
    }
}

}  // namespace

BENCHMARK(BM_OperationExecutorShortOperations)->Iterations(1)->Unit(benchmark::kMillisecond);
