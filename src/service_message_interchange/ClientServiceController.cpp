#include "service_message_interchange/ClientServiceController.h"

#include "product_management/ClientServiceManager.h"
#include "service_library/Logger.h"
#include "service_message_interchange/internals/ClientServiceControllerImpl.h"

#include <stdexcept>

namespace tolvan::service_message_interchange {

using service_library::Logger;

const std::string clientServiceName = "com.qov.tolvan.ClientService";
const std::string clientServiceDescription = "QOV Tolvan component for handling privileged tasks.";

ClientServiceController::ClientServiceController(const std::string& serviceName, const std::string& description)
    : m_implementation(std::make_unique<internals::ClientServiceControllerServiceImpl>(
          serviceName.empty() ? clientServiceName : serviceName,
          description.empty() ? clientServiceDescription : description))
{
}

ClientServiceController::~ClientServiceController() = default;

bool ClientServiceController::startAsync()
{
    return m_implementation->startAsync();
}

void ClientServiceController::stopAsync()
{
    m_implementation->stopAsync();
}

bool ClientServiceController::isRunning()
{
    return m_implementation->isRunning();
}

bool ClientServiceController::install(const std::string& path)
{
    return m_implementation->install(path);
}

bool ClientServiceController::isInstalled() const
{
    return m_implementation->isInstalled();
}

bool ClientServiceController::deleteService()
{
    constexpr unsigned stopLimitSeconds = 20;
    if (isRunning() && !service_library::synchroniseStop(*this, stopLimitSeconds)) {
        Logger::Error("Failed to stop running service, {}, during a delete operation.", serviceName());
        return false;
    }
    return m_implementation->deleteService();
}

const std::string& ClientServiceController::serviceName() const
{
    return m_implementation->name();
}

const std::string& ClientServiceController::description() const
{
    return m_implementation->description();
}

}  // namespace tolvan::service_message_interchange

namespace tolvan::service_message_interchange::internals {

void ClientServiceControllerServiceImpl::stopAsync()
{
    product_management::ClientServiceManager::sharedManager().stopClientService();
}

bool ClientServiceControllerServiceImpl::install(const std::string&)
{
    return product_management::ClientServiceManager::sharedManager().installClientService();
}

namespace {

[[noreturn]] void userProcessServiceUnavailable()
{
    throw std::logic_error("The client service as a user process is not implemented on this platform.");
}

}  // namespace

bool ClientServiceControllerUserProcessImpl::startAsync()
{
    userProcessServiceUnavailable();
}

void ClientServiceControllerUserProcessImpl::stopAsync()
{
    userProcessServiceUnavailable();
}

bool ClientServiceControllerUserProcessImpl::isRunning()
{
    userProcessServiceUnavailable();
}

bool ClientServiceControllerUserProcessImpl::install(const std::string&)
{
    userProcessServiceUnavailable();
}

bool ClientServiceControllerUserProcessImpl::isInstalled() const
{
    userProcessServiceUnavailable();
}

bool ClientServiceControllerUserProcessImpl::deleteService()
{
    userProcessServiceUnavailable();
}

}  // namespace tolvan::service_message_interchange::internals
