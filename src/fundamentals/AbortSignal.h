#pragma once

#include "fundamentals/AbortReason.h"

#include <atomic>
#include <mutex>

namespace tolvan::fundamentals {

// Cooperative cancellation with a reason. The owner raises it from any thread; long operations
// hold a const reference and poll it between steps. The flag and the reason change together
// under the signal's mutex; polling the flag takes no lock.
class AbortSignal {
public:
    // Passed where an operation is not to be cancellable; nobody raises it.
    static const AbortSignal nonAbortable_;

    constexpr AbortSignal() noexcept = default;
    AbortSignal(const AbortSignal&) = delete;
    AbortSignal& operator=(const AbortSignal&) = delete;

    operator bool() const noexcept { return m_raised.load(); }  // NOLINT: polled as a condition
    // Raises the signal; raising again replaces the reason.
    void signal(AbortReason reason);
    // None before the first signal and after reset().
    AbortReason reason() const;
    // Clears the signal so that it can be raised again.
    void reset();

private:
    mutable std::mutex m_mutex;
    std::atomic<bool> m_raised{false};
    AbortReason m_reason = AbortReason::None;
};

}  // namespace tolvan::fundamentals
