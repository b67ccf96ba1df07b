/*
 * Exercises starting, joining, restarting, failing and destroying a thread object, and the
 * shortening of names. Observations are plain, unsynchronised data: the started function writes
 * them, and the test reads them only after join() or the destructor has waited for the thread.
 * Each test makes its own thread object, so the limit of three starts counts afresh.
 */
#include "threads/Thread.h"

#include "error_handling/TracedError.h"
#include "service_library/LogCapture.h"
#include "threads/Worker.h"

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include <pthread.h>

#include <stdexcept>
#include <thread>

namespace tolvan::threads {
namespace {

struct Observation {
    std::thread::id threadId;
    std::string threadName;
    int argument = 0;
};

void observe(void* data)
{
    auto* observation = static_cast<Observation*>(data);
    observation->threadId = std::this_thread::get_id();
    // current() is null on a thread that Poco did not start, hence the empty fallback.
    observation->threadName = Poco::Thread::current() ? Poco::Thread::current()->getName() : "";
    // Adding rather than setting makes repeated runs visible: 41 becomes 42, then 43 after the
    // second start.
    observation->argument += 1;
}

TEST(ThreadTest, RunsTheFunctionWithItsArgumentOnANamedThread)
{
    Observation observation{{}, {}, 41};
    Thread thread("Asynchronous Process Thread");
    EXPECT_EQ(thread.name(), "Asynchronous Process Thread");
    EXPECT_FALSE(thread.isRunning());

    thread.start(&observe, &observation);
    thread.join();
    // The second join finds nothing left to wait for and returns; joining the system thread twice
    // would be an error.
    thread.join();

    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(observation.argument, 42);
    EXPECT_NE(observation.threadId, std::this_thread::get_id());
    EXPECT_EQ(observation.threadName, "Asynchronous Process Thread");

    thread.start(&observe, &observation);  // an ended thread may run again
    thread.join();
    EXPECT_EQ(observation.argument, 43);
}

TEST(ThreadTest, JoinOfAThreadThatNeverRanReturnsAtOnce)
{
    Thread thread("idle");
    thread.join();
    EXPECT_FALSE(thread.isRunning());
}

class ThreadTestCountingRunnable : public Poco::Runnable {
public:
    explicit ThreadTestCountingRunnable(int& runs) : m_runs(runs) {}
    void run() override { ++m_runs; }

private:
    int& m_runs;
};

TEST(ThreadTest, RunsRunnablesAndOwnedWorkersAndRefusesAFourthStart)
{
    int runs = 0;
    ThreadTestCountingRunnable borrowed(runs);
    Thread thread("Worker thread");

    thread.start(borrowed);
    thread.join();
    thread.addWorker(std::make_unique<ThreadTestCountingRunnable>(runs));
    thread.join();
    thread.start(emptyWorker);
    // Depending on timing, this is refused because the third start still runs or because three
    // starts are used up; both throw the same type.
    EXPECT_THROW(thread.start(emptyWorker), error_handling::UndefinedBehaviorError) << "still running or started";
    thread.join();
    EXPECT_EQ(runs, 2);

    // After the join only the start count can refuse, and it does so before the runnable is run,
    // so the count stays 2.
    EXPECT_THROW(thread.start(borrowed), error_handling::UndefinedBehaviorError);
    EXPECT_EQ(runs, 2);
}

void throwRuntimeError(void*)
{
    throw std::runtime_error("boom");
}

void throwPocoError(void*)
{
    throw Poco::FileNotFoundException("missing.txt");
}

void throwNumber(void*)
{
    throw 7;
}

struct ThreadTestFailureCase {
    Thread::Function function;
    int priority;
    std::string line;
};

class ThreadTestFailures : public testing::TestWithParam<ThreadTestFailureCase> {};

TEST_P(ThreadTestFailures, AreLoggedWithTheThreadNameAndTheThreadEndsNormally)
{
    // The capture is set up before the thread starts, so that the line it logs is caught.
    const service_library::LogCapture capture;
    Thread thread("Failing thread");
    thread.start(GetParam().function, nullptr);
    thread.join();

    EXPECT_FALSE(thread.isRunning());
    bool found = false;
    for (const auto& record : capture.records()) {
        if (record.text.find(GetParam().line) != std::string::npos) {
            found = true;
            EXPECT_EQ(record.priority, GetParam().priority);
        }
    }
    EXPECT_TRUE(found) << GetParam().line;
}

// Poco's message() gives the text passed in and what() the general description of the exception
// type, so the second line ends in both.
INSTANTIATE_TEST_SUITE_P(
    , ThreadTestFailures,
    testing::Values(
        ThreadTestFailureCase{&throwRuntimeError, 2, "Error thrown in running worker wrapper 'Failing thread' -- boom"},
        ThreadTestFailureCase{&throwPocoError, 2,
                              "Error thrown in running worker wrapper 'Failing thread' -- missing.txt; File not found"},
        ThreadTestFailureCase{&throwNumber, 1, "Unknown error thrown in running worker wrapper 'Failing thread'!"}));

TEST(ThreadTest, DestroyingTheObjectJoinsItsThread)
{
    Observation observation;
    {
        Thread thread("Short-lived");
        thread.start(&observe, &observation);
    }
    EXPECT_EQ(observation.argument, 1);
}

std::string threadTestNameOf(std::thread& thread)
{
    char name[32] = {};
    pthread_getname_np(thread.native_handle(), name, sizeof name);
    return name;
}

TEST(ThreadTest, SetThreadNameKeepsTheFirstFifteenBytesWithoutSplittingACharacter)
{
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    // The thread waits until released, so its native handle stays usable while names are set and
    // read.
    std::thread thread([&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return done; });
    });

    setThreadName(thread, "Piece puller");
    EXPECT_EQ(threadTestNameOf(thread), "Piece puller");
    setThreadName(thread, "PlatformsThread and more");
    EXPECT_EQ(threadTestNameOf(thread), "PlatformsThread");
    // This name is 16 bytes long. The cut at 15 keeps one byte of the two-byte character; the byte
    // after the cut is a continuation byte, so the kept one is dropped too, leaving 14.
    setThreadName(thread, "Fourteen bytesé");  // "é" would be cut after its first byte
    EXPECT_EQ(threadTestNameOf(thread), "Fourteen bytes");

    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    released.notify_one();
    thread.join();
}

}  // namespace
}  // namespace tolvan::threads
