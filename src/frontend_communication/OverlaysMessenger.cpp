#include "frontend_communication/OverlaysMessenger.h"

namespace tolvan::frontend_communication {

OverlaysMessenger::OverlaysMessenger(service_message_interchange::CommServiceInterface& commService)
    : m_commService(commService)
{
}

void OverlaysMessenger::sendToOverlay(const std::string& message)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.push_back(message);
}

std::vector<std::string> OverlaysMessenger::sentMessages() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

void OverlaysMessenger::overlayClosed(const fundamentals::ProductId& productId)
{
    const std::lock_guard lock(m_mutex);
    m_closed.push_back(productId);
}

std::vector<fundamentals::ProductId> OverlaysMessenger::closedOverlays() const
{
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

}  // namespace tolvan::frontend_communication
