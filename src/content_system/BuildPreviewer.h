#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/SimpleClock.h"
#include "threads/ThreadGuard.h"

#include <chrono>
#include <memory>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::preferences {
class PreferencesInterface;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::content_system {

namespace internals {
class BuildPreviewDataCache;
}

// Answers the pages' questions about a store game's build (its languages and DLCs) and about its
// builds and branches, private branches included when a branch password unlocks them. The network
// work runs on the executor's workers; answers are kept in a small in-memory cache that empties
// after its lifespan without use, and published as actions for the pages. Actions are handled,
// and the executor's consumers must run, on one thread: the one that first uses the cache.
class BuildPreviewer : public communication::ActionMonitor,
                       public communication::ActionPublisher,
                       public communication::ActionVisitor {
public:
    BuildPreviewer(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor,
                   preferences::PreferencesInterface& preferences,
                   const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                   std::chrono::minutes cacheLifespan);
    ~BuildPreviewer() override;

    void handleAction(const communication::Action& action) override;

    using communication::ActionVisitor::visit;
    void visit(const communication::PreviewBuildAction& action) override;
    void visit(const communication::PreviewBuildsListAction& action) override;

private:
    http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor& m_executor;
    preferences::PreferencesInterface& m_preferences;
    threads::ThreadGuarded<std::unique_ptr<internals::BuildPreviewDataCache>> m_cache;
};

}  // namespace tolvan::content_system
