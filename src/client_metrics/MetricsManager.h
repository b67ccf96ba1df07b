#pragma once

#include "client_base/FocusState.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "http/RequestSender.h"
#include "presence/Presence.h"

#include <string>

namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::client_metrics {

// The client's usage metrics: the ids that tie the events of one installation and one login visit
// together, the headers the pages' metrics requests carry, and the closing event at shut-down. The
// events themselves are not sent by this form. Main thread.
class MetricsManager : public communication::ActionMonitor,
                       public communication::ActionVisitor,
                       public communication::ActionPublisher {
public:
    MetricsManager(scheduling::OperationExecutor& executor, http::AuthenticatedRequestSender& sender,
                   presence::Presence presence);
    ~MetricsManager() override;

    // The installation's id, made and stored on first use.
    const std::string& clientInstanceId() const { return m_clientInstanceId; }
    // A new random id for one visit of the login page.
    std::string createLoginVisitId() const;
    // "X-Instance" with the installation's id.
    http::ExtraHeadersProvider metricsHeadersProvider() const;
    void processData();
    // Ends the metrics: the closing event when the client was focused, then
    // MetricsManagerShutdownAction.
    void shutdown();

    // Keeps shutdown() from announcing its end, as a metrics back end that never answers would.
    void withholdShutdownCompletion(bool withhold) { m_withholdShutdownCompletion = withhold; }
    bool isShutDown() const { return m_shutDown; }
    presence::Presence lastPresence() const { return m_presence; }
    scheduling::OperationExecutor& executor() const { return m_executor; }
    http::AuthenticatedRequestSender& sender() const { return m_sender; }

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const communication::ApplicationFocusStateChangedAction& action) override;

private:
    scheduling::OperationExecutor& m_executor;
    http::AuthenticatedRequestSender& m_sender;
    presence::Presence m_presence;
    std::string m_clientInstanceId;
    client_base::FocusState m_focusState = client_base::FocusState::Unknown;
    bool m_withholdShutdownCompletion = false;
    bool m_shutDown = false;
};

}  // namespace tolvan::client_metrics
