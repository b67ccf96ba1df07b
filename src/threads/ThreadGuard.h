#pragma once

#include <atomic>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace tolvan::threads {

// Binds an object to the first thread that uses it: verifyThread() binds an unbound guard to the
// calling thread and refuses every other thread afterwards with a critical log line and an
// UndefinedBehaviorError naming the call. Any thread may call it.
class ThreadGuard {
public:
    ThreadGuard() = default;
    ThreadGuard(const ThreadGuard&) = delete;
    ThreadGuard& operator=(const ThreadGuard&) = delete;

    void verifyThread(std::string_view callName) const;

private:
    mutable std::mutex m_mutex;
    mutable std::atomic<bool> m_bound{false};
    // Written before m_bound is raised, so whoever sees the flag raised sees the id.
    mutable std::thread::id m_threadId;
};

// A value whose every use is verified against the thread that constructed it.
template <typename T>
class ThreadGuarded {
public:
    template <typename... Args>
    explicit ThreadGuarded(Args&&... args) : m_value(std::forward<Args>(args)...)
    {
        m_guard.verifyThread("ThreadGuarded::ThreadGuarded(...)");
    }

    T& value(std::string_view callName)
    {
        m_guard.verifyThread(callName);
        return m_value;
    }
    const T& value(std::string_view callName) const
    {
        m_guard.verifyThread(callName);
        return m_value;
    }
    const ThreadGuard& guard() const { return m_guard; }

private:
    ThreadGuard m_guard;
    T m_value;
};

}  // namespace tolvan::threads
