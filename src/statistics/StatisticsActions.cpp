/*
 * Implements the three messages a histogram request passes through: the request, its fetched
 * samples and the finished JSON. execute hands the action to a visitor, and clone makes an
 * independent copy through the copy constructor. The two actions with owned or reference-counted
 * data therefore write that constructor by hand.
 */
#include "statistics/StatisticsActions.h"

#include "communication/ActionVisitor.h"

#include <Poco/JSON/Parser.h>

#include <sstream>
#include <utility>

namespace tolvan::statistics {

void FetchHistogramStatisticsAction::execute(communication::ActionVisitor& visitor) const
{
    // Here *this has the concrete type, which selects the visit overload; that is why each action
    // repeats this body instead of inheriting it.
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> FetchHistogramStatisticsAction::clone() const
{
    return std::make_unique<FetchHistogramStatisticsAction>(*this);
}

HistogramStatisticsFetchedAction::HistogramStatisticsFetchedAction(UnitType unit, SampleTime since, Samples samples,
                                                                   std::uint32_t overallCount)
    : m_context{unit, since}, m_samples(std::move(samples)), m_overallCount(overallCount)
{
}

// Written out because a vector of unique_ptr cannot be copied; clone relies on it.
HistogramStatisticsFetchedAction::HistogramStatisticsFetchedAction(const HistogramStatisticsFetchedAction& other)
    : Action(other), m_context(other.m_context), m_overallCount(other.m_overallCount)
{
    m_samples.reserve(other.m_samples.size());
    for (const auto& sample : other.m_samples) {
        m_samples.push_back(sample->clone());
    }
}

void HistogramStatisticsFetchedAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> HistogramStatisticsFetchedAction::clone() const
{
    return std::make_unique<HistogramStatisticsFetchedAction>(*this);
}

// A null array becomes an empty one, so histogramJson and the copy constructor can dereference
// m_histogram without a check.
SendHistogramStatisticsAction::SendHistogramStatisticsAction(Poco::JSON::Array::Ptr histogramJson, std::string unitType,
                                                             std::uint32_t overallCount)
    : m_histogram(histogramJson.isNull() ? Poco::JSON::Array::Ptr(new Poco::JSON::Array()) : std::move(histogramJson)),
      m_unitType(std::move(unitType)), m_overallCount(overallCount)
{
}

SendHistogramStatisticsAction::SendHistogramStatisticsAction(const SendHistogramStatisticsAction& other)
    : Action(other), m_unitType(other.m_unitType), m_overallCount(other.m_overallCount)
{
    // A deep copy: no two actions share the array.
    std::ostringstream text;
    // Copying the Ptr would only add a reference to the same array, so the content goes through
    // text and is parsed into a new one.
    other.m_histogram->stringify(text);
    m_histogram = Poco::JSON::Parser().parse(text.str()).extract<Poco::JSON::Array::Ptr>();
}

void SendHistogramStatisticsAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> SendHistogramStatisticsAction::clone() const
{
    return std::make_unique<SendHistogramStatisticsAction>(*this);
}

}  // namespace tolvan::statistics
