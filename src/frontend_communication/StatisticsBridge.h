#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "frontend_communication/CommandHandler.h"

#include <Poco/SharedPtr.h>

namespace Poco::JSON {
class Object;
}

namespace tolvan::frontend_communication {

// "GetStatistics" {"unitType", optional "histogramDataSince"} becomes a
// FetchHistogramStatisticsAction (a year back when no start is given). Main thread only.
class StatisticsCommandHandler : public CommandHandler, public communication::ActionPublisher {
public:
    explicit StatisticsCommandHandler(MessageSender& messageSender);
    ~StatisticsCommandHandler() override;

    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override;
    // A missing or malformed member, or an unknown unit, fails the command in the dispatcher.
    void onGetStatistics(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

// "HistogramData" for every SendHistogramStatisticsAction, in every window that has one.
class StatisticsSender : public communication::ActionVisitor, public communication::ActionMonitor {
public:
    explicit StatisticsSender(MessageSender& messageSender);
    ~StatisticsSender() override;

    void visit(const statistics::SendHistogramStatisticsAction& action) override;
    void handleAction(const communication::Action& action) override;

private:
    MessageSender& m_messageSender;
};

}  // namespace tolvan::frontend_communication
