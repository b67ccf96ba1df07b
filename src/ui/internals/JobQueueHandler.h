#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "frontend_communication/CommandHandler.h"
#include "fundamentals/PauseState.h"
#include "fundamentals/SimpleClock.h"
#include "http/BytesPerSecond.h"
#include "scheduling/JobActions.h"
#include "ui/internals/UiEventsPublisher.h"

#include <chrono>
#include <string>

namespace tolvan::ui::internals {

// The downloads list of the client window: keeps the page's picture of the job queue current with
// "JobQueueStateChanged" (every job with its sizes, state, phase and progress, the totals, speed and
// pause reasons), sending a change of the job set, order, state or phase at once and progress alone
// at most every 20 ms; and turns the list's commands into UI events and actions. A progress-only
// change inside the 20 ms waits and is sent from `serviceCalls` once they have passed. Main thread
// only.
class JobQueueHandler : public frontend_communication::CommandHandler,
                        public communication::ActionMonitor,
                        public UiEventsPublisher,
                        public communication::ActionPublisher,
                        public communication::ActionVisitor {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    JobQueueHandler(frontend_communication::MessageSender& messageSender, fundamentals::PauseState pauseState);
    JobQueueHandler(frontend_communication::MessageSender& messageSender, fundamentals::PauseState pauseState,
                    const Clock& clock);
    ~JobQueueHandler() override;

    void registerMessageFromBrowserCallbacks(frontend_communication::MessageFromBrowserCallbacks& callbacks) override;
    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const http::DownloadSpeedChangedAction& action) override;
    void visit(const scheduling::JobPauseStateChangedAction& action) override;
    void visit(const scheduling::JobQueueStateChanged& action) override;

    void initialize();
    void sendUpdate(const std::string& reason);
    // The reason a new job list is worth sending, or none.
    fundamentals::Optional<std::string> shouldSendUpdateOnStateChange(const scheduling::JobPresentationList& jobs);
    // Sends a progress change held back by the throttle once its interval has passed.
    void serviceCalls();

private:
    void reportProductPauseStateChange(const fundamentals::PauseState& pauseState);
    bool throttleExpired() const;
    void onDownloadsChanged(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onDownloadsListOrderChanged(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onDownloadsListJobDeleted(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onDownloadsListJobItemOpened(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onDownloadsListPauseAll();
    void onDownloadsListResumeAll();
    void onDownloadsListClear();
    void onTotalJobProgress(const Poco::SharedPtr<Poco::JSON::Object>& arguments);

    scheduling::JobPresentationList m_jobs;
    fundamentals::Optional<scheduling::JobPresentationList> m_heldBack;
    http::BytesPerSecond m_speed;
    bool m_bandwidthLimitActive = false;
    fundamentals::PauseState m_pauseState;
    bool m_initialized = false;
    const Clock& m_clock;
    std::chrono::steady_clock::time_point m_throttleStart;
    std::chrono::milliseconds m_throttleInterval{20};
};

}  // namespace tolvan::ui::internals
