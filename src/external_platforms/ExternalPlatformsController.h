#pragma once

#include "external_platforms/PlatformsConnectionStatusMonitor.h"
#include "scheduling/ActionThread.h"

#include <atomic>
#include <functional>
#include <memory>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::plugin_platform {
class PluginManagerInterface;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::external_platforms {

// The entry object of the other platforms. Its processor runs on the action thread it was given and
// counts the actions it sees; the platform features behind it are not served yet.
class ExternalPlatformsController {
public:
    ExternalPlatformsController(scheduling::OperationExecutor& executor, scheduling::ActionThread& thread,
                                plugin_platform::PluginManagerInterface& pluginManager,
                                std::function<bool()> isSignedIn, http::AuthenticatedRequestSender& sender,
                                const fundamentals::AbortSignal& abort);
    ~ExternalPlatformsController();
    ExternalPlatformsController(const ExternalPlatformsController&) = delete;
    ExternalPlatformsController& operator=(const ExternalPlatformsController&) = delete;

    // To be registered with the action thread before it starts.
    scheduling::ActionThreadProcessor& actionThreadProcessor();
    void reauthenticateOfflinePlugins() { ++m_reauthentications; }

    unsigned int reauthentications() const { return m_reauthentications.load(); }
    // Actions the processor executed on its thread.
    unsigned int executedActions() const { return m_executed.load(); }
    // Whether the processor's init ran, on the action thread.
    bool initializedOnThread() const { return m_initialized.load(); }

private:
    class Processor;

    std::function<bool()> m_isSignedIn;
    std::unique_ptr<Processor> m_processor;
    std::atomic<unsigned int> m_reauthentications{0};
    std::atomic<unsigned int> m_executed{0};
    std::atomic<bool> m_initialized{false};
};

// Uploads the users of other platforms to the backend; none are found yet.
class UserManager {
public:
    UserManager(http::AuthenticatedRequestSender& /*sender*/, scheduling::OperationExecutor& /*executor*/) {}
};

}  // namespace tolvan::external_platforms
