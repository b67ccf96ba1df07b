#include "test_support/MachineSlowness.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tolvan::test_support {
namespace {

using namespace std::chrono_literals;

// The processor time the calling thread has run so far.
std::chrono::nanoseconds threadProcessorTime()
{
    timespec time{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// Holds the calling thread, and the threads and programs it makes from here on, to the first core
// it may run on; the cores it had before.
cpu_set_t holdToOneCore()
{
    cpu_set_t before;
    CPU_ZERO(&before);
    EXPECT_EQ(::pthread_getaffinity_np(::pthread_self(), sizeof(before), &before), 0);
    int core = -1;
    for (int candidate = 0; candidate < CPU_SETSIZE && core < 0; ++candidate) {
        if (CPU_ISSET(candidate, &before)) {
            core = candidate;
        }
    }
    EXPECT_GE(core, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    EXPECT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof(one), &one), 0);
    return before;
}

// The case's thread and three threads that only compute, on one core, for the fixture's life: a
// starved machine the case makes itself.
class StarvedCore {
public:
    StarvedCore()
    {
        m_before = holdToOneCore();
        for (int thread = 0; thread < 3; ++thread) {
            m_busy.emplace_back([this] {
                volatile unsigned long long sum = 0;
                while (!m_done) {
                    sum = sum + 1;
                }
            });
        }
    }

    ~StarvedCore()
    {
        m_done = true;
        for (std::thread& thread : m_busy) {
            thread.join();
        }
        EXPECT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof(m_before), &m_before), 0);
    }

    StarvedCore(const StarvedCore&) = delete;
    StarvedCore& operator=(const StarvedCore&) = delete;

private:
    cpu_set_t m_before{};
    std::atomic<bool> m_done{false};
    std::vector<std::thread> m_busy;
};

// A wait that takes no processor time (a lock, a time-out) keeps its length in the machine's own
// time: the watch takes off only what the scheduler withheld from the thread within the span. The
// span is the watch's own marks, read with the counts: a thread held off between a clock's read and
// the counts' (on a busy machine) would otherwise have a wait outside the span taken off it.
TEST(MachineSlownessTest, AWaitThatTakesNoProcessorTimeKeepsItsLength)
{
    const SlownessWatch watch(::gettid());
    const auto begun = watch.mark();
    std::this_thread::sleep_for(300ms);
    EXPECT_GE(watch.inMachineTime(begun, watch.mark()), 295ms);
}

// A call's wait keeps its length in either form of machineTimeOf, on a machine that runs the
// program's threads: a unit's stop that waits out a time-out still fails its bound.
TEST(MachineSlownessTest, ACallsWaitKeepsItsLengthInEitherForm)
{
    for (const SlownessOf of : {SlownessOf::Thread, SlownessOf::Process}) {
        SCOPED_TRACE(of == SlownessOf::Thread ? "thread" : "process");
        EXPECT_GE(machineTimeOf([] { std::this_thread::sleep_for(300ms); }, of), 295ms);
    }
}

// The same wait on a starved core keeps its whole length too: the thread was not ready while it
// waited, so the machine took nothing from it, however slow it is for everything else.
TEST(MachineSlownessTest, AWaitOnAStarvedCoreKeepsItsLength)
{
    std::chrono::steady_clock::duration own{};
    {
        const StarvedCore starved;
        const SlownessWatch watch(::gettid());
        const auto begun = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1s);
        own = watch.inMachineTime(std::chrono::steady_clock::now() - begun);
    }
    EXPECT_GE(own, 950ms);
}

// Work on a starved core: the thread gets a part of the core, about a quarter, and its wall time
// counts as that part.
TEST(MachineSlownessTest, WorkOnAStarvedCoreCountsAsThePartItRan)
{
    std::chrono::steady_clock::duration own{};
    std::chrono::nanoseconds ran{};
    {
        const StarvedCore starved;
        const SlownessWatch watch(::gettid());
        const auto begun = std::chrono::steady_clock::now();
        const auto ranBefore = threadProcessorTime();
        volatile unsigned long long sum = 0;
        while (std::chrono::steady_clock::now() - begun < 1s) {
            sum = sum + 1;
        }
        ran = threadProcessorTime() - ranBefore;
        // The last counts read by the watch's thread, which shares the core.
        std::this_thread::sleep_for(60ms);
        own = watch.inMachineTime(std::chrono::steady_clock::now() - begun);
    }
    // What part of the core the thread gets depends on the machine and its scheduler (beside a
    // heavy load it once ran for 0.6 s of the second): what the watch promises of one thread is
    // that the rest, its wait for a processor, is taken off, leaving the part it ran and the
    // 60 ms of the reads, with room for the scheduler's slices.
    EXPECT_LT(ran, 800ms) << "the core was not starved";
    EXPECT_LT(own, ran + 150ms);
}

