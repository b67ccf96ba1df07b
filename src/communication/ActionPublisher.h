#pragma once

#include "communication/ActionPublisherInterface.h"
#include "communication/ClientMonitorRegistry.h"

namespace tolvan::communication {

// Publishes actions on the bus: each one is queued once and offered to every ActionMonitor at the
// next service step. Main thread only.
class ActionPublisher : public ActionPublisherInterface, private ClientMonitorRegistry {
public:
    ActionPublisher();
    ~ActionPublisher() override;

    using ActionPublisherInterface::publishAction;
    void publishAction(std::unique_ptr<Action> action) override;
};

}  // namespace tolvan::communication
