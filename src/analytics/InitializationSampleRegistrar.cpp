/*
 * Sends start-up samples down one path: the text value is put in quotes, the line is logged, and
 * the sample is copied into the recordings alive at that moment. A registrar ties that path to a
 * scope, with a sample from its constructor, one per step and one from its destructor. The list of
 * live recordings is shared between threads under its own mutex, and a recording guards its
 * samples with a second one.
 */
#include "analytics/InitializationSampleRegistrar.h"

#include "service_library/Logger.h"

#include <algorithm>
#include <mutex>

namespace tolvan::analytics {

struct SampleRecording::State {
    mutable std::mutex mutex;
    std::vector<Sample> samples;
};

namespace {

// The recordings alive now; a recording adds and removes itself.
struct LiveSampleRecordings {
    std::mutex mutex;
    std::vector<SampleRecording*> recordings;
};

LiveSampleRecordings& liveSampleRecordings()
{
    // Left allocated on purpose of order: the list and its mutex outlast static objects that are
    // destroyed at exit.
    static auto* recordings = new LiveSampleRecordings();
    return *recordings;
}

std::string quotedSampleValue(const std::string& value)
{
    return "\"" + value + "\"";
}

}  // namespace

const Tag& startedTag()
{
    static const Tag tag{"event", "started"};
    return tag;
}

const Tag& finishedTag()
{
    static const Tag tag{"event", "finished"};
    return tag;
}

void registerSample(const Sample& sample)
{
    // Logged before the list is locked, so a slow log does not hold up other recordings. Two
    // threads may therefore appear in one order in the log and in the other in a recording.
    internals::logAnalyticsMessageWithEscapedValue(sample.metric, sample.value, sample.tags);
    auto& live = liveSampleRecordings();
    const std::lock_guard lock(live.mutex);
    for (auto* recording : live.recordings) {
        recording->add(sample);
    }
}

void registerInitializationSample(const std::string& value, const Tags& tags)
{
    registerSample(Sample{std::string(clientInitialization), quotedSampleValue(value), tags});
}

InitializationSampleRegistrar::InitializationSampleRegistrar(const std::string& name, const Tags& openingTags,
                                                             const Tags& closingTags)
    : m_name(name), m_closingTags(closingTags)
{
    // If this throws, the object does not exist and its destructor does not run, so no closing
    // sample follows.
    registerInitializationSample(m_name, openingTags);
}

InitializationSampleRegistrar::~InitializationSampleRegistrar()
{
    // An exception that left a destructor would end the process, so it becomes an error line
    // instead.
    try {
        registerInitializationSample(m_name, m_closingTags);
    } catch (const std::exception& error) {
        service_library::Logger::Error("The closing sample of '{}' was not registered: {}", m_name, error.what());
    }
}

void InitializationSampleRegistrar::step(const std::string& stepName, const Tags& tags) const
{
    Tags withStep = tags;
    withStep.emplace("step", stepName);
    registerInitializationSample(m_name, withStep);
}

SampleRecording::SampleRecording() : m_state(std::make_unique<State>())
{
    auto& live = liveSampleRecordings();
    const std::lock_guard lock(live.mutex);
    live.recordings.push_back(this);
}

SampleRecording::~SampleRecording()
{
    {
        auto& live = liveSampleRecordings();
        const std::lock_guard lock(live.mutex);
        std::erase(live.recordings, this);
    }
}

void SampleRecording::add(const Sample& sample)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->samples.push_back(sample);
}

std::vector<Sample> SampleRecording::samples() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->samples;
}

std::vector<std::string> SampleRecording::steps(const std::string& stageName) const
{
    std::vector<std::string> names;
    // Walks a copy from samples(), which takes the lock itself; holding the same mutex here as
    // well would deadlock.
    for (const auto& sample : samples()) {
        const auto step = sample.tags.find("step");
        // Stored values carry quotes, so the stage name is quoted before comparing. Samples
        // without a "step" tag, such as a plain opening one, are passed over.
        if (sample.value == quotedSampleValue(stageName) && step != sample.tags.end()) {
            names.push_back(step->second);
        }
    }
    return names;
}

}  // namespace tolvan::analytics
