#pragma once

#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <functional>
#include <utility>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::external_platforms::chat {

// The chat of the signed-in user; no chat is served yet, so its main-thread step does nothing.
class ChatBackend {
public:
    ChatBackend(http::AuthenticatedRequestSender& /*sender*/, std::function<bool()> isOnline,
                const fundamentals::SimpleClock<std::chrono::steady_clock>& /*clock*/)
        : m_isOnline(std::move(isOnline))
    {
    }

    void processData() {}

private:
    std::function<bool()> m_isOnline;
};

}  // namespace tolvan::external_platforms::chat
