#pragma once

#include <string>

namespace tolvan::frontend_communication {

// Sends messages to one page (or to the pages it stands for); the browser host implements it.
// Main thread only.
class MessageSender {
public:
    MessageSender() = default;
    MessageSender(const MessageSender&) = delete;
    MessageSender& operator=(const MessageSender&) = delete;

    // One finished JSON message text to the page.
    virtual void publishToJs(const std::string& text) = 0;
    virtual ~MessageSender() = default;
};

// Takes the message texts a page sends; a window's command object forwards them to its dispatcher.
class MessageReceiver {
public:
    MessageReceiver() = default;
    MessageReceiver(const MessageReceiver&) = delete;
    MessageReceiver& operator=(const MessageReceiver&) = delete;

    virtual void onMessageFromJs(const std::string& text) = 0;
    virtual ~MessageReceiver() = default;
};

}  // namespace tolvan::frontend_communication
