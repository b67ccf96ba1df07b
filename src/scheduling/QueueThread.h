#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/ConcurrentQueue.h"

#include <chrono>
#include <string>
#include <thread>

namespace tolvan::scheduling {

namespace internals {

// Logs nothing; reports an exception that a queue thread caught (legacy and typed report).
void sendUnhandledQueueThreadExceptionProblemReport(const std::string& errorText, const std::string& threadName);

// The body of a queue thread, shared by every element type: init(), then passes until stopped.
// Standard exceptions are logged and reported, and the thread goes on.
class QueueThreadRunner {
public:
    virtual ~QueueThreadRunner();

    // Raises the stop signal, ends the worker's wait for work and joins the thread if it runs.
    void stopAndJoin();

protected:
    explicit QueueThreadRunner(std::string name);

    void startThread();
    void runThread();

    virtual void init() {}
    virtual void processData() {}
    // One pass; returns when the queue was seen empty or the thread was stopped.
    virtual void runPass() = 0;
    // Ends the worker's wait for its first element, so that a stop is seen at once.
    virtual void endWait() = 0;

    std::string m_name;
    std::thread m_thread;
    fundamentals::AbortSignal m_stopSignal;
};

}  // namespace internals

// A named worker thread that takes elements of its own queue and processes them one at a time,
// calling processData() after every pass (at least every 100 ms while idle, unless the subclass
// says its processData() has nothing to do until work comes: then an idle thread sleeps until an
// element, a wake-up call of its queue or its stop). Producers on any thread push(); processOne(),
// init(), processData() and waitsForWork() run only on the worker. The owner starts it once, calls
// shutdown() and then joins (destroying it does both if the owner did not; a subclass whose
// processing uses its own members calls stopAndJoin() in its own destructor).
template <typename T>
class QueueThread : public internals::QueueThreadRunner {
public:
    explicit QueueThread(std::string name) : QueueThreadRunner(std::move(name)) {}
    ~QueueThread() override { stopAndJoin(); }

    // Throws UndefinedBehaviorError when the thread was started already.
    void start() { startThread(); }
    // Raises the stop signal; the thread ends after the element it is processing.
    virtual void shutdown()
    {
        m_stopSignal.signal(fundamentals::AbortReason::ClientShutdown);
        endWait();
    }
    void join()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    bool isStarted() const { return m_thread.joinable(); }
    const std::string& name() const { return m_name; }

    template <typename... Args>
    void push(Args&&... args)
    {
        m_queue.emplace(std::forward<Args>(args)...);
    }

protected:
    virtual void processOne(T& element) = 0;

    // Waits up to `wait` for a first element, then takes what is queued without waiting.
    virtual void processQueue(const std::chrono::milliseconds& wait)
    {
        auto element = m_queue.tryPop(wait);
        if (!element.hasValue() || m_stopSignal) {
            return;
        }
        processOne(*element);
        while (!m_stopSignal) {
            auto next = m_queue.tryPop();
            if (!next.hasValue()) {
                return;
            }
            processOne(*next);
        }
    }

    // True when processData() has nothing to do until an element or a wake-up call of the queue
    // comes: the next pass then waits for one without a time limit. A hidden client keeps a score
    // of such threads, and waking each of them ten times a second for nothing was most of what it
    // did while idle.
    virtual bool waitsForWork() const { return false; }

    fundamentals::ConcurrentQueue<T> m_queue;
    const std::chrono::milliseconds m_firstElementWait{100};

private:
    // Long enough never to end while idle; a bound all the same, so the deadline cannot overflow.
    static constexpr std::chrono::hours idleWait{24};

    void runPass() override
    {
        if (waitsForWork()) {
            processQueue(idleWait);
        } else {
            processQueue(m_firstElementWait);
        }
    }
    // The queue's waits stay ended: the thread is stopping, and every later pop returns at once.
    void endWait() override { m_queue.interruptWaits(); }
};

}  // namespace tolvan::scheduling
