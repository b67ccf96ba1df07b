#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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

    // The write mutex of the key, created on first request. Timed: the loop thread waits for it
    // only within its bound.
    std::timed_mutex& writeMutex(const std::string& key);

    // The bound on busy waits while the process stops (sql_fundamentals/DatabaseWaits.h).
    void boundWaits(std::chrono::milliseconds bound);
    void liftWaitBound();
    // Whether a busy wait that began at `waitBegan` has passed the bound; false without one.
    bool isPastWaitBound(std::chrono::steady_clock::time_point waitBegan) const;
    // Whether a wait for a writer of the client that works, begun at `waitBegan`, has passed what a
    // stop gives it: six of the stop's bounds since the stop began (at least one since the wait
    // began); false without a stop.
    bool isPastWorkingWriterBound(std::chrono::steady_clock::time_point waitBegan) const;

    // The bound on the loop thread's waits (sql_fundamentals/DatabaseWaits.h): the calling thread
    // becomes the loop thread, whose loop turns now.
    void boundLoopThreadWaits(std::chrono::milliseconds bound);
    void noteLoopTurn() noexcept;
    void liftLoopThreadWaitBound();
    // When a wait of the calling thread that began at `waitBegan` ends for the loop thread's
    // bound; none on another thread or without the bound.
    std::optional<std::chrono::steady_clock::time_point>
    loopThreadWaitEnd(std::chrono::steady_clock::time_point waitBegan) const;
    // The loop thread gave up a wait for another program's lock now: for the next ten of its
    // bounds each of its waits ends after a tenth of the bound, in whatever turn, so that a run of
    // queued events that each write (one per page resource, say) does not hold a quit back by a
    // whole bound each while the other program still holds the file.
    void noteLoopHeldOut() noexcept;

    // A session on the key waits for a busy database (another program's lock) now; called at each
    // of its busy handler's calls.
    void noteBusyWait(const std::string& key);
    // Whether a session on the key has waited for a busy database within the last few of its
    // busy handler's pauses: a writer of the client that holds the key's write mutex then waits for
    // another program, not for its own work.
    bool isBusyWaitedOn(const std::string& key) const;

private:
    SessionRegistry() = default;

    mutable std::mutex m_sessionsMutex;
    std::multimap<std::string, std::string> m_sessions;
    std::mutex m_writeMutexesMutex;
    std::map<std::string, std::timed_mutex> m_writeMutexes;
    // The steady clock's count at the last busy call of a session on each key.
    mutable std::mutex m_busyWaitsMutex;
    std::map<std::string, std::chrono::steady_clock::rep> m_busyWaits;
    // The steady clock's count when the bound began and the bound's length; no bound while the
    // length is negative.
    std::atomic<std::chrono::steady_clock::rep> m_boundBegan{0};
    std::atomic<std::chrono::milliseconds::rep> m_bound{-1};
    // The loop thread, the steady clock's count at its loop's last turn and its bound; no bound
    // while the bound is negative.
    std::atomic<std::thread::id> m_loopThread{};
    std::atomic<std::chrono::steady_clock::rep> m_loopTurn{0};
    std::atomic<std::chrono::milliseconds::rep> m_loopBound{-1};
    // The steady clock's count at the loop thread's last wait given up for another program; 0 for none.
    std::atomic<std::chrono::steady_clock::rep> m_loopHeldOut{0};
};

}  // namespace tolvan::sql_fundamentals::internals
