#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/SimpleClock.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qov::protocols::pb {
class Header;
}  // namespace qov::protocols::pb

namespace tolvan::service_message_interchange::internals {

class DuplicateRequestError : public error_handling::TracedError {
public:
    explicit DuplicateRequestError(std::uint32_t oseq);
};

class NoMatchingRequestError : public error_handling::TracedError {
public:
    explicit NoMatchingRequestError(std::uint32_t oseq);
};

// One request that was written and awaits its response.
struct PendingRequest {
    using Validator = std::function<bool(const qov::protocols::pb::Header&, const std::string&)>;

    Validator validator;
    std::chrono::steady_clock::time_point registeredAt;
    const fundamentals::SimpleClock<std::chrono::steady_clock>* clock = nullptr;
    // 0: never times out.
    std::chrono::milliseconds timeout{0};
};

// The requests of the communication-service connection that await their responses, by oseq:
// matches a response to its request, runs the request's validator and reports the requests whose
// time-out passed. Resends nothing itself. Used from the reactor, owner and reconnect threads;
// every operation holds the recursive lock for its whole length, also while requestTimedOut is
// emitted, so that a directly connected slot may call back in.
class RequestCoordinator : public QObject {
    Q_OBJECT
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    explicit RequestCoordinator(const Clock& clock);
    RequestCoordinator();
    ~RequestCoordinator() override;

    // Throws DuplicateRequestError for a number already registered; the registry stays as it was.
    void addRequest(std::uint32_t oseq, PendingRequest::Validator validator, std::chrono::milliseconds timeout);
    bool hasRequest(std::uint32_t oseq) const;
    // The validator's verdict; an accepted response ends its request. Throws NoMatchingRequestError.
    bool handleResponse(const qov::protocols::pb::Header& header, const std::string& content);
    void clearTimedOutRequests();
    // Forgets every request without reporting any.
    void clearRequests();

signals:
    void requestTimedOut(std::uint32_t oseq);

private:
    const Clock& m_clock;
    mutable std::recursive_mutex m_mutex;
    std::unordered_map<std::uint32_t, PendingRequest> m_requests;
};

}  // namespace tolvan::service_message_interchange::internals
