#include "service_message_interchange/CommServiceInterface.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <string>

// The interface's hand-over to the main thread: serviceCalls() draining 10,000 queued push-message
// emitters with one connected receiver, beside 10,000 plain std::function calls in the same run
// (goal: within 3 times), and an idle serviceCalls() (goal: under 0.1 ms).
namespace {

constexpr int commBenchEmitters = 10'000;

void BM_ServiceCallsDrainingEmitters(benchmark::State& state)
{
    tolvan::service_message_interchange::CommServiceInterface interface;
    std::size_t received = 0;
    QObject::connect(
        &interface, &tolvan::service_message_interchange::CommServiceInterface::pusherMessageReceived,
        [&received](const std::string&, const std::string& content,
                    const tolvan::fundamentals::Optional<unsigned long long>&) { received += content.size(); });
    for (auto _ : state) {
        state.PauseTiming();
        for (int index = 0; index < commBenchEmitters; ++index) {
            interface.queuePusherMessageForTesting("tolvan_library", "{}", {});
        }
        state.ResumeTiming();
        interface.serviceCalls();
    }
    benchmark::DoNotOptimize(received);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * commBenchEmitters);
}

void BM_PlainFunctionCallsOfTheSameCount(benchmark::State& state)
{
    std::size_t received = 0;
    std::deque<std::function<void()>> calls;
    for (auto _ : state) {
        state.PauseTiming();
        for (int index = 0; index < commBenchEmitters; ++index) {
            calls.emplace_back([&received, content = std::string("{}")] { received += content.size(); });
        }
        state.ResumeTiming();
        while (!calls.empty()) {
            calls.front()();
            calls.pop_front();
        }
    }
    benchmark::DoNotOptimize(received);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * commBenchEmitters);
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
BENCHMARK(BM_PlainFunctionCallsOfTheSameCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleServiceCalls)->Unit(benchmark::kMicrosecond);
