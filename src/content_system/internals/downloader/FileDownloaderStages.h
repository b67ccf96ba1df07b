#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace tolvan::content_system::internals {

// Where the time of one run went, stage by stage, so that a run slower than its fetch, its cores
// and its disk shows what it waited on. The run's thread keeps the plain fields; workers add to the
// atomic ones (in nanoseconds) and may do so after the run has ended.
struct FileDownloaderStages {
    using Clock = std::chrono::steady_clock;

    static double seconds(const std::atomic<std::uint64_t>& nanoseconds)
    {
        return static_cast<double>(nanoseconds.load()) / 1e9;
    }
    // The processor time of the calling thread.
    static std::uint64_t threadCpuNanoseconds()
    {
        timespec time{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<std::uint64_t>(time.tv_sec) * 1000000000U + static_cast<std::uint64_t>(time.tv_nsec);
    }
    static std::uint64_t nanosecondsSince(Clock::time_point start)
    {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    }

    // The run's thread: creating the files, planning the requests, the main loop from its first
    // pass to its last and, inside it, the time it waited for an answer or a worker.
    double allocationSeconds = 0;
    double planningSeconds = 0;
    double loopSeconds = 0;
    double loopWaitSeconds = 0;
    // The processor time the run's thread got during the loop: less than the loop's time not
    // spent waiting when the thread is held elsewhere (a lock, a page fault, the cores taken).
    double loopCpuSeconds = 0;
    // Waits of the main loop that ran their whole poll without an answer or a worker's end (a
    // wait until a group of chunks falls due for its flush does not count).
    std::uint64_t loopTimeouts = 0;
    // The passes of the main loop, and those that found nothing to do and did not wait.
    std::uint64_t loopPasses = 0;
    std::uint64_t emptyPasses = 0;
    // Requests: the outstanding ones summed over the loop's time (divided by it, the mean in
    // flight), and the time requests waited to be sent because the window was full or because the
    // verification backlog held them back.
    double requestSeconds = 0;
    double windowFullSeconds = 0;
    double backlogFullSeconds = 0;
    // Verified chunks of files of several pieces: the time from their verification until their
    // flush let them be marked, summed over the chunks; the time from the last chunk verified to
    // the end of the loop (the flushes and moves left then).
    double markWaitSeconds = 0;
    std::uint64_t markedAfterFlush = 0;
    double tailSeconds = 0;
    // The download state: writes of records and the time they took on the run's thread.
    std::uint64_t stateWrites = 0;
    double stateWriteSeconds = 0;
    // Workers: inflating, hashing and writing chunks; flushing files; moving finished files.
    std::atomic<std::uint64_t> verifierNanoseconds{0};
    // Of the verifiers' time: the processor time their threads got (less than their time when the
    // machine's other work or the fetch holds the cores) and the time their writes took.
    std::atomic<std::uint64_t> verifierCpuNanoseconds{0};
    std::atomic<std::uint64_t> verifierWriteNanoseconds{0};
    std::atomic<std::uint64_t> flushNanoseconds{0};
    std::atomic<std::uint64_t> moveNanoseconds{0};
    std::atomic<std::uint64_t> flushes{0};
};

}  // namespace tolvan::content_system::internals
