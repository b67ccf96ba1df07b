#include "service_message_interchange/ClientServiceController.h"

namespace tolvan::service_message_interchange {

ClientServiceController::ClientServiceController(const std::string&, const std::string&) {}

bool ClientServiceController::isRunning() const
{
    return false;
}

bool ClientServiceController::isInstalled() const
{
    return false;
}

void ClientServiceController::startAsync() {}

}  // namespace tolvan::service_message_interchange
