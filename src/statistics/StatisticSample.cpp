/*
 * Builds the concrete samples and renders them as the JSON objects that fill a histogram's
 * buckets. Dates are written as whole seconds since the epoch. clone copies through the derived
 * type, so a sample held by a base pointer keeps its kind and its fields.
 */
#include "statistics/StatisticSample.h"

#include <utility>

namespace tolvan::statistics {

namespace {

Poco::Int64 sampleSeconds(SampleTime time)
{
    return static_cast<Poco::Int64>(time.time_since_epoch().count());
}

}  // namespace

AchievementSample::AchievementSample(fundamentals::SupportedPlatform platform, std::string apiKey,
                                     SampleTime unlockDate)
    : StatisticSample(std::move(platform)), m_apiKey(std::move(apiKey)), m_unlockDate(unlockDate)
{
}

Poco::JSON::Object::Ptr AchievementSample::toJson() const
{
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object();
    object->set("apiKey", m_apiKey);
    object->set("unlockDate", sampleSeconds(m_unlockDate));
    object->set("platformId", platform().str());
    return object;
}

// The base's copy constructor is protected, so code that holds only a StatisticSample cannot slice
// it and has to copy through this call.
std::unique_ptr<StatisticSample> AchievementSample::clone() const
{
    return std::make_unique<AchievementSample>(*this);
}

GameTimeSample::GameTimeSample(fundamentals::SupportedPlatform platform, std::int64_t timeSum, SampleTime time)
    : StatisticSample(std::move(platform)), m_timeSum(timeSum), m_time(time)
{
}

Poco::JSON::Object::Ptr GameTimeSample::toJson() const
{
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object();
    object->set("timeSum", static_cast<Poco::Int64>(m_timeSum));
    object->set("platformId", platform().str());
    return object;
}

std::unique_ptr<StatisticSample> GameTimeSample::clone() const
{
    return std::make_unique<GameTimeSample>(*this);
}

// The base is initialised before the members, so the platform is read while releaseKey is still
// whole; read after the move into m_releaseKey, it would come from a moved-from key.
OwnedGameSample::OwnedGameSample(fundamentals::GameReleaseKey releaseKey, SampleTime purchaseDate)
    : StatisticSample(releaseKey.platform()), m_releaseKey(std::move(releaseKey)), m_purchaseDate(purchaseDate)
{
}

Poco::JSON::Object::Ptr OwnedGameSample::toJson() const
{
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object();
    object->set("grk", m_releaseKey.str());
    object->set("purchaseDate", sampleSeconds(m_purchaseDate));
    object->set("platformId", platform().str());
    return object;
}

std::unique_ptr<StatisticSample> OwnedGameSample::clone() const
{
    return std::make_unique<OwnedGameSample>(*this);
}

}  // namespace tolvan::statistics
