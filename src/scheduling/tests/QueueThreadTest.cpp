#include "scheduling/QueueThread.h"

#include "error_handling/TracedError.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "scheduling/tests/SchedulingTestTask.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvan::scheduling {
namespace {

using testing_support::SchedulingTestLatch;

// Processes numbers: 3 also queues 4 and then fails, 5 stops the thread; records every step. Idle
// passes add no second "data" in a row.
class QueueThreadTestNumbers : public QueueThread<int> {
public:
    explicit QueueThreadTestNumbers(bool failInInit = false) : QueueThread("Numbers"), m_failInInit(failInInit) {}
    ~QueueThreadTestNumbers() override { stopAndJoin(); }

    std::vector<std::string> steps() const
    {
        const std::lock_guard lock(m_mutex);
        return m_steps;
    }

    int doneAfter = -1;
    SchedulingTestLatch done;

protected:
    void init() override
    {
        record("init");
        if (m_failInInit) {
            throw std::runtime_error("no configuration");
        }
    }
    void processOne(int& element) override
    {
        record("one:" + std::to_string(element));
        if (element == 3) {
            push(4);
            throw std::runtime_error("three is broken");
        }
        if (element == 5) {
            shutdown();
        }
    }
    void processData() override
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_steps.back() != "data") {
                m_steps.emplace_back("data");
            }
            if (m_steps.size() >= 2 && m_steps[m_steps.size() - 2] == "one:" + std::to_string(doneAfter)) {
                done.open();
            }
        }
    }

private:
    void record(std::string step)
    {
        const std::lock_guard lock(m_mutex);
        m_steps.push_back(std::move(step));
    }

    bool m_failInInit;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_steps;
};

class QueueThreadTest : public testing::Test {
protected:
    QueueThreadTest() { problem_reports::ProblemReportSender::instance().setTransportForTesting(recorder); }
    ~QueueThreadTest() override { problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr); }

    std::shared_ptr<problem_reports::RecordingProblemReportTransport> recorder =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
};

TEST_F(QueueThreadTest, AFailedElementIsReportedOnceAndTheNextOneIsProcessedInTheNextPass)
{
    const service_library::LogCapture capture;
    QueueThreadTestNumbers thread;
    thread.doneAfter = 4;
    thread.push(1);
    thread.push(2);
    thread.push(3);
    thread.start();
    ASSERT_TRUE(thread.done.waitFor());
    thread.shutdown();
    thread.join();

    // 1 to 3 in one pass whose processData() is skipped; 4 in the next pass.
    EXPECT_EQ(thread.steps(), (std::vector<std::string>{"init", "one:1", "one:2", "one:3", "one:4", "data"}));
    EXPECT_EQ(capture.count("There was uncaught exception while processing QueueThread 'Numbers' data. Processing of "
                            "the thread will continue, but data may be lost. Error: three is broken"),
              1U);
    const auto reports = recorder->reports();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].type(), "Unhandled-Queue-Thread-Exception");
    EXPECT_EQ(reports[0].properties(),
              (std::map<std::string, std::string>{{"threadName", "Numbers"}, {"error", "three is broken"}}));
    ASSERT_EQ(recorder->typedReports().size(), 1U);
    EXPECT_EQ(recorder->typedReports()[0].properties(),
              (std::map<std::string, std::string>{{"problem_sub_type", "unhandled_queue_thread_exception"},
                                                  {"thread_name", "Numbers"},
                                                  {"cpp_exception", "three is broken"}}));
}

TEST_F(QueueThreadTest, AFailedInitIsReportedAndTheThreadStillRuns)
{
    const service_library::LogCapture capture;
    QueueThreadTestNumbers thread(true);
    thread.doneAfter = 1;
    thread.push(1);
    thread.start();
    ASSERT_TRUE(thread.done.waitFor());
    EXPECT_TRUE(capture.contains("There was uncaught exception inside QueueThread 'Numbers' init method. Processing "
                                 "of the thread will continue, but data may be lost. Error: no configuration"));
    EXPECT_EQ(recorder->reports().size(), 1U);
    EXPECT_EQ(recorder->typedReports().size(), 1U);
    EXPECT_THROW(thread.start(), error_handling::UndefinedBehaviorError);
}

TEST_F(QueueThreadTest, StoppingDuringAPassLeavesTheRestUnprocessed)
{
    QueueThreadTestNumbers thread;
    thread.push(5);
    thread.push(6);
    thread.start();
    thread.join();  // 5 stops the thread
    EXPECT_EQ(thread.steps(), (std::vector<std::string>{"init", "one:5", "data"})) << "6 is never processed";
}

