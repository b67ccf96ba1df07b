#include "statistics/StatisticsComposer.h"

namespace tolvan::statistics {

StatisticsComposer::~StatisticsComposer() = default;

namespace {

class NullStatisticsComposer final : public StatisticsComposer {
public:
    bool isCollecting() const override { return false; }
};

}  // namespace

std::unique_ptr<StatisticsComposer> makeStatisticsComposer(const fundamentals::SingleGameMode& /*singleGameMode*/,
                                                           scheduling::OperationExecutor& /*executor*/,
                                                           http::AuthenticatedRequestSender& /*sender*/)
{
    return std::make_unique<NullStatisticsComposer>();
}

}  // namespace tolvan::statistics
