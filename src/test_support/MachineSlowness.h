#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvan::test_support {

// How much of a span of wall time a starved machine took from one thread: the time the kernel had
// the thread ready to run and ran something else instead (its run-queue wait, as the scheduler
// counts it per thread). A bound of wall time that the product promises (a stop within 5 s) is
// checked in the machine's own time, the wall time less that wait of the thread that carries the
// stop (the client's main thread), so that a machine that gives the client a third of a core
// cannot fail the case, while every other part of the span counts whole, on any machine:
//   the thread waits for a lock, a time-out, a hanging request, another thread -> counts whole
//   the thread works (a stop that spins)                                      -> counts whole
//   the thread is ready and the machine runs something else                   -> taken off
//   anything else (the scheduler's counts cannot be read)                      -> counts whole
// No other thread's wait is taken off: which of them the stop waited on is not known, and taking
// off a thread's that it did not wait on would hide a real wait.
//
// The watch reads the thread's counts at its construction and every 20 ms in a thread of its own
// until its end; once the thread is gone (the client ended and reaped) the last count read stays.
class SlownessWatch {
public:
    // `thread`: the kernel's id of the thread, for a program's main thread the program's pid.
    explicit SlownessWatch(pid_t thread);
    ~SlownessWatch();
    SlownessWatch(const SlownessWatch&) = delete;
    SlownessWatch& operator=(const SlownessWatch&) = delete;

    // The thread's run-queue wait since the watch began, as last read.
    std::chrono::nanoseconds starvation() const;
    // The wall time as the machine's own time: less the thread's run-queue wait so far, never
    // below nothing. Says so on standard output where the machine took a fifth or more.
    std::chrono::steady_clock::duration inMachineTime(std::chrono::steady_clock::duration wall) const;

private:
    void readCounts();

    const pid_t m_watched;
    mutable std::mutex m_mutex;
    std::condition_variable m_ending;
    bool m_ended = false;
    bool m_begun = false;
    std::chrono::nanoseconds m_first{0};
    std::chrono::nanoseconds m_last{0};
    std::thread m_thread;
};

}  // namespace tolvan::test_support