// A thread that the scheduler holds off for longer than the watch's reads (of the idle class beside
// three busy threads, as a suite at a lower priority beside a load is) shows each wait only once it
// runs again, all of it at one read: that wait happened in the pieces before, and is still taken
// off whole.
TEST(MachineSlownessTest, AWaitReadAfterSeveralPiecesIsTakenOffWhole)
{
    std::chrono::steady_clock::duration own{};
    std::chrono::nanoseconds ran{};
    // The thread's own counts at its end: its time on a processor, its waits and its slices.
    unsigned long long running = 0;
    unsigned long long waitedNs = 0;
    unsigned long long slices = 0;
    {
        std::optional<StarvedCore> starved;
        starved.emplace();
        std::chrono::steady_clock::time_point ended;
        std::mutex mutex;
        std::condition_variable changed;
        pid_t worker = 0;
        bool watching = false;
        bool worked = false;
        bool mayEnd = false;
        std::thread work([&] {
            // Only this thread is lowered, below any niceness the suite runs at; the watch's reader
            // keeps the case's priority.
            const sched_param idle{};
            EXPECT_EQ(::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &idle), 0);
            std::unique_lock lock(mutex);
            worker = ::gettid();
            changed.notify_all();
            changed.wait(lock, [&] { return watching; });
            lock.unlock();
            const auto begun = std::chrono::steady_clock::now();
            const auto ranBefore = threadProcessorTime();
            volatile unsigned long long sum = 0;
            while (std::chrono::steady_clock::now() - begun < 1s) {
                sum = sum + 1;
            }
            lock.lock();
            ran = threadProcessorTime() - ranBefore;
            ended = std::chrono::steady_clock::now();
            std::ifstream counts("/proc/thread-self/schedstat");
            counts >> running >> waitedNs >> slices;
            worked = true;
            changed.notify_all();
            // Still there, and waiting for nothing but the case, while the watch reads its last wait.
            changed.wait(lock, [&] { return mayEnd; });
        });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return worker != 0; });
        const SlownessWatch watch(worker);
        // From here: the thread's wait to start counts as well.
        const auto watched = std::chrono::steady_clock::now();
        watching = true;
        changed.notify_all();
        changed.wait(lock, [&] { return worked; });
        own = watch.inMachineTime(ended - watched);
        // The case has its figures: the core is let go before the thread of the idle class is
        // waited for, which beside the busy threads would get its last slice only seconds later.
        starved.reset();
        mayEnd = true;
        changed.notify_all();
        lock.unlock();
        work.join();
    }
    // The case shows something only where a wait outlasts the watch's reads (every 20 ms): the
    // waits were 40 ms and more at the suite's lowest niceness, seconds at the highest.
    ASSERT_GT(slices, 0U);
    EXPECT_GT(std::chrono::nanoseconds(waitedNs / slices), 30ms) << "the thread was not held off long enough";
    EXPECT_LT(ran, 500ms) << "the thread was not held off";
    EXPECT_LT(own, ran + 150ms) << "ran " << ran.count();
}

// One core that three other programs keep busy, the case's thread and the threads it makes from
// here on held to it, for the fixture's life: a machine that starves the case's program while the
// program itself computes nothing.
class CoreStarvedByOthers {
public:
    CoreStarvedByOthers()
    {
        m_before = holdToOneCore();
        for (int program = 0; program < 3; ++program) {
            const pid_t child = ::fork();
            if (child == 0) {
                // Only computes, on the core it inherited, until the case kills it.
                volatile unsigned long long sum = 0;
                for (;;) {
                    sum = sum + 1;
                }
            }
            EXPECT_GT(child, 0);
            m_programs.push_back(child);
        }
    }

    ~CoreStarvedByOthers()
    {
        for (const pid_t child : m_programs) {
            if (child > 0) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        }
        EXPECT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof(m_before), &m_before), 0);
    }

    CoreStarvedByOthers(const CoreStarvedByOthers&) = delete;
    CoreStarvedByOthers& operator=(const CoreStarvedByOthers&) = delete;

private:
    cpu_set_t m_before{};
    std::vector<pid_t> m_programs;
};

// A program's wait (its main thread joins a thread that sleeps) on a core other programs starve
// keeps its length: none of its threads was ready meanwhile.
TEST(MachineSlownessTest, AProgramsWaitOnACoreOthersStarveKeepsItsLength)
{
    std::chrono::steady_clock::duration own{};
    {
        const CoreStarvedByOthers starved;
        const SlownessWatch watch(::getpid(), SlownessOf::Process);
        // Of the span alone, marked at both ends: the main thread's waits for the starved core just
        // before it and just after it (at the watch's start, at the question) lie outside the wait.
        const auto begun = watch.mark();
        std::thread([] { std::this_thread::sleep_for(1s); }).join();
        own = watch.inMachineTime(begun, watch.mark());
    }
    EXPECT_GE(own, 950ms);
}

