#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "product_update_delaying/ProductUpdateDelayConfiguration.h"

#include <mutex>

namespace tolvan::product_update_delaying {

// Keeps the update-delay table of the latest remote configuration. Made and destroyed on the main
// thread, where the configurations arrive; any thread reads a copy under the mutex.
class ProductUpdateDelayConfigurationMonitor : public communication::ActionMonitor,
                                               public communication::ActionVisitor {
public:
    ProductUpdateDelayConfigurationMonitor();
    ~ProductUpdateDelayConfigurationMonitor() override;

    void handleAction(const communication::Action& action) override;
    // An empty table replaces the old one too, bringing the built-in table back.
    void visit(const communication::RemoteConfigRetrievedAction& action) override;

    ProductUpdateDelayConfiguration configuration() const;

private:
    mutable std::mutex m_mutex;
    ProductUpdateDelayConfiguration m_configuration;
};

}  // namespace tolvan::product_update_delaying
