#include "scheduling/QueueThread.h"

#include "error_handling/TracedError.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "scheduling/tests/SchedulingTestTask.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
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
