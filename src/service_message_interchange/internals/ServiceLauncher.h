#pragma once

#include "service_library/ServiceController.h"

#include <memory>
#include <utility>

namespace tolvan::service_message_interchange::internals {

// Starts and stops one local service through the controller it owns. Called on the threads of
// its owner, one at a time.
class ServiceLauncher {
public:
    explicit ServiceLauncher(std::unique_ptr<service_library::ServiceController> controller)
        : m_controller(std::move(controller))
    {
    }
    virtual ~ServiceLauncher() = default;
    ServiceLauncher(const ServiceLauncher&) = delete;
    ServiceLauncher& operator=(const ServiceLauncher&) = delete;

    virtual bool startAsService() = 0;
    virtual bool startAsProcess() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() = 0;

protected:
    service_library::ServiceController& controller() { return *m_controller; }

private:
    std::unique_ptr<service_library::ServiceController> m_controller;
};

}  // namespace tolvan::service_message_interchange::internals
