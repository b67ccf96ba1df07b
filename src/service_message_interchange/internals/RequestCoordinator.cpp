#include "service_message_interchange/internals/RequestCoordinator.h"

#include "fundamentals/StdChronoClock.h"
#include "service_library/Logger.h"

#include <qov_pb.pb.h>

#include <vector>

namespace tolvan::service_message_interchange::internals {

DuplicateRequestError::DuplicateRequestError(std::uint32_t oseq)
    : TracedError("Request with oseq " + std::to_string(oseq) + " has already been added!")
{
}

NoMatchingRequestError::NoMatchingRequestError(std::uint32_t oseq)
    : TracedError("No request matching oseq " + std::to_string(oseq) + " was found!")
{
}

RequestCoordinator::RequestCoordinator(const Clock& clock) : m_clock(clock) {}

RequestCoordinator::RequestCoordinator() : RequestCoordinator(fundamentals::stdChronoClock) {}

RequestCoordinator::~RequestCoordinator()
{
    const std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void RequestCoordinator::addRequest(std::uint32_t oseq, PendingRequest::Validator validator,
                                    std::chrono::milliseconds timeout)
{
    const std::lock_guard lock(m_mutex);
    if (m_requests.count(oseq) != 0) {
        throw DuplicateRequestError(oseq);
    }
    m_requests.emplace(oseq, PendingRequest{std::move(validator), m_clock.now(), &m_clock, timeout});
}

bool RequestCoordinator::hasRequest(std::uint32_t oseq) const
{
    const std::lock_guard lock(m_mutex);
    return m_requests.count(oseq) != 0;
}

bool RequestCoordinator::handleResponse(const qov::protocols::pb::Header& header, const std::string& content)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_requests.find(header.rseq());
    if (found == m_requests.end()) {
        throw NoMatchingRequestError(header.rseq());
    }
    // A copy: the validator may call back in and change the registry.
    const PendingRequest::Validator validator = found->second.validator;
    const bool accepted = validator(header, content);
    if (accepted) {
        m_requests.erase(header.rseq());
    }
    return accepted;
}

void RequestCoordinator::clearTimedOutRequests()
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::uint32_t> expired;
    for (const auto& [oseq, request] : m_requests) {
        if (request.timeout.count() == 0) {
            continue;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(request.clock->now() - request.registeredAt);
        if (elapsed >= request.timeout) {
            expired.push_back(oseq);
        }
    }
    for (const std::uint32_t oseq : expired) {
        service_library::Logger::Info("Waiting for a response to request with oseq {} timed out.", oseq);
        emit requestTimedOut(oseq);
        m_requests.erase(oseq);
    }
}

void RequestCoordinator::clearRequests()
{
    const std::lock_guard lock(m_mutex);
    m_requests.clear();
}

}  // namespace tolvan::service_message_interchange::internals
