#include "frontend_communication/StatisticsBridge.h"

#include "error_handling/TracedError.h"
#include "frontend_communication/MessageSender.h"
#include "frontend_communication/internals/CommandCallbacks.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "statistics/StatisticsActions.h"
#include "statistics/UnitType.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>

#include <chrono>
#include <sstream>

namespace tolvan::frontend_communication {

namespace {

constexpr std::chrono::seconds defaultStatisticsPeriod{31536000};

}  // namespace

StatisticsCommandHandler::StatisticsCommandHandler(MessageSender& messageSender) : CommandHandler(messageSender) {}

StatisticsCommandHandler::~StatisticsCommandHandler() = default;

void StatisticsCommandHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    internals::enterCommandCallbacks<StatisticsCommandHandler>(
        callbacks, *this, {{"GetStatistics", &StatisticsCommandHandler::onGetStatistics}});
}

void StatisticsCommandHandler::onGetStatistics(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    const Poco::JSON::Object& object = internals::requiredArguments(arguments);
    using Err = error_handling::TracedError;
    statistics::SampleTime since = fundamentals::chrono_algorithms::epochNow() - defaultStatisticsPeriod;
    if (object.has("histogramDataSince") && !object.isNull("histogramDataSince")) {
        since = statistics::SampleTime(std::chrono::seconds(
            json::extractField<std::uint32_t, Err>("GetStatistics request", object, "histogramDataSince")));
    }
    const auto unit =
        statistics::toUnitType(json::extractField<std::string, Err>("GetStatistics request", object, "unitType"));
    publishAction<statistics::FetchHistogramStatisticsAction>(unit, since);
}

StatisticsSender::StatisticsSender(MessageSender& messageSender) : m_messageSender(messageSender) {}

StatisticsSender::~StatisticsSender() = default;

void StatisticsSender::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void StatisticsSender::visit(const statistics::SendHistogramStatisticsAction& action)
{
    fundamentals::JsonMessageBuilder message;
    auto& arguments = message.makeCommand("HistogramData");
    arguments.addNumericUnsignedProperty("overallCount", action.overallCount());
    std::ostringstream buckets;
    action.histogramJson().stringify(buckets);
    arguments.addObjectFromLiteral("buckets", buckets.str());
    arguments.addStringProperty("unitType", action.unitType());
    m_messageSender.publishToJs(message.toString());
}

}  // namespace tolvan::frontend_communication
