#include "client_metrics/MetricsManager.h"

#include "communication/Actions.h"
#include "preferences/ConfigPreferences.h"
#include "service_library/Logger.h"

#include <Poco/UUIDGenerator.h>

#include <unordered_map>

namespace tolvan::client_metrics {

using service_library::Logger;

MetricsManager::MetricsManager(scheduling::OperationExecutor& executor, http::AuthenticatedRequestSender& sender,
                               presence::Presence presence)
    : m_executor(executor), m_sender(sender), m_presence(presence),
      m_clientInstanceId(preferences::initializeClientInstanceId())
{
}

MetricsManager::~MetricsManager() = default;

std::string MetricsManager::createLoginVisitId() const
{
    return Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
}

http::ExtraHeadersProvider MetricsManager::metricsHeadersProvider() const
{
    return http::ExtraHeadersProvider([id = m_clientInstanceId] {
        return std::unordered_map<std::string, std::string>{{"X-Instance", id}};
    });
}

void MetricsManager::processData() {}

void MetricsManager::shutdown()
{
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    if (m_focusState == client_base::FocusState::Focused) {
        Logger::Info("Client closed while focused.");
    } else {
        Logger::Warning("Won't send client blur app closed metrics event, because client wasn't focused.");
    }
    if (!m_withholdShutdownCompletion) {
        publishAction(std::make_unique<communication::MetricsManagerShutdownAction>());
    }
}

void MetricsManager::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void MetricsManager::visit(const communication::ApplicationFocusStateChangedAction& action)
{
    m_focusState = action.focusState();
}

}  // namespace tolvan::client_metrics
