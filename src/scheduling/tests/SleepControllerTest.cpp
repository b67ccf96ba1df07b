/*
 * Feeds sleep and wake-up notices to a controller with a hand-set clock, and checks the signals it
 * emits, the state seen inside their handlers and the signals' names in the Qt meta-object.
 */
#include "scheduling/SleepController.h"

#include <gtest/gtest.h>

#include <QMetaMethod>

#include <vector>

namespace tolvan::scheduling {
namespace {

class SleepControllerTestClock : public SleepController::Clock {
public:
    std::chrono::system_clock::time_point now() const override { return current; }
    std::chrono::system_clock::time_point current{std::chrono::hours(1000)};
};

TEST(SleepControllerTest, SignalsSleepAndWakeWithTheWholeSecondsSlept)
{
    SleepControllerTestClock clock;
    SleepController controller(clock);
    int sleeps = 0;
    std::vector<std::chrono::seconds> wakes;
    QObject::connect(&controller, &SleepController::sleep, [&] {
        ++sleeps;
        // The state must change before the signal goes out, so that a handler asking the
        // controller sees the new one.
        EXPECT_TRUE(controller.isAsleep());
    });
    QObject::connect(&controller, &SleepController::wake, [&](const std::chrono::seconds& sleptFor) {
        wakes.push_back(sleptFor);
        EXPECT_FALSE(controller.isAsleep());
    });

    EXPECT_FALSE(controller.isAsleep());
    controller.handleSleep();
    // 90.9 seconds must be reported as 90: the fraction is cut off, not rounded up to 91.
    clock.current += std::chrono::milliseconds(90'900);
    controller.handleWakeUp();

    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(wakes, std::vector<std::chrono::seconds>{std::chrono::seconds(90)});
    EXPECT_FALSE(controller.isAsleep());
}

TEST(SleepControllerTest, HasTheNamedSignalsAndAControllerThatNeverSleeps)
{
    const QMetaObject& meta = SleepController::staticMetaObject;
    EXPECT_STREQ(meta.className(), "tolvan::scheduling::SleepController");
    // Indexes from here on skip the inherited QObject methods. The checks depend on declaration
    // order, and another signal, slot or invokable method breaks the count of two.
    const int first = meta.methodOffset();
    EXPECT_EQ(meta.method(first).name(), "sleep");
    EXPECT_EQ(meta.method(first + 1).name(), "wake");
    EXPECT_EQ(meta.methodCount() - first, 2);
    EXPECT_FALSE(SleepController::nonSleepable_.isAsleep());
}

}  // namespace
}  // namespace tolvan::scheduling
