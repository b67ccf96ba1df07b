#include "external_platforms/PlatformsConnectionStatusMonitor.h"

#include "external_platforms/SendPluginsDetailsAction.h"

#include <fmt/format.h>

namespace tolvan::external_platforms {

PlatformsConnectionStatusMonitor::PlatformsConnectionStatusMonitor() = default;

PlatformsConnectionStatusMonitor::~PlatformsConnectionStatusMonitor() = default;

void PlatformsConnectionStatusMonitor::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void PlatformsConnectionStatusMonitor::visit(const SendPluginsDetailsAction& action)
{
    for (const auto& details : action.details()) {
        m_statuses.insert_or_assign(details.pluginPlatform,
                                    Status(fmt::format("{}", details.pluginState), details.userName));
    }
}

}  // namespace tolvan::external_platforms
