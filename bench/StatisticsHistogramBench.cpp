/*
 * Sorts the same generated rows into the histogram under test and into a plain map of days, writes
 * both as condensed JSON and requires equal lengths. The rows are made once, before the loop, and
 * both sides read them; the map keeps only pointers into them. Times are plain seconds, converted
 * to SampleTime where the histogram is called. Each measured span covers building the buckets,
 * sorting in and writing.
 */
#include "statistics/Histogram.h"
#include "statistics/StatisticSample.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The statistics page's histogram: one bucket per day, 100,000 unlocked achievements sorted in and
// written, against a plain std::map filled by upper_bound and the same objects written by Poco in
// the same run. Once for the last year (366 buckets) and once since the epoch (about 20,500).
namespace {

using HistogramBenchClock = std::chrono::steady_clock;
using tolvan::statistics::SampleTime;

// All times here are in seconds, so this is one day.
constexpr std::int64_t histogramBenchDay = 86400;
constexpr int histogramBenchSamples = 100'000;
// One hour into day 20,500, so the last bucket covers a day that has only begun.
constexpr std::int64_t histogramBenchNow = 20'500 * histogramBenchDay + 3600;

struct HistogramBenchRow {
    std::string apiKey;
    std::int64_t unlockDate;
};

double histogramBenchMilliseconds(HistogramBenchClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

SampleTime histogramBenchTime(std::int64_t seconds)
{
    return SampleTime(std::chrono::seconds(seconds));
}

// Spread over the last year, so both ranges hold every sample.
std::vector<HistogramBenchRow> histogramBenchRows()
{
    std::vector<HistogramBenchRow> rows;
    rows.reserve(histogramBenchSamples);
    for (int index = 0; index < histogramBenchSamples; ++index) {
        // Steps back 7,919 seconds per row and wraps after 365 days: row 1 lies 7,919 seconds
        // before the end, row 4000 31,676,000 - 31,536,000 = 140,000. The dates are thus the same
        // in every run, not sorted, and not older than the start of the shorter range.
        rows.push_back({"achievement_" + std::to_string(index),
                        histogramBenchNow - (static_cast<std::int64_t>(index) * 7919) % (365 * histogramBenchDay)});
    }
    return rows;
}

// Returns only the length of the text; producing it belongs to both measured spans.
std::size_t histogramBenchWritten(const Poco::JSON::Array::Ptr& array)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(array, text);
    return text.str().size();
}

void BM_StatisticsHistogramAgainstMapAndPoco(benchmark::State& state)
{
    // The argument is a switch, not a bucket count: 0 starts at the epoch, any other value 365
    // days before the end.
    const std::int64_t since = state.range(0) == 0 ? 0 : histogramBenchNow - 365 * histogramBenchDay;
    const auto rows = histogramBenchRows();
    const tolvan::fundamentals::SupportedPlatform platform("qov");
    double histogramMs = 0;
    double baselineMs = 0;
    std::size_t buckets = 0;
    for (auto _ : state) {
        auto start = HistogramBenchClock::now();
        tolvan::statistics::Histogram histogram(histogramBenchTime(since), histogramBenchTime(histogramBenchNow));
        for (const auto& row : rows) {
            // Each sample is allocated on its own and handed over, and that cost is part of the
            // histogram's time.
            histogram.addSample(histogramBenchTime(row.unlockDate),
                                std::make_unique<tolvan::statistics::AchievementSample>(
                                    platform, row.apiKey, histogramBenchTime(row.unlockDate)));
        }
        const auto histogramBytes = histogramBenchWritten(histogram.bucketsToJson());
        histogramMs = histogramBenchMilliseconds(HistogramBenchClock::now() - start);
        buckets = histogram.buckets().size();

        start = HistogramBenchClock::now();
        std::map<std::int64_t, std::vector<const HistogramBenchRow*>> plain;
        // Rounds the start down to midnight. For the last year it lies 3,600 seconds into day
        // 20,135, so the days 20,135 to 20,500 give 366 buckets; from the epoch it is 20,501.
        for (std::int64_t day = since - since % histogramBenchDay; day < histogramBenchNow; day += histogramBenchDay) {
            // Days come in ascending order, so the hint at the end makes each insertion constant
            // time.
            plain.emplace_hint(plain.end(), day, std::vector<const HistogramBenchRow*>());
        }
        for (const auto& row : rows) {
            if (!plain.empty() && row.unlockDate >= plain.begin()->first) {
                // upper_bound finds the first day that starts after the date, and the one before
                // it holds the date. A date at exactly midnight thus falls into the day it begins.
                // The condition above keeps std::prev away from begin().
                std::prev(plain.upper_bound(row.unlockDate))->second.push_back(&row);
            }
        }
        Poco::JSON::Array::Ptr array = new Poco::JSON::Array();
        for (const auto& [day, samples] : plain) {
            // The length check below relies on bucketsToJson() omitting empty days too.
            if (samples.empty()) {
                continue;
            }
            Poco::JSON::Array::Ptr written = new Poco::JSON::Array();
            for (const auto* row : samples) {
                Poco::JSON::Object::Ptr object = new Poco::JSON::Object();
                // The key names and value forms have to match those of bucketsToJson(), or the
                // lengths differ. The order of the keys would not show.
                object->set("apiKey", row->apiKey);
                object->set("unlockDate", static_cast<Poco::Int64>(row->unlockDate));
                object->set("platformId", platform.str());
                written->add(object);
            }
            Poco::JSON::Object::Ptr bucket = new Poco::JSON::Object();
            bucket->set("break", static_cast<Poco::Int64>(day));
            bucket->set("samples", written);
            array->add(bucket);
        }
        const auto baselineBytes = histogramBenchWritten(array);
        baselineMs = histogramBenchMilliseconds(HistogramBenchClock::now() - start);
        // Compares lengths, not contents. On a difference the function returns before setting any
        // counter.
        if (histogramBytes != baselineBytes) {
            state.SkipWithError("the two histograms differ");
            return;
        }
    }
    state.counters["buckets"] = static_cast<double>(buckets);
    // Both times are overwritten in each iteration, so the counters show the last one, not an
    // average.
    state.counters["histogram_ms"] = histogramMs;
    state.counters["map_and_poco_ms"] = baselineMs;
    state.counters["histogram_per_map_ratio"] = baselineMs > 0 ? histogramMs / baselineMs : 0;
}
BENCHMARK(BM_StatisticsHistogramAgainstMapAndPoco)->Arg(366)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
