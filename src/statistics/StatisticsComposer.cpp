/*
 * Turns a histogram request into the JSON sent back for it, in two passes through handleAction.
 * The first pass visits the fetch action and hands unit and start to the provider. The second
 * visits the fetched action, sorts its samples into a histogram and publishes the result. The
 * factory at the end picks the composer and wires the provider.
 */
#include "statistics/StatisticsComposer.h"

#include "fundamentals/DynamicCast.h"
#include "fundamentals/SingleGameMode.h"
#include "preferences/Preferences.h"
#include "statistics/Histogram.h"
#include "statistics/StatisticsActions.h"
#include "statistics/StatisticsSampleProvider.h"

#include <utility>

namespace tolvan::statistics {

namespace {

// The fetched samples of the unit's class in one histogram; a sample of another class is the
// cast's traced error.
template <typename Sample>
Poco::JSON::Array::Ptr composedBuckets(const HistogramStatisticsFetchedAction& action)
{
    Histogram histogram(action.fetchContext().since);
    for (const auto& sample : action.samples()) {
        const Sample& typed = fundamentals::dynamicCast<Sample>(sample);
        // The action is const and keeps its samples, while the histogram owns what it is given, so
        // it gets a copy.
        auto copy = std::make_unique<Sample>(typed);
        // Read before the call: arguments are evaluated in no fixed order, so copy could already
        // be emptied by the move.
        const SampleTime time = copy->bucketTime();
        histogram.addSample(time, std::move(copy));
    }
    return histogram.bucketsToJson();
}

}  // namespace

StatisticsComposer::~StatisticsComposer() = default;

PollingStatisticsComposer::PollingStatisticsComposer(std::unique_ptr<StatisticsSampleProvider> provider)
    : m_provider(std::move(provider))
{
}

// Defined here, where StatisticsSampleProvider is a complete type; the header only declares it,
// and unique_ptr needs the full type to delete it.
PollingStatisticsComposer::~PollingStatisticsComposer() = default;

void PollingStatisticsComposer::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void PollingStatisticsComposer::visit(const FetchHistogramStatisticsAction& action)
{
    switch (action.requestedUnit()) {
    case UnitType::Achievements:
    case UnitType::GameTimes:
    case UnitType::Games:
        m_provider->provide(action.requestedUnit(), action.histogramDataSince());
        break;
    }
}

void PollingStatisticsComposer::visit(const HistogramStatisticsFetchedAction& action)
{
    const UnitType unit = action.fetchContext().unitType;
    Poco::JSON::Array::Ptr buckets;
    switch (unit) {
    case UnitType::Achievements:
        buckets = composedBuckets<AchievementSample>(action);
        break;
    case UnitType::GameTimes:
        buckets = composedBuckets<GameTimeSample>(action);
        break;
    case UnitType::Games:
        buckets = composedBuckets<OwnedGameSample>(action);
        break;
    default:
        // An unknown unit has no sample class to cast to, so nothing is published for it.
        return;
    }
    publishAction<SendHistogramStatisticsAction>(buckets, toString(unit), action.overallCount());
}

std::unique_ptr<StatisticsComposer> makeStatisticsComposer(const fundamentals::SingleGameMode& singleGameMode,
                                                           scheduling::OperationExecutor& executor,
                                                           http::AuthenticatedRequestSender& sender)
{
    if (singleGameMode.enabled) {
        return std::make_unique<NullStatisticsComposer>();
    }
    // The lambda holds sender by reference, so the sender must outlive the composer that owns this
    // provider.
    auto provider = std::make_unique<StatisticsSampleProvider>(
        sender, executor, std::make_unique<communication::ActionPublisher>(),
        [&sender](const fundamentals::AbortSignal& abort) { return connectedPlatforms(sender, abort); },
        &preferences::provider::clientLanguage);
    return std::make_unique<PollingStatisticsComposer>(std::move(provider));
}

}  // namespace tolvan::statistics
