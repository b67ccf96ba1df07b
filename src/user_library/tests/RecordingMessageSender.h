#pragma once

#include "frontend_communication/MessageSender.h"

#include <string>
#include <vector>

namespace tolvan::user_library::testing_support {

// A page that keeps every message it is sent, in order.
class RecordingMessageSender : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& text) override { messages.push_back(text); }

    std::vector<std::string> messages;
};

}  // namespace tolvan::user_library::testing_support
