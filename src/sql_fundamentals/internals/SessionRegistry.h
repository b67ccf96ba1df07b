#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace tolvan::sql_fundamentals::internals {

// The process-wide tables of the sessions: which sessions run on which database key, and the one
// write mutex of each key. Both are created on first use and live until the process ends; write
// mutexes are never removed, so the mutex of a file outlives every session on it.
// Thread-safe: each table has its own mutex, held only for one lookup or change.
class SessionRegistry {
public:
    static SessionRegistry& instance();

    void add(const std::string& key, const std::string& name);
    // Removes one entry with this key and name; false when there was none.
    bool remove(const std::string& key, const std::string& name);
    std::multimap<std::string, std::string> snapshot() const;

    // The write mutex of the key, created on first request.
    std::mutex& writeMutex(const std::string& key);

    // The bound on busy waits while the process stops (sql_fundamentals/DatabaseWaits.h).
    void boundWaits(std::chrono::milliseconds bound);
    void liftWaitBound();
    // Whether a busy wait that began at `waitBegan` has passed the bound; false without one.
    bool isPastWaitBound(std::chrono::steady_clock::time_point waitBegan) const;

private:
    SessionRegistry() = default;

    mutable std::mutex m_sessionsMutex;
    std::multimap<std::string, std::string> m_sessions;
    std::mutex m_writeMutexesMutex;
    std::map<std::string, std::mutex> m_writeMutexes;
    // The steady clock's count when the bound began and the bound's length; no bound while the
    // length is negative.
    std::atomic<std::chrono::steady_clock::rep> m_boundBegan{0};
    std::atomic<std::chrono::milliseconds::rep> m_bound{-1};
};

}  // namespace tolvan::sql_fundamentals::internals
