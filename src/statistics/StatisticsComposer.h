#pragma once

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

// Composes the client's statistics histograms and sends them.
class StatisticsComposer {
public:
    virtual ~StatisticsComposer();
    // Whether this composer collects anything.
    virtual bool isCollecting() const = 0;
};

// The composer of the session. No statistics are collected by this client, so it is the null composer
// whatever the mode.
std::unique_ptr<StatisticsComposer> makeStatisticsComposer(const fundamentals::SingleGameMode& singleGameMode,
                                                           scheduling::OperationExecutor& executor,
                                                           http::AuthenticatedRequestSender& sender);

}  // namespace tolvan::statistics
