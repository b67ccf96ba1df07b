#pragma once

#include "fundamentals/TypeSafe.h"
#include "user_library/internals/ReaderWriterGuard.h"

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::user_library::internals {

namespace locks_internals {

// A movable hold on a guard, shared or exclusive; released when it ends, on whatever thread.
template <bool exclusive>
class TolvanLibraryLock {
public:
    // Holds nothing.
    TolvanLibraryLock() = default;
    // Waits until the hold is taken.
    explicit TolvanLibraryLock(ReaderWriterGuard& guard) : TolvanLibraryLock(guard, ReaderWriterGuard::GiveUp()) {}
    // Waits until the hold is taken or `giveUp` answers true; owns_lock() tells which.
    TolvanLibraryLock(ReaderWriterGuard& guard, const ReaderWriterGuard::GiveUp& giveUp)
    {
        if (exclusive ? guard.lock(giveUp) : guard.lockShared(giveUp)) {
            m_guard = &guard;
        }
    }
    TolvanLibraryLock(TolvanLibraryLock&& other) noexcept : m_guard(other.m_guard) { other.m_guard = nullptr; }
    TolvanLibraryLock& operator=(TolvanLibraryLock&& other) noexcept
    {
        if (this != &other) {
            unlock();
            m_guard = other.m_guard;
            other.m_guard = nullptr;
        }
        return *this;
    }
    TolvanLibraryLock(const TolvanLibraryLock&) = delete;
    TolvanLibraryLock& operator=(const TolvanLibraryLock&) = delete;
    ~TolvanLibraryLock() { unlock(); }

    bool owns_lock() const noexcept { return m_guard != nullptr; }
    explicit operator bool() const noexcept { return owns_lock(); }

    // Releases the hold now (nothing when none is held).
    void unlock() noexcept
    {
        if (m_guard != nullptr) {
            if constexpr (exclusive) {
                m_guard->unlock();
            } else {
                m_guard->unlockShared();
            }
            m_guard = nullptr;
        }
    }

private:
    ReaderWriterGuard* m_guard = nullptr;
};

}  // namespace locks_internals

// A shared hold on the library service lock: reads run together, never beside a write.
using TolvanLibraryReadLock = locks_internals::TolvanLibraryLock<false>;
// The exclusive hold on the library service lock: one write at a time, never beside a read.
using TolvanLibraryWriteLock = locks_internals::TolvanLibraryLock<true>;

// A write lock known to hold the library service lock: the operations that take it trust that the
// caller holds the lock and do not lock. Forming it from a lock that holds nothing is a programming
// error that stops the program.
using TolvanLibraryWriteLockToken =
    fundamentals::ConstrainedType<TolvanLibraryWriteLock, fundamentals::constraints::internals::OwnedLockConstraint>;

}  // namespace tolvan::user_library::internals
