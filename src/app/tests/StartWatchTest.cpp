#include "app/StartWatch.h"

#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace tolvan::client_application {
namespace {

using namespace std::chrono_literals;

// Polls the log until `count` lines hold `text`; false after a generous bound against a hung watch.
bool waitForLines(const service_library::LogCapture& capture, const std::string& text, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (capture.count(text) < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A step of the start that lasts is named again every interval for as long as it lasts; a later
// step is named instead, and once the start has reached its main loop nothing more is said.
TEST(StartWatchTest, AStepThatLastsIsNamedEveryIntervalUntilTheNextStepOrTheEnd)
{
    service_library::LogCapture capture;
    auto watch = std::make_unique<StartWatch>(20ms);
    watch->step("another program holds the cache");
    ASSERT_TRUE(waitForLines(capture, "while another program holds the cache.", 2));
    EXPECT_TRUE(capture.contains("The start still waits, for "));
    watch->step("the tray is looked for");
    ASSERT_TRUE(waitForLines(capture, "while the tray is looked for.", 1));
    // A line under way is finished when the end returns; the watch's thread says nothing after.
    watch->end();
    const std::size_t said = capture.records().size();
    watch.reset();
    EXPECT_EQ(capture.records().size(), said);
}

}  // namespace
}  // namespace tolvan::client_application
