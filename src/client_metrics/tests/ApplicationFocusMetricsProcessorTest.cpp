/*
 * Checks when ApplicationFocusMetricsProcessor reports a focus change and which reason it gives.
 * The scenario test plays a timeline against a manual clock: it publishes actions, lets the
 * monitor registry deliver them, polls processData and compares the emitted signals with the
 * expected list. The single tests below it call the processor directly, without the registry or
 * any passing of time, to look at its log output, its remembered reasons and its destruction.
 */
#include "client_metrics/ApplicationFocusMetricsProcessor.h"

#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "desktop_notifications/DesktopNotificationTriggeredAction.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/LoggedLines.h"
#include "test_support/ManualClock.h"
#include "ui/UiActions.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

namespace tolvan::client_metrics {
namespace {

using client_base::FocusState;
using fundamentals::metrics::ClientFocusTriggerType;
using fundamentals::metrics::UserActionType;

// One scenario: events at their times in milliseconds ("focus", "blur", "unknown", "notification",
// "tray", or a title-bar button "close", "minimize", "maximize"), a service tick every 100 ms, and
// the reports with the time they were made at.
struct FocusScenario {
    // Also becomes the name of the generated test, so it must be unique and made of letters,
    // digits and underscores.
    std::string name;
    // Events of the same time are published in the order they are written here. Times must be
    // multiples of 50, the step of the test loop; an event at 120 would never be published.
    std::multimap<int, std::string> events;
    // The last step that is still played. It has to leave room for a late report to show up,
    // including one that should not come.
    int end;
    std::vector<std::string> reports;
};

class FocusScenarioTest : public testing::TestWithParam<FocusScenario> {
protected:
    std::unique_ptr<communication::Action> actionFor(const std::string& event)
    {
        if (event == "focus") {
            return std::make_unique<communication::ApplicationFocusStateChangedAction>(FocusState::Focused);
        }
        if (event == "blur") {
            return std::make_unique<communication::ApplicationFocusStateChangedAction>(FocusState::Unfocused);
        }
        if (event == "unknown") {
            return std::make_unique<communication::ApplicationFocusStateChangedAction>(FocusState::Unknown);
        }
        if (event == "notification") {
            return std::make_unique<desktop_notifications::DesktopNotificationTriggeredAction>();
        }
        if (event == "tray") {
            return std::make_unique<communication::TrayStateChangedAction>(fundamentals::TrayState::MinimizedToTray);
        }
        // Every other text is taken as the name of a title-bar button, so a misspelt event ends up
        // here without an error.
        return std::make_unique<ui::WindowManipulationAction>(event, "mainWindow");
    }

