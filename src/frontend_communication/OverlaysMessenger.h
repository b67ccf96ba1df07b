#pragma once

#include "fundamentals/ProductId.h"

#include <mutex>
#include <string>
#include <vector>

namespace tolvan::service_message_interchange {
class CommServiceInterface;
}

namespace tolvan::frontend_communication {

// Serves the in-game overlays through the communication service. No overlay runs with this client
// yet: the messages meant for them are recorded.
class OverlaysMessenger {
public:
    explicit OverlaysMessenger(service_message_interchange::CommServiceInterface& commService);

    void sendToOverlay(const std::string& message);
    std::vector<std::string> sentMessages() const;
    // The overlay of the product's game closed with the game.
    void overlayClosed(const fundamentals::ProductId& productId);
    std::vector<fundamentals::ProductId> closedOverlays() const;

private:
    service_message_interchange::CommServiceInterface& m_commService;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_sent;
    std::vector<fundamentals::ProductId> m_closed;
};

}  // namespace tolvan::frontend_communication
