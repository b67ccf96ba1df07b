/*
 * Tests retry, which calls a function again while it fails with a chosen exception type and
 * retries remain, logging a warning for each such failure. Other exceptions end the loop at once.
 * A TracedError counts as retryable if it is of the chosen type or wraps an exception of that
 * type. Many tests build their function with failing, which counts its calls in a variable owned
 * by the test.
 */
#include "fundamentals/Retry.h"

#include "LogMessages.h"
#include "error_handling/TracedError.h"
#include "service_library/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tolvan::fundamentals {
namespace {

using error_handling::TracedError;
using service_library::LogCapture;
using ::testing::ElementsAre;
using testing::logMessages;

struct Busy : std::runtime_error {
    Busy() : std::runtime_error("database is locked") {}
};

struct Other : std::runtime_error {
    Other() : std::runtime_error("other failure") {}
};

// A traced error that is itself a Busy.
struct TracedBusy : TracedError, Busy {
    TracedBusy() : TracedError("traced busy") {}
    // Both bases offer what(), so without this override a plain call on a TracedBusy would be
    // ambiguous.
    const char* what() const noexcept override { return TracedError::what(); }
};

// Fails with the given exception `failures` times, then returns the number of calls.
template <typename Exception>
std::function<int()> failing(int& calls, int failures)
{
    // The counter is held by reference and must outlive the returned function. With failures = 2,
    // calls 1 and 2 throw and call 3 returns 3.
    return [&calls, failures] {
        ++calls;
        if (calls <= failures) {
            throw Exception();
        }
        return calls;
    };
}

TEST(RetryTest, SucceedsAfterRetryableFailures)
{
    LogCapture capture(service_library::Logger::PriorityWarning);
    int calls = 0;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((retry<int, Busy>("Store", 5, failing<Busy>(calls, 2))), 3);
    EXPECT_EQ(calls, 3);
    // The number shown is the retries made before that failure, so the first failure reports 0/5.
    EXPECT_THAT(logMessages(capture),
                ElementsAre("The function 'Store' invocation failed. It has retried 0/5 times. database is locked",
                            "The function 'Store' invocation failed. It has retried 1/5 times. database is locked"));
}

TEST(RetryTest, RethrowsTheLastFailureAfterMaxRetries)
{
    LogCapture capture(service_library::Logger::PriorityWarning);
    int calls = 0;
    EXPECT_THROW((retry<int, Busy>("Store", 5, failing<Busy>(calls, 100))), Busy);
    // One first call and five retries make six calls. The last failure is logged too, as 5/5,
    // before it is rethrown.
    EXPECT_EQ(calls, 6);
    const auto messages = logMessages(capture);
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages.front(), "The function 'Store' invocation failed. It has retried 0/5 times. database is locked");
    EXPECT_EQ(messages.back(), "The function 'Store' invocation failed. It has retried 5/5 times. database is locked");
}

TEST(RetryTest, ZeroRetriesCallsOnceAndRethrows)
{
    LogCapture capture(service_library::Logger::PriorityWarning);
    int calls = 0;
    // With no retries allowed, the first call is also the last, yet its failure still gets a
    // warning.
    EXPECT_THROW((retry<int, Busy>("Move Downloaded File", 0, failing<Busy>(calls, 1))), Busy);
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(logMessages(capture),
                ElementsAre("The function 'Move Downloaded File' invocation failed. It has retried 0/0 times. "
                            "database is locked"));
}

TEST(RetryTest, UnrelatedExceptionsPassThroughAtOnceWithoutWarning)
{
    LogCapture capture(service_library::Logger::PriorityWarning);
    int calls = 0;
    EXPECT_THROW((retry<int, Busy>("Store", 5, failing<Other>(calls, 1))), Other);
    EXPECT_EQ(calls, 1);

    // The counter is shared by both halves of the test and has to start again from 0.
    calls = 0;
    const std::function<int()> throwsInt = [&calls]() -> int {
        ++calls;
        // An int has no std::exception base, so this checks that such a throw also leaves retry
        // with its type unchanged.
        throw 7;
    };
    EXPECT_THROW((retry<int, Busy>("Store", 5, throwsInt)), int);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(RetryTest, TracedErrorsAreRetriedWhenTheyStandForTheException)
{
    LogCapture capture(service_library::Logger::PriorityWarning);

    int calls = 0;
    const std::function<int()> rootBusy = [&calls] {
        if (++calls < 3) {
            // The thrown type is TracedError and not Busy, so the match has to come from the
            // exception wrapped inside.
            throw TracedError("wrapped", Busy());
        }
        return calls;
    };
    EXPECT_EQ((retry<int, Busy>("Root", 5, rootBusy)), 3);

    calls = 0;
    // Here nothing is wrapped: the thrown object is a Busy through its second base.
    EXPECT_EQ((retry<int, Busy>("Derived", 5, failing<TracedBusy>(calls, 1))), 2);

    calls = 0;
    // Choosing std::exception makes a plain TracedError retryable as well, even with no wrapped
    // cause.
    EXPECT_EQ((retry<int, std::exception>("Any", 5, failing<TracedError>(calls, 1))), 2);

    const auto messages = logMessages(capture);
    // Root fails twice, Derived once and Any once, giving 2 + 1 + 1 = 4 messages; index 2 is
    // therefore Derived's first.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_TRUE(messages[0].starts_with("The function 'Root' invocation failed. It has retried 0/5 times. "));
    EXPECT_TRUE(messages[2].starts_with("The function 'Derived' invocation failed. It has retried 0/5 times. "));
    EXPECT_TRUE(messages[3].starts_with("The function 'Any' invocation failed. It has retried 0/5 times. "));
}

TEST(RetryTest, TracedErrorOfAnotherKindIsLoggedAndRethrownAtOnce)
{
    LogCapture capture(service_library::Logger::PriorityWarning);
    int calls = 0;
    const std::function<int()> rootOther = [&calls]() -> int {
        ++calls;
        throw TracedError("wrapped", Other());
    };
    try {
        retry<int, Busy>("Store", 5, rootOther);
        ADD_FAILURE() << "nothing thrown";
    } catch (const TracedError& error) {
        EXPECT_EQ(error.message(), "wrapped");
    }
    EXPECT_EQ(calls, 1);
    const auto messages = logMessages(capture);
    // Unlike a plain Other, which passes through silently, a traced error that does not match
    // leaves one message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("The function 'Store' invocation failed with a non-retry error. Will not "
                                        "retry. "));
}

TEST(RetryTest, PassesTheSameArgumentsToEveryAttempt)
{
    std::vector<std::string> seen;
    const std::function<void(std::string, int&)> function = [&seen](std::string text, int& counter) {
        seen.push_back(text);
        // The counter is passed by reference, so it keeps its value between attempts: 1 and 2
        // throw, 3 succeeds.
        if (++counter < 3) {
            throw Busy();
        }
    };
    int counter = 0;
    // The text is taken by value, so every attempt needs its own copy. If an attempt used up the
    // original, later entries in seen would differ from "payload".
    retry<void, Busy, std::string, int&>("Args", 5, function, std::string("payload"), counter);
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"payload", "payload", "payload"}));
}

}  // namespace
}  // namespace tolvan::fundamentals
