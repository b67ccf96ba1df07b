#pragma once

#include "client_base/FocusState.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/MetricsEnumerations.h"
#include "fundamentals/Stopwatch.h"
#include "fundamentals/TrayState.h"

#include <QObject>

#include <chrono>
#include <utility>
#include <vector>

namespace tolvan::client_metrics {

// Decides when the client counts as focused or blurred for the usage metrics and why. Each focus
// change stands for more than 200 ms before it is reported, a blur overtaken by a later focus is
// dropped, and the reason of a focus (a notification answered) or of a blur (a title-bar button)
// travels with the signal. Main thread only: actions arrive there and processData() is called from
// the main loop; no locks.
class ApplicationFocusMetricsProcessor : public QObject,
                                         public communication::ActionMonitor,
                                         public communication::ActionVisitor {
    Q_OBJECT

public:
    using Clock = fundamentals::Stopwatch::Clock;

    ApplicationFocusMetricsProcessor();
    // The clock must outlive the processor.
    explicit ApplicationFocusMetricsProcessor(const Clock& clock);
    ~ApplicationFocusMetricsProcessor() override;

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const communication::ApplicationFocusStateChangedAction& action) override;
    void visit(const desktop_notifications::DesktopNotificationTriggeredAction& action) override;
    void visit(const communication::TrayStateChangedAction& action) override;
    void visit(const ui::WindowManipulationAction& action) override;

    // Reports the changes that are more than 200 ms old, the latest inserted first, and forgets a
    // title-bar press more than 400 ms old.
    void processData();
    void sendMetricsEvent(const client_base::FocusState& state, const std::chrono::milliseconds& time);
    fundamentals::metrics::ClientFocusTriggerType triggerType() const { return m_triggerType; }
    fundamentals::TrayState trayState() const { return m_trayState; }

signals:
    void sendClientFocused(fundamentals::metrics::ClientFocusTriggerType trigger);
    void sendClientBlurred(fundamentals::metrics::UserActionType action);

private:
    using PendingChange = std::pair<client_base::FocusState, std::chrono::milliseconds>;

    std::chrono::milliseconds now() const { return m_stopwatch.elapsed(); }
    // The pending change to that state, or null.
    const PendingChange* pendingChange(client_base::FocusState state) const;

    fundamentals::metrics::ClientFocusTriggerType m_triggerType = fundamentals::metrics::ClientFocusTriggerType::Manual;
    fundamentals::TrayState m_trayState = fundamentals::TrayState::Unknown;
    fundamentals::metrics::UserActionType m_userAction = fundamentals::metrics::UserActionType::Switch;
    const Clock& m_clock;
    fundamentals::Stopwatch m_stopwatch;
    std::chrono::milliseconds m_lastWindowManipulation{0};
    // One entry per focus state, in the order of first insertion; an overwritten entry keeps its
    // place. At most three entries, so a vector serves as the map.
    std::vector<PendingChange> m_pendingChanges;
};

}  // namespace tolvan::client_metrics
