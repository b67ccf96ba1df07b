#include "threads/Thread.h"

#include <gtest/gtest.h>

#include <Poco/Thread.h>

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
    observation->threadName = Poco::Thread::current() ? Poco::Thread::current()->getName() : "";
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

}  // namespace
}  // namespace tolvan::threads
