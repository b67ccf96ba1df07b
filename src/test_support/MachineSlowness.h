#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvan::test_support {

// How much slower than its own processor time a fixed piece of work runs on this machine while the
// watch lives: about 1 on an idle machine, about the runnable threads per core on a starved one. A
// bound of wall time that the product promises (a stop within 5 s) is checked in the machine's own
// time, the wall time divided by that slowness, so that a machine that gives the client a third of
// a core cannot fail the case, while a real wait past the bound (for a lock, a time-out, a hanging
// request: waits that take no processor time) still does. The slowness counts up to 10: a wait of
// ten times the bound fails on any machine.
//
// The watch works 20 ms of processor time every 200 ms in a thread of its own (a tenth of a core),
// from its construction (a first piece at once) to its end.
class SlownessWatch {
public:
    SlownessWatch();
    ~SlownessWatch();
    SlownessWatch(const SlownessWatch&) = delete;
    SlownessWatch& operator=(const SlownessWatch&) = delete;

    // The wall time of the pieces of work so far over their processor time, within [1, 10].
    double slowness() const;
    // The wall time as the machine's own time: divided by the slowness so far. Says so on standard
    // output where the machine was slow.
    std::chrono::steady_clock::duration inMachineTime(std::chrono::steady_clock::duration wall) const;

private:
    void workAPiece();

    mutable std::mutex m_mutex;
    std::condition_variable m_ending;
    bool m_ended = false;
    std::chrono::nanoseconds m_wall{0};
    std::chrono::nanoseconds m_processor{0};
    std::thread m_thread;
};

}  // namespace tolvan::test_support
