/*
 * Builds the lock from counters and a flag under one mutex, with one condition variable for all
 * waiters. Both acquisitions wait in waitUntil() and then record their hold; each release updates
 * the state and wakes everyone.
 */
#include "user_library/internals/ReaderWriterGuard.h"

#include <stdexcept>

namespace tolvan::user_library::internals {

// Enters and returns with the mutex held, so the caller can record its hold before another thread
// changes the state.
template <typename CanTake>
bool ReaderWriterGuard::waitUntil(std::unique_lock<std::mutex>& lock, std::size_t& waiting, const GiveUp& giveUp,
                                  CanTake canTake)
{
    if (canTake()) {
        return true;
    }
    ++waiting;
    while (!canTake()) {
        // Runs with the mutex held, so the callback must not call this guard. An empty callback
        // means waiting without limit.
        if (giveUp && giveUp()) {
            --waiting;
            // A writer that stops waiting may let readers in.
            m_changed.notify_all();
            return false;
        }
        m_changed.wait_for(lock, waitingSlice);
    }
    --waiting;
    return true;
}

bool ReaderWriterGuard::lockShared(const GiveUp& giveUp)
{
    std::unique_lock lock(m_mutex);
    if (!waitUntil(lock, m_waitingReaders, giveUp, [this] { return !m_writer && m_waitingWriters == 0; })) {
        return false;
    }
    ++m_readers;
    return true;
}

void ReaderWriterGuard::unlockShared()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_readers == 0) {
            throw std::logic_error("A shared hold was released that nobody took.");
        }
        --m_readers;
    }
    // Waking a single waiter could pick a reader that must still yield to a waiting writer,
    // leaving that writer asleep until its slice ends.
    m_changed.notify_all();
}

bool ReaderWriterGuard::lock(const GiveUp& giveUp)
{
    std::unique_lock lock(m_mutex);
    if (!waitUntil(lock, m_waitingWriters, giveUp, [this] { return !m_writer && m_readers == 0; })) {
        return false;
    }
    m_writer = true;
    return true;
}

void ReaderWriterGuard::unlock()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_writer) {
            throw std::logic_error("An exclusive hold was released that nobody took.");
        }
        m_writer = false;
    }
    m_changed.notify_all();
}

ReaderWriterGuard::State ReaderWriterGuard::state() const
{
    const std::lock_guard lock(m_mutex);
    return State{m_readers, m_writer, m_waitingReaders, m_waitingWriters};
}

}  // namespace tolvan::user_library::internals
