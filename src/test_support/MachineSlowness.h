#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tolvan::test_support {

// What a SlownessWatch watches: one thread, or every thread of a process.
enum class SlownessOf { Thread, Process };

// How much of a span of wall time a starved machine took from a thread or a program: the time the
// kernel had a thread ready to run and ran something else instead (its run-queue wait, as the
// scheduler counts it per thread, /proc/<pid>/task/<tid>/schedstat). A bound of wall time that the
// product promises (a stop within 5 s) is checked in the machine's own time, the wall time less
// that wait, so that a machine that gives the client a third of a core cannot fail the case, while
// every other part of the span counts whole, on any machine.
//
// Of one thread (SlownessOf::Thread) only that thread's wait is taken off, all the kernel counted since the watch
// began. Of a program (SlownessOf::Process, what a client's stop is: its main thread waits for the threads that end its
// work, each of which a starved machine holds back as much; its children that are tasks of its own, not programs, count
// as its threads, as the sanitizer's leak check at its exit is one), the span is cut into the watch's reads, and of
// each piece the longest wait of any one of its threads is taken off, at most the piece; their waits are not added up,
// since threads held back side by side lose the same time:
//   every thread waits (a lock, a time-out, a hanging request, a child)       -> counts whole
//   a thread works and has a processor (a stop that spins on a free machine)   -> counts whole
//   a thread is ready and the machine runs something else                      -> the longest such
//                                                                                 wait taken off
//   a thread's wait the kernel counts only once it runs again (read after it
//   happened, more than the piece it is read in: the rest is one wait of that   -> the pieces of that
//   thread up to the last read)                                                   stretch take it as
//                                                                                 their longest wait
//                                                                                 of one thread
//   a thread that ended between two reads (its last wait unread), the counts
//   not readable, anything else                                                -> counts whole
// A wait of one thread while another of the program is ready and not run is taken off for as long
// as that lasts: which thread the stop waited on is not known. That happens only where the machine
// withholds processors from the program, never on a machine that gives it what it asks, where
// every wait past the bound still fails.
//
// The watch reads the counts at the end of its construction, once its own thread has begun (so
// that a span measured from then on holds no piece of its start), every 20 ms in that thread until
// its end, and whenever it is asked; once the thread or the program is gone (the client ended and reaped)
// the last counts read stay.
class SlownessWatch {
public:
    // `watched`: the kernel's id of the thread (for a program's main thread the program's pid), or
    // of the program.
    explicit SlownessWatch(pid_t watched, SlownessOf of = SlownessOf::Thread);
    ~SlownessWatch();
    SlownessWatch(const SlownessWatch&) = delete;
    SlownessWatch& operator=(const SlownessWatch&) = delete;

    // The run-queue wait taken off since the watch began, as last read.
    std::chrono::nanoseconds starvation() const;
    // The run-queue wait taken off within a span of the watch (on the steady clock, which every
    // program of the machine shares): of each read's piece that lies partly in it, at most the part
    // that does.
    std::chrono::nanoseconds starvationWithin(std::chrono::steady_clock::time_point from,
                                              std::chrono::steady_clock::time_point to) const;
    // The wall time as the machine's own time: less the run-queue wait so far, never below
    // nothing. Says so on standard output where the machine took a fifth or more.
    std::chrono::steady_clock::duration inMachineTime(std::chrono::steady_clock::duration wall) const;
    // Reads the counts now, on the calling thread, and returns the time of that read: a span from
    // one mark to another has reads at both its ends, so no piece straddles them and every wait
    // of the calling thread up to a mark is counted by it.
    std::chrono::steady_clock::time_point mark() const;
    // A span of the watch as the machine's own time: its wall time less the run-queue wait within
    // it (starvationWithin), never below nothing; says so as the form above. What the program
    // waited for a processor before the span began (while the watch started, or the case set its
    // scene) or after it ended (while the question is asked) is the machine's, but not of the
    // span, and is not taken off it: the form above takes it, which on a starved core is tens of
    // milliseconds a span does not hold.
    std::chrono::steady_clock::duration inMachineTime(std::chrono::steady_clock::time_point from,
                                                      std::chrono::steady_clock::time_point to) const;

private:
    // Records what the counts say now and returns the time it read them; the state it keeps is
    // the watch's reading, not its value, so a question (const) reads too.
    std::chrono::steady_clock::time_point readCounts() const;

    const pid_t m_watched;
    const SlownessOf m_of;
    // Held for the whole of a read; the state's lock within it.
    mutable std::mutex m_readMutex;
    mutable std::mutex m_mutex;
    std::condition_variable m_ending;
    std::condition_variable m_readerKnown;
    bool m_ended = false;
    mutable bool m_begun = false;
    mutable std::chrono::steady_clock::time_point m_lastRead;
    mutable std::map<pid_t, std::chrono::nanoseconds> m_waits;
    // The watch's own thread, never counted where it watches its own program.
    pid_t m_reader = -1;
    mutable std::chrono::nanoseconds m_taken{0};
    // Of one thread: its first count read, and its wait since (what starvation() says of it).
    mutable std::optional<std::chrono::nanoseconds> m_firstWait;
    mutable std::chrono::nanoseconds m_threadWait{0};
    // What each read took off, and of which span.
    struct Piece {
        std::chrono::steady_clock::time_point from;
        std::chrono::steady_clock::time_point to;
        std::chrono::nanoseconds taken;
    };
    mutable std::vector<Piece> m_pieces;
    // Of a program: its tasks outside it last found, and the reads so far (under the read's lock).
    mutable std::vector<pid_t> m_outside;
    mutable unsigned m_reads = 0;
    std::thread m_thread;
};

// The time a call took, as the machine's own time, for a bound of wall time that a unit of the
// product promises (a stop within a second): a busy machine that holds its threads back cannot fail
// it, while a real wait past it still does. Of a call that waits on other threads of the program
// (as a link's stop waits for its reader), a watch of the whole program (SlownessOf::Process) over
// the call's span, with what that form takes off; of a call that is its own thread's work, that
// thread's wait alone (SlownessOf::Thread).
std::chrono::steady_clock::duration machineTimeOf(const std::function<void()>& call,
                                                  SlownessOf of = SlownessOf::Process);

}  // namespace tolvan::test_support
