#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"

namespace tolvan::scheduling {
class OperationExecutor;
class SubSystemController;
}  // namespace tolvan::scheduling

namespace tolvan::user_library {

// Forgets, in the main database, a user's library releases of a platform whose account was
// disconnected; the library service is not told. Actions arrive on the main thread, which only
// starts the work; the delete runs on a worker of the executor in a transaction of its own, and
// the outcome is logged on the thread that polls the executor. Both references must outlive it.
class LibraryReleaseSynchronizer : public communication::ActionMonitor,
                                   public communication::ActionPublisher,
                                   public communication::ActionVisitor {
public:
    LibraryReleaseSynchronizer(scheduling::OperationExecutor& executor,
                               scheduling::SubSystemController& subSystemController);
    ~LibraryReleaseSynchronizer() override;

    void handleAction(const communication::Action& action) override;

    using communication::ActionVisitor::visit;
    void visit(const external_platforms::PruneLibraryReleasesAction& action) override;

private:
    scheduling::OperationExecutor& m_executor;
    // Handed over by the client core like to the other synchronisers; pruning needs no task of it.
    [[maybe_unused]] scheduling::SubSystemController& m_subSystemController;
};

}  // namespace tolvan::user_library
