#include "product_update_delaying/ProductUpdateDelayConfigurationMonitor.h"

#include "communication/Actions.h"

namespace tolvan::product_update_delaying {

ProductUpdateDelayConfigurationMonitor::ProductUpdateDelayConfigurationMonitor() = default;

ProductUpdateDelayConfigurationMonitor::~ProductUpdateDelayConfigurationMonitor() = default;

void ProductUpdateDelayConfigurationMonitor::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void ProductUpdateDelayConfigurationMonitor::visit(const communication::RemoteConfigRetrievedAction& action)
{
    ProductUpdateDelayConfiguration configuration(action.configuration());
    const std::lock_guard lock(m_mutex);
    m_configuration = std::move(configuration);
}

ProductUpdateDelayConfiguration ProductUpdateDelayConfigurationMonitor::configuration() const
{
    const std::lock_guard lock(m_mutex);
    return m_configuration;
}

}  // namespace tolvan::product_update_delaying
