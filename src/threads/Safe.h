#pragma once

#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>

namespace tolvan::threads::safe {

// A value paired with the mutex that guards it: the value is reached only through an access object
// that holds a lock on that mutex for as long as it lives.
template <typename T, typename Mutex = std::mutex>
class Safe {
public:
    template <typename Lock, typename Value>
    class Access {
    public:
        Access(Mutex& mutex, Value& value) : m_lock(mutex), m_value(value) {}
        Value& operator*() const { return m_value; }
        Value* operator->() const { return &m_value; }

    private:
        Lock m_lock;
        Value& m_value;
    };

    using WriteAccess = Access<std::unique_lock<Mutex>, T>;
    using ReadLock =
        std::conditional_t<std::is_same_v<Mutex, std::shared_mutex>, std::shared_lock<Mutex>, std::unique_lock<Mutex>>;
    using ReadAccess = Access<ReadLock, const T>;

    template <typename... Args>
    explicit Safe(Args&&... args) : m_value(std::forward<Args>(args)...)
    {
    }

    Safe(const Safe&) = delete;
    Safe& operator=(const Safe&) = delete;

    // Exclusive access.
    WriteAccess writeAccess() { return WriteAccess(m_mutex, m_value); }
    // Shared access where the mutex allows it, exclusive otherwise.
    ReadAccess readAccess() const { return ReadAccess(m_mutex, m_value); }

    T copy() const { return *readAccess(); }
    void assign(T value) { *writeAccess() = std::move(value); }

private:
    mutable Mutex m_mutex;
    T m_value;
};

}  // namespace tolvan::threads::safe
