#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/DownloadTracker.h"
#include "fundamentals/StdChronoClock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

// A download resumed with half of its sub-chunks already on disk and the other half fetched from
// one CDN, 32 at a time, as the downloader drives its tracker. The cost per sub-chunk of 1,000
// chunks beside that of 100,000 chunks: a tracker whose steps do not grow with the download keeps
// the ratio near 1.
namespace {

using namespace tolvan::content_system::internals;

constexpr std::size_t trackerBenchInFlight = 32;
const std::string trackerBenchCdn = "cdn.example.test";

double trackerBenchNanosPerSubChunk(std::uint64_t chunks, int rounds)
{
    double total = 0;
    for (int round = 0; round < rounds; ++round) {
        CdnMetrics metrics =
            CdnMetrics::install(tolvan::fundamentals::stdChronoClock, tolvan::fundamentals::ProductId("1"),
                                CdnMetrics::Build{}, tolvan::fundamentals::nullOpt, 1);
        metrics.addCdn(trackerBenchCdn, 1, 1, {2});
        DownloadTracker tracker;
        const auto start = std::chrono::steady_clock::now();
        std::deque<PhysicalDownloadId> inFlight;
        const auto finishOldest = [&] {
            const PhysicalDownloadId& oldest = inFlight.front();
            tracker.downloadFinished(oldest, 1024, metrics);
            tracker.downloadVerified(oldest);
            inFlight.pop_front();
        };
        for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
            PhysicalDownloadId id{1, "game/data.bin", chunk, 0};
            tracker.downloadPlanned(id, 1024);
            if (chunk % 2 == 0) {
                tracker.downloadFinished(id, 0, metrics);
                continue;
            }
            tracker.cdnAssigned(id, trackerBenchCdn);
            tracker.downloadStarted(id, metrics);
            inFlight.push_back(std::move(id));
            if (inFlight.size() >= trackerBenchInFlight) {
                finishOldest();
            }
        }
        while (!inFlight.empty()) {
            finishOldest();
        }
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    return total / (static_cast<double>(chunks) * rounds);
}

void BM_DownloadTrackerResume(benchmark::State& state)
{
    for (auto _ : state) {
        const double small = trackerBenchNanosPerSubChunk(1000, 100);
        const double large = trackerBenchNanosPerSubChunk(100000, 1);
        state.counters["ns_per_subchunk_1k"] = small;
        state.counters["ns_per_subchunk_100k"] = large;
        state.counters["100k/1k"] = large / small;
    }
}

}  // namespace

BENCHMARK(BM_DownloadTrackerResume)->Iterations(1)->Unit(benchmark::kSecond);
