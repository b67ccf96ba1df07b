/*
 * Delivers one measured value along two routes: a copy to the recorders alive at that moment, then
 * a single text line on the analytics log channel. The recorders are served even with the channel
 * off, while the line is built only after the channel check. Both map types end in one shared
 * template that adds the thread id and the time. The recorder list has its own mutex, and a
 * recorder's samples have another that is taken while the first is held.
 */
#include "analytics/Analytics.h"

#include "service_library/Logger.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <utility>

namespace tolvan::analytics {
namespace {

struct SampleRecorders {
    std::mutex mutex;
    // Not owned: a recorder puts its own address in when constructed and takes it out when
    // destroyed.
    std::vector<SampleRecorder*> recorders;
};

SampleRecorders& sampleRecorders()
{
    // Never destroyed: threads may still register samples while the process exits.
    static auto* recorders = new SampleRecorders;
    return *recorders;
}

// Each tag as "name": "value", in the map's order, joined by ", "; written as they stand.
template <typename Map>
std::string analyticsTagsText(const Map& tags)
{
    std::string text;
    for (const auto& [name, value] : tags) {
        text += (text.empty() ? "" : ", ") + ("\"" + name + "\": \"" + value + "\"");
    }
    return text;
}

template <typename Map>
void analyticsWriteLine(const std::string& metricName, const std::string& valueText, const Map& tags)
{
    if (!analyticsEnabled()) {
        return;
    }
    std::ostringstream threadId;
    threadId << std::this_thread::get_id();
    // Integer division drops the part below a millisecond, so 1999 microseconds become 1.
    const auto timestamp =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() /
        1000;
    // Doubled braces in the format give single ones in the line. The value goes in without quotes,
    // so a text value must bring its own.
    service_library::Logger::ChannelInfo(
        analyticsChannel,
        R"({{ "sample" : {{ "metric" : "{}", "value": {}, "threadId": "{}", "timestampMs": {}, "tags" : {{ {} }} }} }})",
        metricName, valueText, threadId.str(), timestamp, analyticsTagsText(tags));
}

}  // namespace

bool analyticsEnabled()
{
    return service_library::Logger::IsChannelEnabled(analyticsChannel);
}

template <>
void registerSample<long long>(const std::string& name, const long long& value, const SampleTags& tags)
{
    {
        // The list stays locked while the recorders are served, so a recorder on its way out waits
        // here and cannot vanish in the middle of add().
        auto& registry = sampleRecorders();
        const std::lock_guard lock(registry.mutex);
        for (auto* recorder : registry.recorders) {
            recorder->add(RecordedSample{name, value, tags});
        }
    }
    internals::logAnalyticsMessageWithEscapedValue(name, std::to_string(value), tags);
}

namespace internals {

void logAnalyticsMessageWithEscapedValue(const std::string& metricName, const std::string& valueText,
                                         const std::map<std::string, std::string>& tags)
{
    analyticsWriteLine(metricName, valueText, tags);
}

void logAnalyticsMessageWithEscapedValue(const std::string& metricName, const std::string& valueText,
                                         const std::unordered_map<std::string, std::string>& tags)
{
    analyticsWriteLine(metricName, valueText, tags);
}

}  // namespace internals

SampleRecorder::SampleRecorder()
{
    auto& registry = sampleRecorders();
    const std::lock_guard lock(registry.mutex);
    registry.recorders.push_back(this);
}

SampleRecorder::~SampleRecorder()
{
    auto& registry = sampleRecorders();
    const std::lock_guard lock(registry.mutex);
    // Once this is done no thread can still reach the object through the list, so its members can
    // go.
    registry.recorders.erase(std::remove(registry.recorders.begin(), registry.recorders.end(), this),
                             registry.recorders.end());
}

std::vector<RecordedSample> SampleRecorder::samples() const
{
    const std::lock_guard lock(m_mutex);
    return m_samples;
}

std::vector<RecordedSample> SampleRecorder::samples(const std::string& name) const
{
    const std::lock_guard lock(m_mutex);
    std::vector<RecordedSample> named;
    std::copy_if(m_samples.begin(), m_samples.end(), std::back_inserter(named),
                 [&](const RecordedSample& sample) { return sample.name == name; });
    return named;
}

void SampleRecorder::add(RecordedSample sample)
{
    // Lock order is list first, recorder second; code holding this mutex must not ask for the
    // list's.
    const std::lock_guard lock(m_mutex);
    m_samples.push_back(std::move(sample));
}

}  // namespace tolvan::analytics
