/*
 * Keeps dated samples in a map keyed by the start of each day and renders that map as JSON. The
 * constructor fixes the keys, so addSample has only to look up a bucket and move the sample in.
 * bucketsToJson then asks the stored samples for their own JSON.
 */
#include "statistics/Histogram.h"

#include <chrono>

namespace tolvan::statistics {

namespace {

constexpr std::chrono::seconds histogramDay{86400};

}  // namespace

Histogram::Histogram(SampleTime since) : Histogram(since, fundamentals::chrono_algorithms::epochNow()) {}

Histogram::Histogram(SampleTime since, SampleTime now)
{
    // With since 100000 and now 200000 this makes the days 86400 and 172800. A day starting
    // exactly at now gets no bucket.
    for (SampleTime day = fundamentals::chrono_algorithms::floorEpochTimePoint(since, histogramDay); day < now;
         day += histogramDay) {
        m_buckets.emplace_hint(m_buckets.end(), day, Bucket());
    }
}

std::optional<SampleTime> Histogram::findBucket(SampleTime time) const
{
    if (m_buckets.empty() || time < m_buckets.begin()->first) {
        return std::nullopt;
    }
    // upper_bound gives the first day starting after time; the check above keeps prev from
    // stepping before begin.
    return std::prev(m_buckets.upper_bound(time))->first;
}

void Histogram::addSample(SampleTime time, std::unique_ptr<StatisticSample> sample)
{
    if (m_buckets.empty() || time < m_buckets.begin()->first) {
        return;
    }
    std::prev(m_buckets.upper_bound(time))->second.push_back(std::move(sample));
}

Poco::JSON::Array::Ptr Histogram::bucketsToJson() const
{
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array();
    for (const auto& [start, samples] : m_buckets) {
        if (samples.empty()) {
            continue;
        }
        Poco::JSON::Object::Ptr bucket = new Poco::JSON::Object();
        bucket->set("break", static_cast<Poco::Int64>(start.time_since_epoch().count()));
        Poco::JSON::Array::Ptr written = new Poco::JSON::Array();
        for (const auto& sample : samples) {
            written->add(sample->toJson());
        }
        bucket->set("samples", written);
        array->add(bucket);
    }
    return array;
}

}  // namespace tolvan::statistics
