#pragma once

#include <atomic>

namespace tolvan::fundamentals {

// A paused flag that operations which can pause poll between steps. Any thread may pause,
// unpause or read it; each operation is one atomic access.
class PauseSignal {
public:
    // Passed where an operation is never to be paused; nobody pauses it.
    static const PauseSignal nonPauseable_;

    constexpr PauseSignal() noexcept = default;
    PauseSignal(const PauseSignal&) = delete;
    PauseSignal& operator=(const PauseSignal&) = delete;

    operator bool() const noexcept { return m_paused.load(); }  // NOLINT: polled as a condition
    void pause() noexcept { m_paused.store(true); }
    void unpause() noexcept { m_paused.store(false); }

private:
    std::atomic<bool> m_paused{false};
};

}  // namespace tolvan::fundamentals
