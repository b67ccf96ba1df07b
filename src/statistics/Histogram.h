#pragma once

#include "statistics/StatisticSample.h"

#include <Poco/JSON/Array.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tolvan::statistics {

// One bucket per UTC day from the day of `since` up to now; the buckets are made at construction
// and never change. Owns its samples. Built, filled and written within one step; not shared.
class Histogram {
public:
    using Bucket = std::vector<std::unique_ptr<StatisticSample>>;

    explicit Histogram(SampleTime since);
    // `now` is the current time; tests pass their own.
    Histogram(SampleTime since, SampleTime now);

    // Into the bucket of the latest day that starts at or before `time` (the last one for any time
    // after it starts); a time before the first day drops the sample.
    void addSample(SampleTime time, std::unique_ptr<StatisticSample> sample);
    // The start of the bucket `time` falls into, by the same rule.
    std::optional<SampleTime> findBucket(SampleTime time) const;
    // One {"break", "samples"} per day that holds samples, in day order.
    Poco::JSON::Array::Ptr bucketsToJson() const;

    const std::map<SampleTime, Bucket>& buckets() const { return m_buckets; }

private:
    std::map<SampleTime, Bucket> m_buckets;
};

}  // namespace tolvan::statistics
