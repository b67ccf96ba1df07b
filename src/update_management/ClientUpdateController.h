#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/ConcurrentQueue.h"

#include <QObject>

#include <memory>

namespace tolvan::process_launching {
class ProcessLauncher;
}
namespace tolvan::scheduling {
class SleepController;
}
namespace tolvan::updater_metadata {
class UpdateScheduler;
}

namespace tolvan::update_management {

// Runs the background self-update check of the running client and carries its outcome to the
// pages as SelfUpdateStateChangedActions; starts an on-demand check on CheckForSelfUpdateAction.
// The scheduler's signals arrive on its timer thread and are only queued there; processData()
// acts on them on the main thread, in their order. Construct, poll and destroy on the main thread.
class ClientUpdateController : public QObject,
                               public virtual communication::ActionMonitor,
                               public communication::ActionVisitor,
                               public communication::ActionPublisher {
public:
    // The scheduler starts from the stored time of the last check.
    ClientUpdateController(const scheduling::SleepController& sleepController,
                           std::unique_ptr<process_launching::ProcessLauncher> launcher);
    // Relays the given scheduler's signals.
    explicit ClientUpdateController(std::unique_ptr<updater_metadata::UpdateScheduler> scheduler);
    ~ClientUpdateController() override;

    // Runs the queued calls in their order.
    void processData();

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const communication::CheckForSelfUpdateAction& action) override;

    updater_metadata::UpdateScheduler& scheduler() { return *m_scheduler; }

private:
    using PendingCall = void (ClientUpdateController::*)();

    void connectScheduler();
    void onUpdateCheckStarted();
    void onUpdateChecked();
    void onUpdateAvailable();
    void onNoUpdateAvailable();
    void onUpdateCheckFailed();

    std::unique_ptr<updater_metadata::UpdateScheduler> m_scheduler;
    fundamentals::ConcurrentQueue<PendingCall> m_pendingCalls;
};

}  // namespace tolvan::update_management