// Counts its passes; says it waits for work while `holding` is zero, so that it turns on its
// time-out only while it holds work. Each turn is announced to a waiting test.
class QueueThreadTestTurns : public QueueThread<int> {
public:
    explicit QueueThreadTestTurns(bool waitsWhenIdle) : QueueThread("Turns"), m_waitsWhenIdle(waitsWhenIdle) {}
    ~QueueThreadTestTurns() override { stopAndJoin(); }

    int turns() const
    {
        const std::lock_guard lock(m_mutex);
        return m_turns;
    }
    int processed() const
    {
        const std::lock_guard lock(m_mutex);
        return m_processed;
    }
    bool waitForTurns(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_turned.wait_for(lock, std::chrono::seconds(60), [&] { return m_turns >= count; });
    }
    void wakeUp() { m_queue.wakeUpConsumers(); }
    // Waits until the worker waits in its queue.
    bool waitUntilWaiting()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_queue.waitingConsumers() != 1) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    std::atomic<int> holding{0};

protected:
    void processOne(int& element) override
    {
        const std::lock_guard lock(m_mutex);
        ++m_processed;
        holding += element;
    }
    void processData() override
    {
        if (holding > 0) {
            --holding;
        }
        const std::lock_guard lock(m_mutex);
        ++m_turns;
        m_turned.notify_all();
    }
    bool waitsForWork() const override { return m_waitsWhenIdle && holding == 0; }

private:
    const bool m_waitsWhenIdle;
    mutable std::mutex m_mutex;
    std::condition_variable m_turned;
    int m_turns = 0;
    int m_processed = 0;
};

// A thread that waits for work turns only for an element, a wake-up call of its queue or work it
// holds; one that does not turns every 100 ms. The polling thread beside it is the clock: while it
// turns five times, an idle waiting thread must not turn at all.
TEST_F(QueueThreadTest, AThreadThatWaitsForWorkTurnsOnlyWhenWorkComes)
{
    QueueThreadTestTurns polling(false);
    QueueThreadTestTurns waiting(true);
    polling.start();
    waiting.start();
    // Idle from its start: not a single turn before work comes.
    ASSERT_TRUE(waiting.waitUntilWaiting());
    const auto idleFor = [&](int pollingTurns) {
        const int before = waiting.turns();
        EXPECT_TRUE(polling.waitForTurns(polling.turns() + pollingTurns));
        return waiting.turns() - before;
    };

    struct Row {
        const char* what;
        std::function<void()> act;
        int turnsAfter;
    };
    const std::vector<Row> rows{
        {"idle", [] {}, 0},
        {"an element", [&] { waiting.push(0); }, 1},
        {"a wake-up call", [&] { waiting.wakeUp(); }, 1},
        // Work held for three turns: the first right after the element, the others on the
        // time-out, then the thread sleeps again.
        {"work held", [&] { waiting.push(3); }, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int before = waiting.turns();
        row.act();
        ASSERT_TRUE(waiting.waitForTurns(before + row.turnsAfter));
        // Asleep again, and for good until the next row.
        ASSERT_TRUE(waiting.waitUntilWaiting());
        EXPECT_EQ(idleFor(5), 0);
        EXPECT_EQ(waiting.turns(), before + row.turnsAfter);
    }
    EXPECT_EQ(waiting.processed(), 2);
}

// The stop ends the wait of an idle waiting thread at once: by shutdown(), by stopAndJoin() and by
// its destruction (a wait that the stop did not end would hold each of these for a day).
TEST_F(QueueThreadTest, StoppingAnIdleThreadThatWaitsForWorkEndsItsWait)
{
    const std::vector<std::function<void(std::unique_ptr<QueueThreadTestTurns>&)>> stops{
        [](auto& thread) {
            thread->shutdown();
            thread->join();
        },
        [](auto& thread) { thread->stopAndJoin(); },
        [](auto& thread) { thread.reset(); },
    };
    for (std::size_t index = 0; index < stops.size(); ++index) {
        SCOPED_TRACE(index);
        auto thread = std::make_unique<QueueThreadTestTurns>(true);
        thread->start();
        ASSERT_TRUE(thread->waitUntilWaiting());
        stops[index](thread);
        if (thread) {
            EXPECT_FALSE(thread->isStarted());
            EXPECT_EQ(thread->turns(), 1) << "the stop's pass, and no other";
        }
    }
}

TEST_F(QueueThreadTest, DestroyingARunningThreadStopsAndJoinsIt)
{
    auto thread = std::make_unique<QueueThreadTestNumbers>();
    thread->doneAfter = 1;
    thread->push(1);
    thread->start();
    ASSERT_TRUE(thread->done.waitFor());
    thread.reset();
}

}  // namespace
}  // namespace tolvan::scheduling
