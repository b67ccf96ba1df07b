/*
 * Tests ScopeExecutor, which runs a stored action when it is destroyed, and ScopeTimer, which logs
 * the start and duration of a scope. Both do their last work in the destructor, so the objects
 * live in inner blocks or an optional and the log is checked afterwards.
 */
#include "fundamentals/ScopeExecutor.h"
#include "fundamentals/ScopeTimer.h"

#include "LogMessages.h"
#include "service_library/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <stdexcept>

namespace tolvan::fundamentals {
namespace {

using service_library::LogCapture;
using ::testing::ElementsAre;
using testing::logMessages;

TEST(ScopeExecutorTest, RunsItsActionOnceAtTheEndOfTheScope)
{
    LogCapture capture;
    int runs = 0;
    {
        const ScopeExecutor executor("count", [&runs] { ++runs; });
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);
    EXPECT_THAT(logMessages(capture), ElementsAre("Executing 'count'."));
}

TEST(ScopeExecutorTest, FailuresOfTheActionAreLoggedNotThrown)
{
    LogCapture capture;
    bool continued = false;
    {
        // An exception that left a destructor would normally end the program, so the executor has
        // to catch it and log it.
        const ScopeExecutor standard("standard", [] { throw std::runtime_error("disk gone"); });
        // Declared last, so destroyed first, which puts its messages ahead of those of 'standard'.
        // The int carries no error text, hence the "Unknown error" message.
        const ScopeExecutor other("other", [] { throw 42; });
    }
    continued = true;
    EXPECT_TRUE(continued);
    EXPECT_THAT(logMessages(capture),
                ElementsAre("Executing 'other'.", "Unknown error while destroying 'other'!", "Executing 'standard'.",
                            "Error while destroying 'standard'. disk gone"));
}

TEST(ScopeExecutorTest, EmptyOrMovedAwayActionLogsNothing)
{
    LogCapture capture;
    int runs = 0;
    {
        const ScopeExecutor empty("empty", nullptr);
        ScopeExecutor source("moved", [&runs] { ++runs; });
        // Moving takes the action out of source. Three executors are destroyed here, yet one run
        // and one message result.
        const ScopeExecutor target(std::move(source));
    }
    EXPECT_EQ(runs, 1);
    EXPECT_THAT(logMessages(capture), ElementsAre("Executing 'moved'."));
}

TEST(ScopeTimerTest, LogsStartAndDurationOnTheTimerChannel)
{
    // Naming the timer channel is what makes the start and duration lines appear in this capture.
    LogCapture capture(8, {std::string(timerChannel)});
    {
        const ScopeTimer timer("Loading library");
    }
    const auto messages = logMessages(capture);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "Loading library started.");
    EXPECT_EQ(messages[1], "Executing 'Loading library'.");
    // The duration differs between runs, so the pattern accepts any whole number.
    EXPECT_TRUE(std::regex_match(messages[2], std::regex("Loading library took [0-9]+ milliseconds\\.")))
        << messages[2];
    EXPECT_EQ(capture.records()[0].source, "Timer");
}

// While only information and above are read, neither the channel nor debug messages, a timer
// keeps and writes nothing, not even at its end once they are read.
TEST(ScopeTimerTest, ATimerThatNobodyReadsAtItsStartWritesNothing)
{
    LogCapture information(6);
    // The optional lets the test end the timer at a chosen moment, after the second capture has
    // been opened.
    std::optional<ScopeTimer> timer;
    timer.emplace("Unread");
    // The timer decided at its start that nobody was reading, so opening this capture later must
    // not bring out a duration without a start line.
    LogCapture debug(8, {std::string(timerChannel)});
    timer.reset();
    EXPECT_TRUE(logMessages(debug).empty());
    EXPECT_TRUE(logMessages(information).empty());
}

TEST(ScopeTimerTest, WritesNothingOnTheChannelWhileItIsDisabled)
{
    LogCapture capture;
    {
        const ScopeTimer timer("Quiet");
    }
    // The executor's message does not depend on the timer channel, so it is still written.
    EXPECT_THAT(logMessages(capture), ElementsAre("Executing 'Quiet'."));
}

}  // namespace
}  // namespace tolvan::fundamentals
