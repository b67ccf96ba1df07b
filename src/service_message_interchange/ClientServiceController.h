#pragma once

#include "service_library/ServiceController.h"

#include <memory>
#include <string>

namespace tolvan::service_message_interchange {

namespace internals {
class ClientServiceControllerImpl;
}  // namespace internals

// The name the privileged client service is known by, and its description.
extern const std::string clientServiceName;
extern const std::string clientServiceDescription;

// The controller of the privileged client service. Empty texts take the service's own name and
// description. That service is never installed on this platform: it does not run, starting it
// needs nothing and installing it fails. One thread at a time.
class ClientServiceController : public service_library::ServiceController {
public:
    ClientServiceController(const std::string& serviceName, const std::string& description);
    ~ClientServiceController() override;
    ClientServiceController(const ClientServiceController&) = delete;
    ClientServiceController& operator=(const ClientServiceController&) = delete;

    bool startAsync() override;
    void stopAsync() override;
    bool isRunning() override;
    bool install(const std::string& path) override;
    bool isInstalled() const override;
    // Stops a running service first (at most 20 seconds); false when it would not stop.
    bool deleteService() override;
    const std::string& serviceName() const override;
    const std::string& description() const;

    // The implementation the client service interface consults.
    internals::ClientServiceControllerImpl& implementation() const { return *m_implementation; }

private:
    std::unique_ptr<internals::ClientServiceControllerImpl> m_implementation;
};

}  // namespace tolvan::service_message_interchange
