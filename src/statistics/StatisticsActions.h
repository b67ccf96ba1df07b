#pragma once

#include "communication/Action.h"
#include "statistics/StatisticSample.h"
#include "statistics/UnitType.h"

#include <Poco/JSON/Array.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::statistics {

using Samples = std::vector<std::unique_ptr<StatisticSample>>;

// The unit and start of the request a fetched result answers.
struct HistogramFetchContext {
    UnitType unitType;
    SampleTime since;
};

// The page asks for the histogram of a unit since a time.
class FetchHistogramStatisticsAction : public communication::Action {
public:
    FetchHistogramStatisticsAction(UnitType unit, SampleTime since) : m_unit(unit), m_since(since) {}

    UnitType requestedUnit() const { return m_unit; }
    SampleTime histogramDataSince() const { return m_since; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    UnitType m_unit;
    SampleTime m_since;
};

// The samples and the overall count of one request; the action owns its samples, a copy clones them.
class HistogramStatisticsFetchedAction : public communication::Action {
public:
    HistogramStatisticsFetchedAction(UnitType unit, SampleTime since, Samples samples, std::uint32_t overallCount);
    HistogramStatisticsFetchedAction(const HistogramStatisticsFetchedAction& other);

    const HistogramFetchContext& fetchContext() const { return m_context; }
    const Samples& samples() const { return m_samples; }
    std::uint32_t overallCount() const { return m_overallCount; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    HistogramFetchContext m_context;
    Samples m_samples;
    std::uint32_t m_overallCount;
};

// The histogram the pages are to show.
class SendHistogramStatisticsAction : public communication::Action {
public:
    SendHistogramStatisticsAction(Poco::JSON::Array::Ptr histogramJson, std::string unitType,
                                  std::uint32_t overallCount);
    SendHistogramStatisticsAction(const SendHistogramStatisticsAction& other);

    const Poco::JSON::Array& histogramJson() const { return *m_histogram; }
    const std::string& unitType() const { return m_unitType; }
    std::uint32_t overallCount() const { return m_overallCount; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    Poco::JSON::Array::Ptr m_histogram;
    std::string m_unitType;
    std::uint32_t m_overallCount;
};

}  // namespace tolvan::statistics
