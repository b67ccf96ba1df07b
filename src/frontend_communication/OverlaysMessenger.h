#pragma once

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

private:
    service_message_interchange::CommServiceInterface& m_commService;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_sent;
};

}  // namespace tolvan::frontend_communication
