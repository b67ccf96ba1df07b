#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tolvan::sql_fundamentals::key_value_storage::internals {

// The process-wide lock of one storage prefix. Unlike a mutex it may be released on any thread;
// taking it again on the thread that took it while it is held fails with EDEADLK instead of
// waiting for ever, and releasing it while free fails with EPERM (both as std::system_error).
class PrefixLock {
public:
    // The lock of a prefix, made on first use and kept for the life of the process.
    static PrefixLock& of(const std::string& prefix);

    void lock();
    void unlock();

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    std::thread::id m_holder;
};

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals
