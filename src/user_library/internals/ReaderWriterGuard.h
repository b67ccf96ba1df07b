#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace tolvan::user_library::internals {

// A reader/writer lock whose holds belong to no thread: a hold taken on one thread may be released
// on another (a standard shared mutex released by a thread that does not own it is undefined).
// Readers share it; a writer holds it alone. A waiting writer keeps new readers out, so a stream of
// readers cannot starve writers. Not recursive. Thread-safe.
class ReaderWriterGuard {
public:
    // Asked between waiting slices; true gives the acquisition up.
    using GiveUp = std::function<bool()>;

    // How long a waiting acquisition sleeps before it asks whether to give up.
    static constexpr std::chrono::milliseconds waitingSlice{100};

    ReaderWriterGuard() = default;
    ReaderWriterGuard(const ReaderWriterGuard&) = delete;
    ReaderWriterGuard& operator=(const ReaderWriterGuard&) = delete;

    // Takes a shared hold, waiting while a writer holds or waits. False when it gave up waiting.
    bool lockShared(const GiveUp& giveUp);
    void unlockShared();
    // Takes the exclusive hold, waiting while anyone holds. False when it gave up waiting.
    bool lock(const GiveUp& giveUp);
    void unlock();

    // What the guard is doing now, for those who watch it.
    struct State {
        std::size_t readers = 0;
        bool writer = false;
        std::size_t waitingReaders = 0;
        std::size_t waitingWriters = 0;
    };
    State state() const;

private:
    template <typename CanTake>
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::size_t& waiting, const GiveUp& giveUp, CanTake canTake);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_readers = 0;
    bool m_writer = false;
    std::size_t m_waitingReaders = 0;
    std::size_t m_waitingWriters = 0;
};

}  // namespace tolvan::user_library::internals
