/*
 * Follows a start-up stage from its opening sample to its closing one, and checks which samples a
 * recording sees during its lifetime. Recordings are compared as data, while the log capture is
 * searched for parts of the written lines, since the thread id and the time differ from run to
 * run.
 */
#include "analytics/InitializationSampleRegistrar.h"

#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using tolvan::analytics::InitializationSampleRegistrar;
using tolvan::analytics::SampleRecording;
using tolvan::analytics::Tags;

TEST(InitializationSampleRegistrar, RecordsItsOpeningStepsAndClosingWithTheStageAsValue)
{
    const tolvan::service_library::LogCapture capture(8, {"Analytics"});
    // Made before the registrar, as the opening sample is sent from the registrar's constructor.
    SampleRecording recording;
    {
        // The inner scope destroys the registrar, so the closing sample is already recorded when
        // the list is read.
        const InitializationSampleRegistrar registrar("loadProductsTask", {tolvan::analytics::startedTag()},
                                                      {tolvan::analytics::finishedTag()});
        registrar.step("loadedInstalledProducts");
        registrar.step("loadedMiniManifest", {{"product", "1207"}});
        // A step given by the caller is not replaced.
        registrar.step("ignored", {{"step", "given"}});
        // Joined at once, which fixes this step's place after "given".
        std::thread([&registrar] { registrar.step("fromAnotherThread"); }).join();
    }
    const auto samples = recording.samples();
    // One opening sample, four steps and one closing sample make six; index 2 is therefore the
    // second step.
    ASSERT_EQ(samples.size(), 6U);
    for (const auto& sample : samples) {
        EXPECT_EQ(sample.metric, "clientInitialization");
        EXPECT_EQ(sample.value, "\"loadProductsTask\"");
    }
    EXPECT_EQ(samples.front().tags, (Tags{{"event", "started"}}));
    EXPECT_EQ(samples[2].tags, (Tags{{"step", "loadedMiniManifest"}, {"product", "1207"}}));
    EXPECT_EQ(samples.back().tags, (Tags{{"event", "finished"}}));
    // The opening and closing samples have no "step" tag, so four names remain of six samples.
    EXPECT_EQ(
        recording.steps("loadProductsTask"),
        (std::vector<std::string>{"loadedInstalledProducts", "loadedMiniManifest", "given", "fromAnotherThread"}));
    EXPECT_TRUE(capture.contains(R"({ "sample" : { "metric" : "clientInitialization", "value": "loadProductsTask", )"
                                 R"("threadId": ")"));
    EXPECT_TRUE(capture.contains(R"(, "tags" : { "event": "finished" } } })"));
    EXPECT_TRUE(capture.contains(R"(", "timestampMs": )"));
}

TEST(InitializationSampleRegistrar, ARecordingSeesOnlyTheSamplesOfItsLifetime)
{
    // No recording of this test exists yet, so this sample must not show up below.
    tolvan::analytics::registerInitializationSample("before", {});
    SampleRecording recording;
    tolvan::analytics::registerInitializationSample("during", {});
    {
        const SampleRecording inner;
        tolvan::analytics::registerInitializationSample("inner", {});
        EXPECT_EQ(inner.samples().size(), 1U);
    }
    // The outer recording also lived through the inner block, so it holds "during" and "inner".
    ASSERT_EQ(recording.samples().size(), 2U);
    EXPECT_EQ(recording.samples().front().value, "\"during\"");
}

}  // namespace
