/*
 * Compares two drains of equal size by separate clock readings. The messages are queued on the
 * interface while the benchmark's timer is paused, serviceCalls() then delivers them to a
 * connected lambda, and a deque of plain closures is emptied right after as the baseline. Both
 * sides add to the same byte counter, which keeps their work observable, and the times summed over
 * the iterations give the ratio. A second benchmark times the same call with nothing queued.
 */
#include "service_message_interchange/CommServiceInterface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

// The interface's hand-over to the main thread: serviceCalls() draining 10,000 queued push-message
// emitters with one connected receiver, beside 10,000 plain std::function calls in the same run
// (goal: within 3 times, drain_ratio), and an idle serviceCalls() (goal: under 0.1 ms).
namespace {

constexpr int commBenchEmitters = 10'000;

// The baseline's drain of the same count of queued calls, in seconds.
double commBenchPlainCallsSeconds(std::size_t& received)
{
    // Filling happens before the clock starts. Each closure owns its string, so the timed part
    // covers the call and, in pop_front(), the destruction of that string.
    std::deque<std::function<void()>> calls;
    for (int index = 0; index < commBenchEmitters; ++index) {
        calls.emplace_back([&received, content = std::string("{}")] { received += content.size(); });
    }
    const auto start = std::chrono::steady_clock::now();
    while (!calls.empty()) {
        calls.front()();
        calls.pop_front();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ServiceCallsDrainingEmitters(benchmark::State& state)
{
    tolvan::service_message_interchange::CommServiceInterface interface;
    std::size_t received = 0;
    QObject::connect(
        &interface, &tolvan::service_message_interchange::CommServiceInterface::pusherMessageReceived,
        [&received](const std::string&, const std::string& content,
                    const tolvan::fundamentals::Optional<unsigned long long>&) { received += content.size(); });
    double drainSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The queue has to be refilled for every iteration, since the drain empties it; the timer
        // stands still meanwhile.
        for (int index = 0; index < commBenchEmitters; ++index) {
            interface.queuePusherMessageForTesting("tolvan_library", "{}", {});
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        interface.serviceCalls();
        drainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        plainSeconds += commBenchPlainCallsSeconds(received);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(received);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * commBenchEmitters);
    state.counters["drain_ms"] = drainSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["plain_calls_ms"] = plainSeconds / static_cast<double>(state.iterations()) * 1e3;
    // Both sums cover the same number of iterations, so that number cancels out: 30 ms against 15
    // ms gives 2.0, within the goal of 3.
    state.counters["drain_ratio"] = plainSeconds > 0 ? drainSeconds / plainSeconds : 0.0;
}

void BM_IdleServiceCalls(benchmark::State& state)
{
    tolvan::service_message_interchange::CommServiceInterface interface;
    for (auto _ : state) {
        interface.serviceCalls();
    }
}

}  // namespace

BENCHMARK(BM_ServiceCallsDrainingEmitters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleServiceCalls)->Unit(benchmark::kMicrosecond);
