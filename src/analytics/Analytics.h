#pragma once

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::analytics {

using SampleTags = std::map<std::string, std::string>;

// The log channel that analytics samples are written to.
inline constexpr const char* analyticsChannel = "Analytics";

// Whether the analytics channel is enabled at information level.
bool analyticsEnabled();

// Writes one sample (its name, the value and the tags) as one JSON line on the analytics channel.
// Any thread.
template <typename Value>
void registerSample(const std::string& name, const Value& value, const SampleTags& tags);

template <>
void registerSample<long long>(const std::string& name, const long long& value, const SampleTags& tags);

namespace internals {

// Writes the sample line { "sample" : { "metric", "value" (the text as it stands), "threadId",
// "timestampMs", "tags" } } on the analytics channel; with the channel off nothing is computed.
// Every form of sample ends here.
void logAnalyticsMessageWithEscapedValue(const std::string& metricName, const std::string& valueText,
                                         const std::map<std::string, std::string>& tags);
void logAnalyticsMessageWithEscapedValue(const std::string& metricName, const std::string& valueText,
                                         const std::unordered_map<std::string, std::string>& tags);

}  // namespace internals

// One registered sample, as a recorder receives it.
struct RecordedSample {
    std::string name;
    long long value = 0;
    SampleTags tags;
};

// Receives, while it exists, every sample that any thread registers, whether or not the channel is
// enabled. Tests use it to assert what was measured. Thread-safe.
class SampleRecorder {
public:
    SampleRecorder();
    ~SampleRecorder();
    SampleRecorder(const SampleRecorder&) = delete;
    SampleRecorder& operator=(const SampleRecorder&) = delete;

    std::vector<RecordedSample> samples() const;
    // The samples of that name, oldest first.
    std::vector<RecordedSample> samples(const std::string& name) const;
    void add(RecordedSample sample);

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedSample> m_samples;
};

}  // namespace tolvan::analytics
