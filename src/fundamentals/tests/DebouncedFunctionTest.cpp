#include "fundamentals/DebouncedFunction.h"

#include "FakeSteadyClock.h"
#include "LogMessages.h"
#include "error_handling/TracedError.h"
#include "service_library/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvan::fundamentals {
namespace {

using namespace std::chrono_literals;
using service_library::LogCapture;
using testing::FakeSteadyClock;
using testing::logMessages;

struct Calls {
    int main = 0;
    int fallback = 0;
};

class DebouncedFunctionTest : public ::testing::Test {
protected:
    DebouncedFunction<void> make(std::chrono::seconds window)
    {
        return DebouncedFunction<void>(
            "presence", window, clock, [this] { ++calls.main; }, [this] { ++calls.fallback; });
    }

    FakeSteadyClock clock;
    Calls calls;
};

TEST_F(DebouncedFunctionTest, RunsMainFunctionOncePerWindow)
{
    LogCapture capture;
    auto debounced = make(2s);

    debounced();  // the first call always runs the main function
    EXPECT_EQ(calls.main, 1);

    clock.advance(1s);
    debounced();
    EXPECT_EQ(calls.main, 1);
    EXPECT_EQ(calls.fallback, 1);
    EXPECT_THAT(logMessages(capture), ::testing::ElementsAre("Debounced call. Token: 'presence'."));

    clock.advance(999ms);  // 1.999 s since the last run: not a whole window
    debounced();
    EXPECT_EQ(calls.main, 1);
    EXPECT_EQ(calls.fallback, 2);

    clock.advance(1ms);  // 2 s since the last run
    debounced();
    EXPECT_EQ(calls.main, 2);
    EXPECT_EQ(calls.fallback, 2);

    clock.advance(1s);  // the window counts from the last run of the main function
    debounced();
    EXPECT_EQ(calls.main, 2);
    EXPECT_EQ(calls.fallback, 3);
}

TEST_F(DebouncedFunctionTest, FirstCallRunsMainEvenWithinTheWindowOfConstruction)
{
    auto debounced = make(5s);
    clock.advance(1s);
    debounced();
    EXPECT_EQ(calls.main, 1);
    EXPECT_EQ(calls.fallback, 0);
}

TEST_F(DebouncedFunctionTest, WindowShorterThanOneSecondIsRefused)
{
    for (const auto window : {0s, -3s}) {
        try {
            make(window);
            ADD_FAILURE() << "no error for a window of " << window.count() << " s";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Debounce timeout must be positive, or the debounced function will never be "
                                       "called. Token: presence");
        }
    }
}

}  // namespace
}  // namespace tolvan::fundamentals
