#pragma once

#include "frontend_communication/MessageSender.h"

#include <string>
#include <vector>

namespace tolvan::user_library::testing_support {

// A page that keeps every message it is sent, in order.
class RecordingMessageSender : public frontend_communication::MessageSender {
public:
    void sendMessage(const std::string& message) override { messages.push_back(message); }

    std::vector<std::string> messages;
};

}  // namespace tolvan::user_library::testing_support
