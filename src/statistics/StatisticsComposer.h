#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"

#include <memory>

namespace tolvan::fundamentals {
struct SingleGameMode;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::statistics {

class StatisticsSampleProvider;

// Composes the client's statistics histograms and sends them.
class StatisticsComposer {
public:
    virtual ~StatisticsComposer();
    // Whether this composer collects anything.
    virtual bool isCollecting() const = 0;
};

// Answers nothing: the single-game client has no statistics page.
class NullStatisticsComposer final : public StatisticsComposer {
public:
    bool isCollecting() const override { return false; }
};

// Answers every FetchHistogramStatisticsAction: its provider gathers the samples in the background,
// and the fetched samples are sorted into one bucket per UTC day and sent as a
// SendHistogramStatisticsAction. Keeps nothing between requests. Main thread.
class PollingStatisticsComposer final : public communication::ActionPublisher,
                                        public communication::ActionVisitor,
                                        public communication::ActionMonitor,
                                        public StatisticsComposer {
public:
    explicit PollingStatisticsComposer(std::unique_ptr<StatisticsSampleProvider> provider);
    ~PollingStatisticsComposer() override;

    bool isCollecting() const override { return true; }
    void handleAction(const communication::Action& action) override;
    void visit(const FetchHistogramStatisticsAction& action) override;
    void visit(const HistogramStatisticsFetchedAction& action) override;

private:
    std::unique_ptr<StatisticsSampleProvider> m_provider;
};

// The null composer in single-game mode; else a polling composer whose provider asks the backend
// through the sender on the executor's workers.
std::unique_ptr<StatisticsComposer> makeStatisticsComposer(const fundamentals::SingleGameMode& singleGameMode,
                                                           scheduling::OperationExecutor& executor,
                                                           http::AuthenticatedRequestSender& sender);

}  // namespace tolvan::statistics
