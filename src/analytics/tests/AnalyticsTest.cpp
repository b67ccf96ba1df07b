/*
 * Checks the two outputs of a sample separately: recorders show what was registered, and a log
 * capture shows what was written on the channel. The cases cover the channel off and on, a second
 * thread, empty tags in both map types, and a recorder that is destroyed before a sample arrives.
 */
#include "analytics/Analytics.h"

#include "service_library/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::analytics {
namespace {

TEST(Analytics, ASampleReachesEveryRecorderAndIsOneJsonLineOnlyWhileTheChannelIsEnabled)
{
    SampleRecorder recorder;
    {
        // No channel is named for this capture, so the sample with value 3 reaches the recorder
        // but leaves no line.
        const service_library::LogCapture quiet;
        EXPECT_FALSE(analyticsEnabled());
        registerSample<long long>("pullerPullTime", 3, {{"puller", "T thread"}});
        EXPECT_TRUE(quiet.lines().empty());
    }
    const service_library::LogCapture capture(8, {"Analytics"});
    EXPECT_TRUE(analyticsEnabled());
    std::thread other([] {
        registerSample<long long>("pullerPullTime", -12, {{"puller", "say \"hi\""}, {"piecesCount", "0"}});
    });
    // Joined before anything is read, so the second sample and its line are complete.
    other.join();

    const auto samples = recorder.samples("pullerPullTime");
    ASSERT_EQ(samples.size(), 2U);
    // Index 0 holds the 3 from the quiet block and index 1 the -12 from the thread.
    EXPECT_EQ(samples[1].value, -12);
    EXPECT_EQ(samples[1].tags, (SampleTags{{"piecesCount", "0"}, {"puller", "say \"hi\""}}));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_THAT(lines.front(), ::testing::HasSubstr(R"({ "sample" : { "metric" : "pullerPullTime", "value": -12, )"
                                                    R"("threadId": ")"));
    // The regex has to match the whole line, hence the leading ".*". "piecesCount" comes before
    // "puller", although given after it, because the tags sit in a sorted map.
    EXPECT_THAT(lines.front(),
                ::testing::MatchesRegex(R"(.*"timestampMs": [0-9]+, )"
                                        R"("tags" : \{ "piecesCount": "0", "puller": "say "hi"" \} \} \}$)"));
    EXPECT_TRUE(recorder.samples("other").empty());
}

TEST(Analytics, ASampleWithoutTagsHasAnEmptyTagsObject)
{
    const service_library::LogCapture capture(8, {"Analytics"});
    internals::logAnalyticsMessageWithEscapedValue("m", "null", std::map<std::string, std::string>());
    internals::logAnalyticsMessageWithEscapedValue("m", "\"abc\"", std::unordered_map<std::string, std::string>());
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_THAT(lines[0], ::testing::HasSubstr(R"("value": null, )"));
    // The two spaces are those around the empty tags text in the format.
    EXPECT_THAT(lines[0], ::testing::EndsWith(R"("tags" : {  } } })"));
    EXPECT_THAT(lines[1], ::testing::HasSubstr(R"("value": "abc", )"));
}

TEST(Analytics, ARecorderGoneReceivesNothing)
{
    // Made first, so its removal takes the front entry and the recorder behind it must still be
    // served.
    auto recorder = std::make_unique<SampleRecorder>();
    SampleRecorder staying;
    recorder.reset();
    registerSample<long long>("gamePieceProcessingTime", 1, {});
    EXPECT_EQ(staying.samples().size(), 1U);
}

}  // namespace
}  // namespace tolvan::analytics
