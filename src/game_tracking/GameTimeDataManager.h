#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <functional>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::game_tracking::game_time {

// Keeps the backend's play time of other stores' games in step with what their imports report, and
// touches a launched game of another store so its backend knows it was played. Each action becomes
// independent operations of the executor; no database session is held across a request.
class GameTimeDataManager : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    using OfflineQuery = std::function<bool()>;
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    static constexpr std::chrono::milliseconds offlinePollInterval{300};
    static constexpr std::chrono::minutes offlineWaitLimit{1};

    // Without a query, the process-wide online state is asked; without a clock, the real one runs.
    GameTimeDataManager(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor,
                        OfflineQuery isOffline = {}, const Clock* clock = nullptr);
    ~GameTimeDataManager() override;

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const GameTimesUpdatedAction& action) override;
    void visit(const communication::GameLaunchedAction& action) override;

private:
    http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor& m_executor;
    const OfflineQuery m_isOffline;
    const Clock& m_clock;
};

}  // namespace tolvan::game_tracking::game_time
