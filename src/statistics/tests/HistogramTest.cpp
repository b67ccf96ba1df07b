#include "statistics/Histogram.h"

#include "statistics/StatisticsActions.h"
#include "statistics/UnitType.h"
#include "test_support/LogicErrorOf.h"

#include <Poco/JSON/Stringifier.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tolvan::statistics {
namespace {

constexpr std::int64_t day = 86400;

SampleTime at(std::int64_t seconds)
{
    return SampleTime(std::chrono::seconds(seconds));
}

std::string jsonText(const Poco::JSON::Array::Ptr& array)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(array, text);
    return text.str();
}

std::vector<std::int64_t> bucketKeys(const Histogram& histogram)
{
    std::vector<std::int64_t> keys;
    for (const auto& [start, samples] : histogram.buckets()) {
        keys.push_back(start.time_since_epoch().count());
    }
    return keys;
}

TEST(HistogramTest, HasOneBucketPerUtcDayFromTheDayOfTheStartUpToNow)
{
    Histogram histogram(at(19000 * day + 86399), at(19002 * day + 10));
    EXPECT_THAT(bucketKeys(histogram), ::testing::ElementsAre(19000 * day, 19001 * day, 19002 * day));
    histogram.addSample(at(19000 * day - 1),
                        std::make_unique<OwnedGameSample>(fundamentals::GameReleaseKey("qov_1"), at(19000 * day - 1)));
    histogram.addSample(at(19003 * day),
                        std::make_unique<OwnedGameSample>(fundamentals::GameReleaseKey("qov_2"), at(19003 * day)));
    histogram.addSample(at(19001 * day),
                        std::make_unique<OwnedGameSample>(fundamentals::GameReleaseKey("qov_3"), at(19001 * day)));
    EXPECT_FALSE(histogram.findBucket(at(19000 * day - 1)).has_value());
    EXPECT_EQ(histogram.findBucket(at(19001 * day))->time_since_epoch().count(), 19001 * day);
    EXPECT_EQ(histogram.buckets().at(at(19002 * day)).size(), 1U);
    EXPECT_EQ(histogram.buckets().at(at(19001 * day)).size(), 1U);
    EXPECT_EQ(histogram.buckets().at(at(19000 * day)).size(), 0U);

    EXPECT_THAT(bucketKeys(Histogram(at(19000 * day), at(19002 * day))),
                ::testing::ElementsAre(19000 * day, 19001 * day));
    EXPECT_TRUE(Histogram(at(19003 * day), at(19002 * day)).buckets().empty());
    EXPECT_EQ(Histogram(at(19002 * day + 5 - 365 * day), at(19002 * day + 5)).buckets().size(), 366U);
}

TEST(HistogramTest, WritesOnlyTheDaysWithSamplesInDayOrder)
{
    Histogram histogram(at(100 * day), at(104 * day));
    histogram.addSample(at(103 * day + 5),
                        std::make_unique<GameTimeSample>(fundamentals::SupportedPlatform("steam"), 30, at(103 * day)));
    histogram.addSample(at(101 * day), std::make_unique<AchievementSample>(fundamentals::SupportedPlatform("qov"), "a1",
                                                                           at(101 * day)));
    histogram.addSample(at(101 * day + 7), std::make_unique<AchievementSample>(fundamentals::SupportedPlatform("qov"),
                                                                               "a2", at(101 * day + 7)));
    EXPECT_EQ(
        jsonText(histogram.bucketsToJson()),
        "[{\"break\":" + std::to_string(101 * day) +
            ",\"samples\":[{\"apiKey\":\"a1\",\"platformId\":\"qov\",\"unlockDate\":" + std::to_string(101 * day) +
            "},{\"apiKey\":\"a2\",\"platformId\":\"qov\",\"unlockDate\":" + std::to_string(101 * day + 7) +
            "}]},{\"break\":" + std::to_string(103 * day) +
            ",\"samples\":[{\"platformId\":\"steam\",\"timeSum\":30}]}]");
    EXPECT_EQ(jsonText(Histogram(at(100 * day), at(104 * day)).bucketsToJson()), "[]");
}

TEST(StatisticSampleTest, EqualityIgnoresThePlatformAndClonesCopyEveryField)
{
    const AchievementSample steam(fundamentals::SupportedPlatform("steam"), "k", at(5));
    const AchievementSample qov(fundamentals::SupportedPlatform("qov"), "k", at(5));
    EXPECT_TRUE(steam == qov);
    const auto copy = steam.clone();
    EXPECT_EQ(copy->platform().str(), "steam");
    EXPECT_TRUE(dynamic_cast<const AchievementSample&>(*copy) == steam);

    HistogramStatisticsFetchedAction fetched(UnitType::Games, at(0), {}, 3);
    std::vector<std::unique_ptr<StatisticSample>> samples;
    samples.push_back(std::make_unique<OwnedGameSample>(fundamentals::GameReleaseKey("steam_4"), at(9)));
    const HistogramStatisticsFetchedAction withSamples(UnitType::Games, at(0), std::move(samples), 1);
    const auto cloned = withSamples.clone();
    const auto& clonedAction = dynamic_cast<const HistogramStatisticsFetchedAction&>(*cloned);
    ASSERT_EQ(clonedAction.samples().size(), 1U);
    EXPECT_NE(clonedAction.samples()[0].get(), withSamples.samples()[0].get());
    EXPECT_EQ(clonedAction.samples()[0]->toJson()->getValue<std::string>("grk"), "steam_4");
}

TEST(UnitTypeTest, ReadsAndWritesTheExactNames)
{
    EXPECT_EQ(toUnitType("Games"), UnitType::Games);
    EXPECT_EQ(toUnitType("GameTimes"), UnitType::GameTimes);
    EXPECT_EQ(toString(UnitType::Achievements), "Achievements");
    EXPECT_EQ(test_support::logicErrorOf([] { (void)toUnitType("games"); }), "Unrecognized UnitType value: games");
    EXPECT_EQ(test_support::logicErrorOf([] { (void)toString(static_cast<UnitType>(7)); }),
              "Unrecognised conversion of the strong enumeration type UnitType(7) to its weak type mapping.");
}

}  // namespace
}  // namespace tolvan::statistics
