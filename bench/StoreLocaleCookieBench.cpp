#include "RoundsMedian.h"
#include "http/RequestHeaders.h"
#include "ui/internals/StoreLocaleCookieVisit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

// The store locale is first looked for in the store's cookies: one visit of the retriever over a
// mirror of 500 cookies with "qov_lc" last, beside a plain loop over the same 500 name/value pairs
// that finds the name and copies its value, the two taking turns in the same run (median of each;
// goal: the visit below 1 ms and at most 3 times the loop).
namespace {

using namespace tolvan;
using StoreLocaleBenchClock = std::chrono::steady_clock;

constexpr int storeLocaleBenchCookies = 500;
constexpr int storeLocaleBenchVisits = 2'000;

std::vector<http::Cookie> storeLocaleBenchMirror()
{
    std::vector<http::Cookie> cookies;
    for (int index = 0; index + 1 < storeLocaleBenchCookies; ++index) {
        cookies.emplace_back("cookie_" + std::to_string(index), "value-" + std::to_string(index * 7919));
    }
    cookies.emplace_back("qov_lc", "PL_PLN_pl-PL");
    return cookies;
}

void BM_StoreLocaleCookieVisitAgainstLoop(benchmark::State& state)
{
    const std::vector<http::Cookie> cookies = storeLocaleBenchMirror();
    std::vector<double> visits;
    std::vector<double> loops;
    for (auto _ : state) {
        visits.clear();
        loops.clear();
        for (int round = 0; round < storeLocaleBenchVisits; ++round) {
            auto start = StoreLocaleBenchClock::now();
            auto promise = std::make_shared<ui::internals::StoreLocalePromise>();
            auto future = promise->future();
            ui::internals::visitStoreLocaleCookies(cookies, std::move(promise));
            const ui::internals::StoreLocaleResult locale = future.get();
            benchmark::DoNotOptimize(locale);
            visits.push_back(std::chrono::duration<double, std::micro>(StoreLocaleBenchClock::now() - start).count());
            if (!locale) {
                state.SkipWithError("the visit found no store locale");
                return;
            }

            start = StoreLocaleBenchClock::now();
            std::string value;
            for (const http::Cookie& cookie : cookies) {
                if (cookie.name == "qov_lc") {
                    value = cookie.value;
                    break;
                }
            }
            benchmark::DoNotOptimize(value);
            loops.push_back(std::chrono::duration<double, std::micro>(StoreLocaleBenchClock::now() - start).count());
        }
    }
    const double visit = tolvan::bench::roundsMedian(visits);
    const double loop = tolvan::bench::roundsMedian(loops);
    state.counters["visit_us"] = visit;
    state.counters["loop_us"] = loop;
    state.counters["visit_ratio"] = visit / loop;
    state.SetLabel("goal: visit_us < 1000 and visit_ratio <= 3");
}
BENCHMARK(BM_StoreLocaleCookieVisitAgainstLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
