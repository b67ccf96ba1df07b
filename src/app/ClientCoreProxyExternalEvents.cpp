#include "app/ClientCoreProxyConnection.h"
#include "app/CoreProxyHandle.h"

#include "authentication/OnlineStateMonitor.h"
#include "client_application/ExternalEventProcessor.h"
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"
#include "communication/ActionPublisher.h"
#include "game_tracking/GameTrackerInterface.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"

namespace tolvan::client_application {

using service_library::Logger;

namespace {

// The proxy tracks no game yet: every game counts as not running for the external commands.
class ProxyConnectionNoTrackedGames : public game_tracking::GameTrackerInterface {
public:
    bool isTrackingGame(const fundamentals::GameReleaseKey&) const override { return false; }
    std::map<fundamentals::GameReleaseKey, std::chrono::minutes> gameTime() const override { return {}; }
    std::vector<fundamentals::GameReleaseKey> trackedGames() const override { return {}; }
    std::vector<fundamentals::GameReleaseKey> syncingGames() const override { return {}; }
};

}  // namespace

void CoreProxyHandle::handleExternalEvent(std::unique_ptr<ExternalEvent>)
{
    Logger::Warning("Received external event but core is not constructed.");
}

struct ClientCoreProxyConnection::ExternalEvents {
    ExternalEvents(TolvanClient::ClientCore& core, TolvanClient::ClientCoreProxy& proxy, ui::UiEventsMonitor& monitor)
        : processor(core, publisher, proxy, authentication::OnlineStateMonitor::Instance(),
                    preferences::Preferences::Instance(), monitor, games, proxy)
    {
    }

    communication::ActionPublisher publisher;
    ProxyConnectionNoTrackedGames games;
    ExternalEventProcessor processor;
};

void ClientCoreProxyConnection::ExternalEventsDeleter::operator()(ExternalEvents* events) const
{
    delete events;
}

ClientCoreProxyConnection::~ClientCoreProxyConnection()
{
    m_externalEvents.reset();
    QObject::disconnect(m_proxy.get(), nullptr, this, nullptr);
}

bool ClientCoreProxyConnection::isCoreConstructed() const
{
    return m_proxy->isCoreConstructed();
}

void ClientCoreProxyConnection::handleExternalEvent(std::unique_ptr<ExternalEvent> event)
{
    auto* core = m_proxy->core();
    if (core == nullptr) {
        Logger::Warning("Received external event but core is not constructed.");
        return;
    }
    if (!m_proxy->isCoreInitialized()) {
        Logger::Warning("Received external event but core is not initialized.");
        return;
    }
    if (!core->isJobQueueInitialized()) {
        Logger::Warning("Received external event but job queue is not initialized.");
        return;
    }
    if (!m_externalEvents) {
        m_externalEvents.reset(new ExternalEvents(*core, *m_proxy, *m_proxy));
    }
    try {
        m_externalEvents->processor.process(event);
    } catch (const std::exception& error) {
        Logger::Error("Error while processing external message. {}", error.what());
    }
}

}  // namespace tolvan::client_application
