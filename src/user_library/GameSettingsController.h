#pragma once

#include "communication/Action.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "product_management/ProductBuildIdentification.h"

#include <functional>

namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::user_library {

// Applies the settings a game's page changes: build, branch and password, overlay, cloud saves,
// automatic updates, language, DLCs and play tasks for store games, only the play tasks and
// their switch for games of other platforms. Each request is one operation of the executor: the
// main-database work runs on a worker, and when an installed game must be updated to the new
// settings, the update callback gets the build on the thread that polls the executor. A request
// for a user who is not signed in is refused. Both arguments must outlive the controller.
class GameSettingsController : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    using UpdateCallback = std::function<void(const product_management::ProductBuildIdentification&)>;
    using UserIdProvider = std::function<unsigned long long()>;

    // The signed-in user is the user-data monitor's.
    GameSettingsController(scheduling::OperationExecutor& executor, UpdateCallback update);
    GameSettingsController(scheduling::OperationExecutor& executor, UpdateCallback update, UserIdProvider signedInUser);
    ~GameSettingsController() override;

    void handleAction(const communication::Action& action) override;

    using communication::ActionVisitor::visit;
    void visit(const frontend_communication::ApplyGameSettingsAction& action) override;
    void visit(const external_platforms::ExternalApplyGameSettingsAction& action) override;

private:
    bool isForSignedInUser(const communication::GameAction& action, unsigned long long userId) const;

    scheduling::OperationExecutor& m_executor;
    UpdateCallback m_update;
    UserIdProvider m_signedInUser;
};

}  // namespace tolvan::user_library