    test_support::ManualSteadyClock clock;
    communication::ActionPublisher publisher;
};

// The list is compared as a whole, so a surplus report, a wrong order or a wrong tick fails as
// surely as a missing report.
TEST_P(FocusScenarioTest, ReportsEachSettledChangeWithItsReason)
{
    const auto& scenario = GetParam();
    ApplicationFocusMetricsProcessor processor(clock);
    std::vector<std::string> reports;
    // Captured by reference in both handlers, so each report carries the time of the step in which
    // the signal was emitted, not that of the action behind it.
    int time = 0;
    QObject::connect(
        &processor, &ApplicationFocusMetricsProcessor::sendClientFocused,
        [&](ClientFocusTriggerType trigger) { reports.push_back(fmt::format("focused:{}@{}", trigger, time)); });
    QObject::connect(&processor, &ApplicationFocusMetricsProcessor::sendClientBlurred,
                     [&](UserActionType action) { reports.push_back(fmt::format("blurred:{}@{}", action, time)); });
    for (; time <= scenario.end; time += 50) {
        clock.set(std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(time));
        const auto [first, last] = scenario.events.equal_range(time);
        for (auto event = first; event != last; ++event) {
            publisher.publishAction(actionFor(event->second));
        }
        // Delivery has to come between publishing and polling: in
        // SameStateTwiceReportsTheFirstAtOnce the second focus is published at 100 and already
        // causes a report in the poll at 100. It runs in every step, so an event at 50 arrives
        // while the clock shows 50.
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        if (time % 100 == 0) {
            processor.processData();
        }
    }
    EXPECT_EQ(reports, scenario.reports);
}

// The expected times show that a change must be more than 200 ms old when polled: a focus at 100
// is exactly 200 old at 300 and is reported at 400, while one at 50 is 250 old at 300 and is
// reported there. A later focus swallows a pending blur, but a later blur does not swallow a
// pending focus. A close at 0 still explains a blur reported at 500, but no longer one reported at
// 600.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, FocusScenarioTest,
    testing::Values(
        FocusScenario{"BlurOvertakenByFocus", {{0, "blur"}, {100, "focus"}}, 800, {"focused:manual@400"}},
        FocusScenario{
            "BlurOvertakenByFocusDueInTheSameTick", {{0, "blur"}, {50, "focus"}}, 800, {"focused:manual@300"}},
        FocusScenario{
            "FocusThenBlur", {{0, "focus"}, {100, "blur"}}, 800, {"focused:manual@300", "blurred:switch@400"}},
        FocusScenario{"ExactlySettledWaitsForTheNextTick", {{100, "focus"}}, 800, {"focused:manual@400"}},
        FocusScenario{"CloseExplainsTheBlur", {{0, "close"}, {100, "blur"}}, 800, {"blurred:window_closed@400"}},
        FocusScenario{"MinimizeExplainsTheBlur", {{0, "minimize"}, {100, "blur"}}, 800, {"blurred:minimized@400"}},
        FocusScenario{"MaximizeIsASwitch", {{0, "maximize"}, {100, "blur"}}, 800, {"blurred:switch@400"}},
        FocusScenario{"MaximizeKeepsAnEarlierClose",
                      {{0, "close"}, {50, "maximize"}, {100, "blur"}},
                      800,
                      {"blurred:window_closed@400"}},
        FocusScenario{"CloseExplainsABlurReportedInTheTickOfItsExpiry",
                      {{0, "close"}, {200, "blur"}},
                      800,
                      {"blurred:window_closed@500"}},
        FocusScenario{
            "CloseExpiredBeforeTheBlurIsReported", {{0, "close"}, {300, "blur"}}, 800, {"blurred:switch@600"}},
        FocusScenario{"NotificationExplainsOneFocus",
                      {{0, "notification"}, {50, "focus"}, {400, "blur"}, {800, "focus"}},
                      1200,
                      {"focused:notification@300", "blurred:switch@700", "focused:manual@1100"}},
        FocusScenario{"SameStateTwiceReportsTheFirstAtOnce",
                      {{0, "focus"}, {100, "focus"}},
                      800,
                      {"focused:manual@100", "focused:manual@400"}},
        FocusScenario{"TrayNeverTriggersAFocus", {{0, "tray"}, {50, "focus"}}, 800, {"focused:manual@300"}},
        FocusScenario{"UnknownStateReportsNothing", {{0, "unknown"}}, 800, {}}),
    [](const testing::TestParamInfo<FocusScenario>& info) { return info.param.name; });

TEST(ApplicationFocusMetricsProcessorTest, AnUnknownStateIsLoggedAndKeepsTheReasons)
{
    test_support::ManualSteadyClock clock;
    ApplicationFocusMetricsProcessor processor(clock);
    service_library::LogCapture log;
    int focused = 0;
    QObject::connect(&processor, &ApplicationFocusMetricsProcessor::sendClientFocused,
                     [&](ClientFocusTriggerType) { ++focused; });
    processor.visit(desktop_notifications::DesktopNotificationTriggeredAction{});
    // Calling sendMetricsEvent directly skips the settling time, so the result can be checked at
    // once.
    processor.sendMetricsEvent(FocusState::Unknown, std::chrono::milliseconds(0));
    EXPECT_TRUE(test_support::loggedAt(log, service_library::Logger::PriorityWarning,
                                       "App is in unhandled focus state: unknown."));
    EXPECT_EQ(processor.triggerType(), ClientFocusTriggerType::Notification);
    // The same call with a known state shows the contrast: it emits the signal and uses up the
    // notification, after which the trigger is back at Manual.
    processor.sendMetricsEvent(FocusState::Focused, std::chrono::milliseconds(0));
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(processor.triggerType(), ClientFocusTriggerType::Manual);
}

TEST(ApplicationFocusMetricsProcessorTest, AReportedFocusForgetsTheTrayState)
{
    test_support::ManualSteadyClock clock;
    ApplicationFocusMetricsProcessor processor(clock);
    // Sets a state other than Unknown first; without that, the last check would also pass if the
    // focus event reset nothing.
    processor.visit(communication::TrayStateChangedAction(fundamentals::TrayState::NotMinimizedToTray));
    EXPECT_EQ(processor.trayState(), fundamentals::TrayState::NotMinimizedToTray);
    processor.sendMetricsEvent(FocusState::Focused, std::chrono::milliseconds(0));
    EXPECT_EQ(processor.trayState(), fundamentals::TrayState::Unknown);
}

// The focus is accepted but never polled, so it is still pending when the inner scope ends.
TEST(ApplicationFocusMetricsProcessorTest, PendingChangesDropWithTheProcessor)
{
    test_support::ManualSteadyClock clock;
    // Lives outside the inner scope because the handler stays connected while the processor is
    // destroyed; a report made by its destructor would be counted.
    int reports = 0;
    {
        ApplicationFocusMetricsProcessor processor(clock);
        QObject::connect(&processor, &ApplicationFocusMetricsProcessor::sendClientFocused,
                         [&](ClientFocusTriggerType) { ++reports; });
        processor.visit(communication::ApplicationFocusStateChangedAction(FocusState::Focused));
    }
    EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace tolvan::client_metrics
