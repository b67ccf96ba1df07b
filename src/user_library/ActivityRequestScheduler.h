#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/SimpleClock.h"

#include <chrono>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::user_library {

// Answers the pages' requests of a game's activity feed and of the friends' recently played
// sessions: every feed request with one ActivityFeedRetrievedAction, every sessions request with
// the sessions or an error reply to the page's command. The sessions are kept per user in the main
// database and fetched again once older than the configured maximum age. Actions arrive on the main
// thread, which only starts an operation of the executor; the requests run on its workers, and the
// answers are published where its consumers run (the polling main thread). No state between
// requests. The sender, the executor and the clock (the time the sessions are stamped and aged
// with) must outlive the scheduler and every operation it started.
class ActivityRequestScheduler : public communication::ActionMonitor,
                                 public communication::ActionPublisher,
                                 public communication::ActionVisitor {
public:
    ActivityRequestScheduler(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor);
    ActivityRequestScheduler(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor,
                             const fundamentals::SimpleClock<std::chrono::system_clock>& clock);
    ~ActivityRequestScheduler() override;

    void handleAction(const communication::Action& action) override;

    using communication::ActionVisitor::visit;
    void visit(const RetrieveActivityFeedAction& action) override;
    void visit(const communication::RetrieveFriendsRecentPlaySessionsAction& action) override;

private:
    http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor& m_executor;
    const fundamentals::SimpleClock<std::chrono::system_clock>& m_clock;
};

}  // namespace tolvan::user_library
