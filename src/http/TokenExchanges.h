#pragma once

#include <cstddef>
#include <mutex>

namespace tolvan::http {

// The exchanges of a refresh token at the authentication service that are under way. The service
// retires the token it was sent as soon as it takes it: only the one in its answer is good after
// that. An exchange cut before its answer's tokens are stored (the stop aborting every request)
// leaves a stored token the service refuses, and the user signed out at the next start. So each
// exchange holds a Hold from before its request is sent until its answer's refresh token is stored
// (or refused); the stop closes the exchanges and waits, within its bound, until none is under way
// before it aborts the requests. Thread-safe.
class TokenExchanges {
public:
    // One exchange under way, as long as the object; or none (false), when the exchanges were closed.
    class Hold {
    public:
        explicit Hold(TokenExchanges* exchanges) : m_exchanges(exchanges) {}
        Hold(Hold&& other) noexcept : m_exchanges(other.m_exchanges) { other.m_exchanges = nullptr; }
        Hold& operator=(Hold&&) = delete;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

        explicit operator bool() const { return m_exchanges != nullptr; }

    private:
        TokenExchanges* m_exchanges;
    };

    // The hold of an exchange about to be sent; an empty one once the stop has closed the exchanges:
    // one sent then could be cut by the stop, so the caller sends nothing and the stored token stays
    // as it is.
    [[nodiscard]] Hold begin();
    // From now on no exchange begins; those under way go on.
    void close();
    bool isClosed() const;
    bool anyUnderWay() const;

private:
    mutable std::mutex m_mutex;
    std::size_t m_underWay = 0;
    bool m_closed = false;
};

}  // namespace tolvan::http
