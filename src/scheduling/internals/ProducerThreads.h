#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace tolvan::scheduling::internals {

// The threads an executor runs its producers on. Without a limit every task gets a thread to
// itself: an idle one when there is one, otherwise a new one, so a producer that blocks never
// delays another. With a limit there are at most that many threads, and a task posted while all
// are busy waits in arrival order for the first thread that has finished its task. Threads stay
// for later tasks instead of being started and joined per operation. Thread-safe.
// Destruction drops the tasks no thread has taken yet, waits for the idle threads to end and for
// an outcome being published, and leaves a thread whose task still runs to end on its own once the
// task returns: the threads share what they use with this object instead of borrowing it. (The
// executor destroys its operations first, and each waits for its producer.)
class ProducerThreads {
public:
    // A task does its work and returns what makes the outcome visible; the thread counts as free
    // again before that runs, so whoever sees the outcome and posts the next task finds it free.
    using Task = std::function<std::function<void()>()>;

    // How a thread that has finished its task waits for the next one: asleep at once, or first
    // watching the queue for up to `watchTime` (one thread at a time). Fed a stream of short
    // tasks, a pool whose threads sleep costs whoever posts each task the wake of a sleeping
    // thread, which can cost that thread more than the task does; the watching thread takes the
    // next task without being woken, and a task posted beyond what it takes still wakes a sleeper.
    // The watch takes a core while it lasts: the owner asks for it only where a core is to spare.
    enum class Idle { Sleeps, WatchesFirst };
    static constexpr std::chrono::microseconds watchTime{200};

    // `maxThreads` 0: no limit. `watch`: how long a watch lasts (a test makes it long, to find the
    // watching thread there).
    explicit ProducerThreads(std::size_t maxThreads = 0, Idle idle = Idle::Sleeps,
                             std::chrono::microseconds watch = watchTime);
    ~ProducerThreads();
    ProducerThreads(const ProducerThreads&) = delete;
    ProducerThreads& operator=(const ProducerThreads&) = delete;

    void run(Task task);
    // The threads that serve this object.
    std::size_t threadCount() const;
    // The free threads asleep, and those watching the queue: a test waits on them to post its next
    // tasks to threads in a known state.
    std::pair<std::size_t, std::size_t> idleThreads() const;
    // Called on the producer's thread after each outcome is visible, so that whoever consumes
    // outcomes can wake instead of polling for them. Never called once destruction has begun. It
    // must be short and never wait for this pool: its thread counts as one about to take the next
    // task, which no sleeping thread is woken for.
    void setOnPublished(std::function<void()> onPublished);

private:
    struct State;
    static void serve(const std::shared_ptr<State>& state);

    const std::shared_ptr<State> m_state;
};

}  // namespace tolvan::scheduling::internals
