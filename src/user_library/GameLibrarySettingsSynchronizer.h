#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::user_library {

// Makes the tags and hidden flag a game has on another platform the user's own settings of that
// release at the library service, when they differ from what the user's library holds locally. The
// local tables are only read. Actions arrive on the main thread, which only starts the work; the
// comparison and the request run on a worker of the executor, whose consumers log the outcome on
// the thread that polls it. Both references must outlive the synchroniser.
class GameLibrarySettingsSynchronizer : public communication::ActionMonitor,
                                        public communication::ActionPublisher,
                                        public communication::ActionVisitor {
public:
    GameLibrarySettingsSynchronizer(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor);
    ~GameLibrarySettingsSynchronizer() override;

    void handleAction(const communication::Action& action) override;

    using communication::ActionVisitor::visit;
    void visit(const external_platforms::ImportedGameLibrarySettingsAction& action) override;

private:
    http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor& m_executor;
};

}  // namespace tolvan::user_library
