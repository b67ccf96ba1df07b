#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
class SubSystemController;
}  // namespace tolvan::scheduling

namespace tolvan::user_library {

// Turns the achievement actions of the external platforms into work: an upload task per game for
// the unlocks a plug-in imported, and the removal of a platform's cached achievements of the user
// once the user's account of that platform is no longer linked. Actions arrive on the main thread,
// which only starts the work; database and network work run on the executor's workers or on the
// task's sub-system, and outcomes are logged (or a prune published) on the thread that polls the
// executor. The references must outlive it, and the executor must have run or dropped its
// operations before it goes.
class AchievementsSynchronizer : public communication::ActionMonitor,
                                 public communication::ActionPublisher,
                                 public communication::ActionVisitor {
public:
    AchievementsSynchronizer(scheduling::OperationExecutor& executor, http::AuthenticatedRequestSender& sender,
                             scheduling::SubSystemController& subSystemController);
    ~AchievementsSynchronizer() override;

    void handleAction(const communication::Action& action) override;

    using communication::ActionVisitor::visit;
    void visit(const external_platforms::ImportedUnlockedAchievementsAction& action) override;
    void visit(const external_platforms::PruneAchievementsAction& action) override;
    void visit(const external_platforms::StartPlatformAchievementSyncAction& action) override;

private:
    scheduling::OperationExecutor& m_executor;
    http::AuthenticatedRequestSender& m_sender;
    scheduling::SubSystemController& m_subSystemController;
};

}  // namespace tolvan::user_library
