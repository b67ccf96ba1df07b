#pragma once

#include "analytics/Analytics.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Timing samples of the client's start-up. Every sample is written as one JSON line on the log
// channel of the analytics samples (`analyticsChannel`) and handed to the recordings alive at that moment.
namespace tolvan::analytics {

// The metric of every start-up sample.
inline constexpr std::string_view clientInitialization = "clientInitialization";

using Tag = std::pair<std::string, std::string>;
using Tags = std::unordered_map<std::string, std::string>;

// ("event", "started") and ("event", "finished"), built once.
const Tag& startedTag();
const Tag& finishedTag();

// One sample: the metric, its value in JSON form (a quoted text here) and its tags.
struct Sample {
    std::string metric;
    std::string value;
    Tags tags;
};

// Registers a "clientInitialization" sample with the text value and the tags.
void registerInitializationSample(const std::string& value, const Tags& tags);

// A start-up stage: its opening sample when made, one sample per step, its closing sample when
// destroyed. Every sample carries the stage's name as its value. Belongs to one thread.
class InitializationSampleRegistrar {
public:
    InitializationSampleRegistrar(const std::string& name, const Tags& openingTags, const Tags& closingTags);
    ~InitializationSampleRegistrar();
    InitializationSampleRegistrar(const InitializationSampleRegistrar&) = delete;
    InitializationSampleRegistrar& operator=(const InitializationSampleRegistrar&) = delete;

    // A sample with the tags plus "step" = the step's name (a "step" already given is kept).
    void step(const std::string& stepName, const Tags& tags = {}) const;

private:
    std::string m_name;
    Tags m_closingTags;
};

// Keeps a copy of every sample registered on any thread while it lives, in registration order.
// Thread-safe.
class SampleRecording {
public:
    SampleRecording();
    ~SampleRecording();
    SampleRecording(const SampleRecording&) = delete;
    SampleRecording& operator=(const SampleRecording&) = delete;

    std::vector<Sample> samples() const;
    // The names of the steps recorded for the stage, in order.
    std::vector<std::string> steps(const std::string& stageName) const;

private:
    friend void registerSample(const Sample& sample);
    void add(const Sample& sample);

    struct State;
    std::unique_ptr<State> m_state;
};

// Writes the sample's line and hands it to the live recordings.
void registerSample(const Sample& sample);

}  // namespace tolvan::analytics
