#pragma once

#include "communication/ActionPublisherInterface.h"
#include "communication/ClientMonitorRegistry.h"

namespace tolvan::communication {

// Publishes actions on the bus: each one is queued once and offered to every ActionMonitor at the
// next service step. Main thread only. Its registry base holds nothing (every call goes to the
// process-wide instance); inside a class derived from it, name the registry with its full name
// (::tolvan::communication::ClientMonitorRegistry), as the short name refers to the private base.
class ActionPublisher : public ActionPublisherInterface, private ClientMonitorRegistry {
public:
    ActionPublisher();
    ~ActionPublisher() override;

    using ActionPublisherInterface::publishAction;
    void publishAction(std::unique_ptr<Action> action) override;
};

}  // namespace tolvan::communication
