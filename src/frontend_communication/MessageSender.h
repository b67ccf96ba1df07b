#pragma once

#include <string>

namespace tolvan::frontend_communication {

// Sends messages to one page; the browser host implements it. Main thread only.
class MessageSender {
public:
    MessageSender() = default;
    MessageSender(const MessageSender&) = delete;
    MessageSender& operator=(const MessageSender&) = delete;
    virtual ~MessageSender() = default;

    // One JSON message text to the page.
    virtual void sendMessage(const std::string& message) = 0;
};

}  // namespace tolvan::frontend_communication
