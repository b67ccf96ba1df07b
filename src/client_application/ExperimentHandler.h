#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"

namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::client_application {

// Writes the experiments of each retrieved remote configuration into the main database's table of
// known experiments, on the given executor; rows of experiments that are gone stay. The action
// arrives on the main thread; the executor must outlive the handler.
class ExperimentHandler : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    explicit ExperimentHandler(scheduling::OperationExecutor& executor);

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const communication::RemoteConfigRetrievedAction& action) override;

private:
    scheduling::OperationExecutor& m_executor;
};

}  // namespace tolvan::client_application