// A program that sleeps (a step that hangs with nothing of it ready to run), then has several
// threads held off one after another, each through several reads: each thread's wait is taken off
// the stretch it waited in, never off the sleep before, where none of them waited. (What is taken
// off the sleep is bounded by the pieces around its end, long ones where the machine holds back
// the watch's own reads, and by the program's other threads held back meanwhile; taking the later
// waits off the sleep took it whole.)
TEST(MachineSlownessTest, WaitsReadLateAreNotTakenOffASleepBeforeThem)
{
    std::chrono::nanoseconds inSleep{};
    std::chrono::nanoseconds inAll{};
    {
        // Made before the core is starved: its reads keep every core the case had.
        const SlownessWatch program(::getpid(), SlownessOf::Process);
        const CoreStarvedByOthers starved;
        const auto sleepFrom = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1s);
        const auto sleepTo = std::chrono::steady_clock::now();
        std::vector<std::thread> held;
        for (int thread = 0; thread < 4; ++thread) {
            held.emplace_back([] {
                // Far below the programs that starve the core at the case's niceness: at the
                // lowest niceness, or of the idle class where the case already runs near it.
                const auto own = static_cast<id_t>(::gettid());
                if (::getpriority(PRIO_PROCESS, own) < 10) {
                    EXPECT_EQ(::setpriority(PRIO_PROCESS, own, 19), 0);
                } else {
                    const sched_param idle{};
                    EXPECT_EQ(::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &idle), 0);
                }
                // A few slices of the core, each after a wait of its own.
                const auto slices = [] {
                    std::ifstream counts("/proc/thread-self/schedstat");
                    unsigned long long running = 0;
                    unsigned long long waited = 0;
                    unsigned long long count = 0;
                    counts >> running >> waited >> count;
                    return count;
                };
                const auto first = slices();
                volatile unsigned long long sum = 0;
                while (slices() < first + 4) {
                    sum = sum + 1;
                }
            });
        }
        for (std::thread& thread : held) {
            thread.join();
        }
        inSleep = program.starvationWithin(sleepFrom, sleepTo);
        inAll = program.starvation();
    }
    EXPECT_GT(inAll, 60ms) << "the threads were not held off";
    EXPECT_LT(inSleep, 400ms) << "of " << inAll.count() << " ns taken off in all";
}

// A program whose main thread waits for another of its threads that computes (a stop that waits
// for its workers to end), on a core other programs starve: the worker gets about a quarter of the
// core, and the wait counts as about a quarter of itself, although the main thread itself was
// never ready. The main thread's own wait alone would count it whole.
TEST(MachineSlownessTest, AProgramsWaitForItsWorkOnAStarvedCoreCountsAsThePartItRan)
{
    std::chrono::steady_clock::duration own{};
    std::chrono::steady_clock::duration mainThreadsOwn{};
    {
        const CoreStarvedByOthers starved;
        const SlownessWatch program(::getpid(), SlownessOf::Process);
        const SlownessWatch mainThread(::gettid());
        const auto begun = std::chrono::steady_clock::now();
        std::thread([begun] {
            volatile unsigned long long sum = 0;
            while (std::chrono::steady_clock::now() - begun < 1s) {
                sum = sum + 1;
            }
        }).join();
        // The last counts read by the watches' threads, which share the core.
        std::this_thread::sleep_for(60ms);
        own = program.inMachineTime(std::chrono::steady_clock::now() - begun);
        mainThreadsOwn = mainThread.inMachineTime(std::chrono::steady_clock::now() - begun);
    }
    EXPECT_LT(own, 600ms);
    EXPECT_GE(mainThreadsOwn, 950ms);
}

// The computing task of the one-second case below: a task of the program's own outside it.
int computeForASecond(void*)
{
    const auto begun = std::chrono::steady_clock::now();
    volatile unsigned long long sum = 0;
    while (std::chrono::steady_clock::now() - begun < 1s) {
        sum = sum + 1;
    }
    return 0;
}

// A program whose main thread waits for a task of its own made outside it (a clone sharing its
// memory that tells it nothing at its end, as the sanitizer's leak check at a program's exit is),
// on a core other programs starve: the wait counts as about the part the task ran, as a thread's
// would. The busy programs beside it are forks, which stay other programs.
TEST(MachineSlownessTest, AProgramsWaitForATaskOfItsOwnOutsideItCountsAsThePartItRan)
{
    std::chrono::steady_clock::duration own{};
    {
        const CoreStarvedByOthers starved;
        const SlownessWatch program(::getpid(), SlownessOf::Process);
        const auto begun = std::chrono::steady_clock::now();
        std::vector<char> stack(256 * 1024);
        const pid_t task =
            ::clone(computeForASecond, stack.data() + stack.size(), CLONE_VM | CLONE_FS | CLONE_FILES, nullptr);
        ASSERT_GT(task, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(task, &status, __WCLONE), task);
        own = program.inMachineTime(std::chrono::steady_clock::now() - begun);
    }
    EXPECT_LT(own, 600ms);
}

}  // namespace
}  // namespace tolvan::test_support
