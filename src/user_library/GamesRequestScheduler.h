#pragma once

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library {

// Game requests of the pages; none reach it yet, so its main-thread step has nothing to do.
class GamesRequestScheduler {
public:
    explicit GamesRequestScheduler(http::AuthenticatedRequestSender& sender) : m_sender(sender) {}

    void processData() {}

private:
    http::AuthenticatedRequestSender& m_sender;
};

}  // namespace tolvan::user_library
