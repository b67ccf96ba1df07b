#include "external_platforms/ExternalPlatformsController.h"

#include <utility>

namespace tolvan::external_platforms {

class ExternalPlatformsController::Processor final : public scheduling::ActionThreadProcessor {
public:
    Processor(scheduling::ActionThread& thread, ExternalPlatformsController& owner)
        : ActionThreadProcessor(thread), m_owner(owner)
    {
    }

    void init() override { m_owner.m_initialized = true; }
    void execute(const communication::Action& /*action*/) override { ++m_owner.m_executed; }
    void processData() override {}

private:
    ExternalPlatformsController& m_owner;
};

ExternalPlatformsController::ExternalPlatformsController(scheduling::OperationExecutor& /*executor*/,
                                                         scheduling::ActionThread& thread,
                                                         plugin_platform::PluginManagerInterface& /*pluginManager*/,
                                                         std::function<bool()> isSignedIn,
                                                         http::AuthenticatedRequestSender& /*sender*/,
                                                         const fundamentals::AbortSignal& /*abort*/)
    : m_isSignedIn(std::move(isSignedIn)), m_processor(std::make_unique<Processor>(thread, *this))
{
}

ExternalPlatformsController::~ExternalPlatformsController() = default;

scheduling::ActionThreadProcessor& ExternalPlatformsController::actionThreadProcessor()
{
    return *m_processor;
}

}  // namespace tolvan::external_platforms
