#pragma once

#include <string>

namespace tolvan::service_library {

// A companion service of the client that can be asked to start and stop and be asked whether it
// runs. Implementations are called from the thread of their caller.
class ServiceController {
public:
    virtual ~ServiceController() = default;

    // Requests the service to start; true when the request was made.
    virtual bool startAsync() = 0;
    // Requests the service to stop.
    virtual void stopAsync() = 0;
    virtual bool isRunning() = 0;
    virtual bool install(const std::string& path) = 0;
    virtual bool isInstalled() const = 0;
    virtual bool deleteService() = 0;
    virtual const std::string& serviceName() const = 0;
};

// Requests the service to stop and waits until it no longer runs, asking again about every
// 3 seconds; false (after an error line) when it still runs after `timeoutSeconds`.
bool synchroniseStop(ServiceController& controller, unsigned timeoutSeconds);

}  // namespace tolvan::service_library
