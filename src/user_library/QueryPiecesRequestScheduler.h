#pragma once

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library {

// Query-piece requests of the pages. The pages of this client send none yet: it only marks its
// shut-down.
class QueryPiecesRequestScheduler {
public:
    explicit QueryPiecesRequestScheduler(http::AuthenticatedRequestSender& sender) : m_sender(sender) {}

    void sendPendingPieces() {}
    void shutdown() { m_shutDown = true; }
    bool isShutDown() const { return m_shutDown; }

private:
    http::AuthenticatedRequestSender& m_sender;
    bool m_shutDown = false;
};

}  // namespace tolvan::user_library
