#pragma once

#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tolvan::statistics {

using SampleTime = fundamentals::chrono_algorithms::EpochSeconds;

// One dated datum of a statistics histogram, of one platform. Owned alone, never shared.
class StatisticSample {
public:
    explicit StatisticSample(fundamentals::SupportedPlatform platform) : m_platform(std::move(platform)) {}
    virtual ~StatisticSample() = default;

    const fundamentals::SupportedPlatform& platform() const { return m_platform; }
    virtual Poco::JSON::Object::Ptr toJson() const = 0;
    virtual std::unique_ptr<StatisticSample> clone() const = 0;
    // The time by which the sample is put into a day's bucket.
    virtual SampleTime bucketTime() const = 0;

protected:
    StatisticSample(const StatisticSample&) = default;

private:
    fundamentals::SupportedPlatform m_platform;
};

// An achievement the user unlocked.
class AchievementSample : public StatisticSample {
public:
    AchievementSample(fundamentals::SupportedPlatform platform, std::string apiKey, SampleTime unlockDate);

    const std::string& apiKey() const { return m_apiKey; }
    SampleTime unlockDate() const { return m_unlockDate; }
    // {"apiKey", "unlockDate", "platformId"}.
    Poco::JSON::Object::Ptr toJson() const override;
    std::unique_ptr<StatisticSample> clone() const override;
    SampleTime bucketTime() const override { return m_unlockDate; }

    // The platform takes no part.
    friend bool operator==(const AchievementSample& left, const AchievementSample& right)
    {
        return left.m_apiKey == right.m_apiKey && left.m_unlockDate == right.m_unlockDate;
    }

private:
    std::string m_apiKey;
    SampleTime m_unlockDate;
};

// The minutes the user played on one platform on the day that starts at `time`.
class GameTimeSample : public StatisticSample {
public:
    GameTimeSample(fundamentals::SupportedPlatform platform, std::int64_t timeSum, SampleTime time);

    std::int64_t timeSum() const { return m_timeSum; }
    SampleTime time() const { return m_time; }
    // {"timeSum", "platformId"}: the day is the bucket's.
    Poco::JSON::Object::Ptr toJson() const override;
    std::unique_ptr<StatisticSample> clone() const override;
    SampleTime bucketTime() const override { return m_time; }

    friend bool operator==(const GameTimeSample& left, const GameTimeSample& right)
    {
        return left.m_timeSum == right.m_timeSum && left.m_time == right.m_time;
    }

private:
    std::int64_t m_timeSum;
    SampleTime m_time;
};

// A game the user acquired.
class OwnedGameSample : public StatisticSample {
public:
    OwnedGameSample(fundamentals::GameReleaseKey releaseKey, SampleTime purchaseDate);

    const fundamentals::GameReleaseKey& releaseKey() const { return m_releaseKey; }
    SampleTime purchaseDate() const { return m_purchaseDate; }
    // {"grk", "purchaseDate", "platformId"}.
    Poco::JSON::Object::Ptr toJson() const override;
    std::unique_ptr<StatisticSample> clone() const override;
    SampleTime bucketTime() const override { return m_purchaseDate; }

    friend bool operator==(const OwnedGameSample& left, const OwnedGameSample& right)
    {
        return left.m_releaseKey == right.m_releaseKey && left.m_purchaseDate == right.m_purchaseDate;
    }

private:
    fundamentals::GameReleaseKey m_releaseKey;
    SampleTime m_purchaseDate;
};

}  // namespace tolvan::statistics
