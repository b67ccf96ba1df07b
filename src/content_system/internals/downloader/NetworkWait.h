#pragma once

#include "fundamentals/Optional.h"

#include <chrono>

namespace tolvan::content_system::internals::downloader {

// A download's wait for the network. It begins when every CDN of a pool has failed by a time-out
// or a lost connection since it last answered, and ends with the first answer of any CDN. While
// it lasts the requests go out one at a time, each after a back-off that doubles up to a bound, so
// that the first answer again is not long in coming and a network that is gone is not hammered;
// when no CDN has answered for the limit, the wait is over and the download fails. A value of
// the downloader's thread.
class NetworkWait {
public:
    using Clock = std::chrono::steady_clock;

    struct Policy {
        std::chrono::milliseconds firstBackOff{1000};
        std::chrono::milliseconds longestBackOff{10000};
        // As long as the client takes an absence from the network for a long one (the reconnect
        // threshold of its caches, 30 minutes): a router's restart or a move between networks
        // comes well within it.
        std::chrono::milliseconds limit{std::chrono::minutes(30)};
    };

    NetworkWait() = default;
    explicit NetworkWait(Policy policy) : m_policy(policy) {}
    void setPolicy(Policy policy) { m_policy = policy; }
    const Policy& policy() const { return m_policy; }

    // The first request goes out: the time without an answer counts from here.
    void start(Clock::time_point now)
    {
        m_lastAnswer = now;
        m_askingSince.reset();
    }
    // A CDN answered. The time without an answer when that ended a wait.
    fundamentals::Optional<std::chrono::milliseconds> answered(Clock::time_point now);
    // Every CDN of a pool is down: true when the wait begins now.
    bool enter(Clock::time_point now);
    bool waiting() const { return m_waiting; }
    // Whether a request may go out now: always, but during a wait only once its back-off is over.
    bool maySend(Clock::time_point now) const { return !m_waiting || now >= m_nextSend; }
    // A request went out: during a wait, the next waits the back-off, which then doubles.
    void sent(Clock::time_point now);
    // The download was paused that long: the time counts as no time without an answer.
    void paused(std::chrono::milliseconds duration);
    // How long until a request may go out; zero outside a wait.
    std::chrono::milliseconds untilNextSend(Clock::time_point now) const;
    // How long no CDN has answered while the download asked: since the first request that went out
    // after the last answer (or after the run's start), or since that answer while none has gone
    // out after it, so that a time in which the download asked nothing (a full verification
    // backlog) is not counted.
    std::chrono::milliseconds withoutAnswer(Clock::time_point now) const;
    // The wait ran out: no CDN answered for the limit.
    bool exhausted(Clock::time_point now) const { return m_waiting && withoutAnswer(now) >= m_policy.limit; }

private:
    Policy m_policy;
    bool m_waiting = false;
    Clock::time_point m_lastAnswer{};
    fundamentals::Optional<Clock::time_point> m_askingSince;
    Clock::time_point m_nextSend{};
    std::chrono::milliseconds m_backOff{0};
};

}  // namespace tolvan::content_system::internals::downloader
