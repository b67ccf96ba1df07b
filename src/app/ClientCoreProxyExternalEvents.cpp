#include "app/ClientCoreProxyConnection.h"
#include "app/CoreProxyHandle.h"

#include "client_application/CommandDecision.h"
#include "client_core/ClientCoreProxy.h"
#include "service_library/Logger.h"

namespace tolvan::client_application {

using service_library::Logger;

void CoreProxyHandle::handleExternalEvent(std::unique_ptr<ExternalEvent> event)
{
    Logger::Warning("Received external event but core is not constructed.");
    if (event) {
        // A handle exists once the sign-in succeeded: its core is what is not ready yet.
        event->decision().decide(CommandDecision::refused(
            "the running client is still starting (its core is not ready); try again in a moment"));
    }
}

ClientCoreProxyConnection::~ClientCoreProxyConnection()
{
    QObject::disconnect(m_proxy.get(), nullptr, this, nullptr);
}

bool ClientCoreProxyConnection::isCoreConstructed() const
{
    return m_proxy->isCoreConstructed();
}

void ClientCoreProxyConnection::handleExternalEvent(std::unique_ptr<ExternalEvent> event)
{
    // The proxy's processor reads the games it launched: a start of a game that runs is refused.
    m_proxy->handleExternalEvent(std::move(event));
}

}  // namespace tolvan::client_application
