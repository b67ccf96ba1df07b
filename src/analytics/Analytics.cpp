#include "analytics/Analytics.h"

#include "service_library/Logger.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSONString.h>

#include <algorithm>
#include <sstream>
#include <utility>

namespace tolvan::analytics {
namespace {

struct SampleRecorders {
    std::mutex mutex;
    std::vector<SampleRecorder*> recorders;
};

SampleRecorders& sampleRecorders()
{
    // Never destroyed: threads may still register samples while the process exits.
    static auto* recorders = new SampleRecorders;
    return *recorders;
}

std::string sampleLine(const std::string& name, long long value, const SampleTags& tags)
{
    Poco::JSON::Object::Ptr tagObject = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    for (const auto& [tag, text] : tags) {
        tagObject->set(tag, text);
    }
    Poco::JSON::Object line(Poco::JSON_PRESERVE_KEY_ORDER);
    line.set("name", name);
    line.set("value", value);
    line.set("tags", tagObject);
    std::ostringstream stream;
    line.stringify(stream);
    return stream.str();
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
        auto& registry = sampleRecorders();
        const std::lock_guard lock(registry.mutex);
        for (auto* recorder : registry.recorders) {
            recorder->add(RecordedSample{name, value, tags});
        }
    }
    if (analyticsEnabled()) {
        service_library::Logger::ChannelInfo(analyticsChannel, "{}", sampleLine(name, value, tags));
    }
}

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
    const std::lock_guard lock(m_mutex);
    m_samples.push_back(std::move(sample));
}

}  // namespace tolvan::analytics
