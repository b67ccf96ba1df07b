#pragma once

#include <string>

namespace tolvan::service_message_interchange {

// The controller of the privileged client service. That service does not exist on this platform:
// it never runs and starting it does nothing. Stateless; any thread.
class ClientServiceController {
public:
    ClientServiceController(const std::string& serviceName, const std::string& servicePath);

    bool isRunning() const;
    // Never: the service has no installation here.
    bool isInstalled() const;
    // Returns at once.
    void startAsync();
};

}  // namespace tolvan::service_message_interchange
