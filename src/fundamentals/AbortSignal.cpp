/*
 * Raises, reads and clears a cancellation flag together with its reason.
 */
#include "fundamentals/AbortSignal.h"

namespace tolvan::fundamentals {

// Constant initialization makes it usable from other static initializers, whatever their order.
constinit const AbortSignal AbortSignal::nonAbortable_{};

void AbortSignal::signal(AbortReason reason)
{
    const std::lock_guard lock(m_mutex);
    // A poller may see the flag before the reason is written; reason() then waits for the mutex.
    m_raised.store(true);
    m_reason = reason;
}

AbortReason AbortSignal::reason() const
{
    const std::lock_guard lock(m_mutex);
    return m_reason;
}

void AbortSignal::reset()
{
    const std::lock_guard lock(m_mutex);
    m_raised.store(false);
    m_reason = AbortReason::None;
}

}  // namespace tolvan::fundamentals
