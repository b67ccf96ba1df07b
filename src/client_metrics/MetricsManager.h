#pragma once

#include "client_metrics/ApplicationFocusMetricsProcessor.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/MetricsEnumerations.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "http/RequestSender.h"
#include "presence/Presence.h"
#include "scheduling/OperationExecutor.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tolvan::metrics {
class UserVisitTracker;
}

namespace tolvan::client_metrics {

namespace internals {
class MetricsSender;
}

// Decides when the client reports a usage event: every watched action, focus change and finished
// download becomes one operation on the application's executor, which posts the event (waiting up
// to a minute for connectivity); a failed event is logged and lost. Ties events to a visit, gives
// every request of the sender "X-Instance" and "X-Visit", and at shut-down sends the closing event
// on an executor of its own before it publishes MetricsManagerShutdownAction. The main thread is
// never kept waiting for the network. Main thread only, except the header provider.
class MetricsManager : public QObject,
                       public communication::ActionMonitor,
                       public communication::ActionPublisher,
                       public communication::ActionVisitor {
    Q_OBJECT
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    // The clock (for the visits and the offline waits) must outlive the manager and its operations.
    MetricsManager(scheduling::OperationExecutor& executor, http::AuthenticatedRequestSender& sender,
                   presence::Presence presence, const Clock& clock = fundamentals::stdChronoClock);
    ~MetricsManager() override;

    // The polled step: the focus processor, the closing event's outcome and the download metrics.
    void processData();
    // Sends the closing event when a visit is open, then publishes MetricsManagerShutdownAction
    // (at once without a visit). Returns at once.
    void shutdown();
    bool isShutdown() const { return m_shutdown; }
    // The installation's id, made and stored on first use.
    const std::string& clientInstanceId() const { return m_clientInstanceId; }
    // Starts a visit with a new id (unless one goes on) and returns the visit's id.
    std::string createLoginVisitId();
    // "X-Instance", and "X-Visit" while the manager lives and a visit has started.
    http::ExtraHeadersProvider metricsHeadersProvider() const;

    // Keeps shutdown() from announcing its end, as a metrics back end that never answers would.
    void withholdShutdownCompletion(bool withhold) { m_withholdShutdownCompletion = withhold; }

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const authentication::ClientAuthenticatedAction& action) override;
    void visit(const communication::ClientLaunchMetricsAction& action) override;
    void visit(const frontend_communication::FrontendMetricsAction& action) override;
    void visit(const frontend_communication::SettingChangedMetricsAction& action) override;
    void visit(const communication::GameInstalledMetricsAction& action) override;
    void visit(const communication::GameLaunchedAction& action) override;
    void visit(const external_platforms::PluginConnectedMetricsAction& action) override;
    void visit(const presence::PresenceChangedAction& action) override;
    void visit(const user_library::ExecutableFileLinkedAction& action) override;

public slots:
    void onSendClientFocused(const tolvan::fundamentals::metrics::ClientFocusTriggerType& trigger);
    void onSendClientBlurred(const tolvan::fundamentals::metrics::UserActionType& action);

private:
    using EventCall = std::function<void(internals::MetricsSender&, const std::string& date, const std::string& uuid)>;

    // One event as an operation: the offline wait, then the producer; the outcome logged.
    void sendMetrics(std::function<void(const fundamentals::AbortSignal&)> producer, const std::string& type,
                     std::function<void(bool)> callback);
    // An event sent through a fresh metrics sender with the current date and a new uuid.
    void sendEvent(const std::string& type, EventCall call);
    void finishShutdown();

    bool m_shutdown = false;
    std::string m_clientInstanceId;
    ApplicationFocusMetricsProcessor m_focusProcessor;
    const Clock& m_clock;
    std::shared_ptr<metrics::UserVisitTracker> m_visitTracker;
    scheduling::OperationExecutor& m_executor;
    scheduling::OperationExecutor m_closingExecutor;
    http::AuthenticatedRequestSender& m_sender;
    presence::Presence m_presence;
    bool m_withholdShutdownCompletion = false;
    // The closing event is in flight.
    bool m_closing = false;
};

}  // namespace tolvan::client_metrics
