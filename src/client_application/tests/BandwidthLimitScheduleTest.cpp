/*
 * These tests pin down when a bandwidth limit is in force. The first two call the free function
 * calculateBandwidthLimit directly, with the time of day passed in, so they do not depend on the
 * clock; one checks its result over a table and the other the log lines it writes. The last test
 * drives a BandwidthLimitScheduler through its change methods and reads what it handed to its
 * callback from a recorder. There the real time of day counts, so the test uses an empty window
 * wherever it needs a certain result.
 */
#include "client_application/BandwidthLimitScheduler.h"

#include "scheduling/SleepController.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace tolvan::client_application {
namespace {

using fundamentals::Optional;
using http::BytesPerSecond;

QTime bandwidthTime(int hour, int minute, int second = 0, int millisecond = 0)
{
    return QTime(hour, minute, second, millisecond);
}

// The window includes its start and excludes its stop, hence the rows one millisecond before each
// edge and exactly on it. With the schedule off the times are ignored and the limit passes
// through, even at 03:00 for a window from 09:00 to 17:00.
TEST(BandwidthLimitScheduleTest, TheLimitFollowsTheSwitchesAndTheWindow)
{
    struct Row {
        const char* name;
        bool enabled;
        bool scheduleEnabled;
        Optional<BytesPerSecond> limit;
        QTime start;
        QTime stop;
        QTime now;
        Optional<BytesPerSecond> expected;
    };
    const Optional<BytesPerSecond> limit = BytesPerSecond(500000);
    const Optional<BytesPerSecond> none;
    const QTime nine = bandwidthTime(9, 0);
    const QTime five = bandwidthTime(17, 0);
    const QTime ten = bandwidthTime(22, 0);
    const QTime six = bandwidthTime(6, 0);
    // A start later than the stop means a window over midnight. For 22:00 to 06:00, 23:30 and
    // 05:59 are inside, while 06:00 and 21:59 are outside. Equal times make an empty window, not a
    // whole day. QTime() and QTime(25, 0) are both invalid, and an invalid edge gives no limit.
    const std::vector<Row> rows = {
        {"limiting off", false, true, limit, nine, five, bandwidthTime(12, 0), none},
        {"limiting off without schedule", false, false, limit, nine, five, bandwidthTime(12, 0), none},
        {"schedule off", true, false, limit, nine, five, bandwidthTime(3, 0), limit},
        {"schedule off without a limit", true, false, none, nine, five, bandwidthTime(3, 0), none},
        {"just before the window", true, true, limit, nine, five, bandwidthTime(8, 59, 59, 999), none},
        {"at the start", true, true, limit, nine, five, bandwidthTime(9, 0), limit},
        {"just before the end", true, true, limit, nine, five, bandwidthTime(16, 59, 59, 999), limit},
        {"at the end", true, true, limit, nine, five, bandwidthTime(17, 0), none},
        {"over midnight, late", true, true, limit, ten, six, bandwidthTime(23, 30), limit},
        {"over midnight, early", true, true, limit, ten, six, bandwidthTime(5, 59), limit},
        {"over midnight, at the end", true, true, limit, ten, six, bandwidthTime(6, 0), none},
        {"over midnight, before the start", true, true, limit, ten, six, bandwidthTime(21, 59), none},
        {"over midnight, at the start", true, true, limit, ten, six, bandwidthTime(22, 0), limit},
        {"equal start and stop", true, true, limit, bandwidthTime(10, 0), bandwidthTime(10, 0), bandwidthTime(10, 0),
         none},
        {"equal start and stop, later", true, true, limit, bandwidthTime(10, 0), bandwidthTime(10, 0),
         bandwidthTime(15, 0), none},
        {"invalid start", true, true, limit, QTime(), five, bandwidthTime(12, 0), none},
        {"invalid stop", true, true, limit, nine, QTime(25, 0), bandwidthTime(12, 0), none},
    };
    for (const Row& row : rows) {
        // The row's name goes into the failure message, as the loop would otherwise not tell which
        // row failed.
        EXPECT_EQ(calculateBandwidthLimit(row.enabled, row.scheduleEnabled, row.limit, row.start, row.stop, row.now),
                  row.expected)
            << row.name;
    }
}

TEST(BandwidthLimitScheduleTest, AnEmptyOrInvalidWindowSaysWhy)
{
    service_library::LogCapture capture;
    const Optional<BytesPerSecond> limit = BytesPerSecond(1000);
    calculateBandwidthLimit(true, true, limit, bandwidthTime(10, 0), bandwidthTime(10, 0), bandwidthTime(10, 0));
    const auto lines = capture.lines();
    // Asserted, not expected, because the next two checks index into the lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Schedule enabled with start time 10:00 and end time 10:00."), std::string::npos);
    EXPECT_NE(lines[1].find("Outside of limit schedule, not limiting bandwidth."), std::string::npos);

    // Cleared before each further call: "Outside of limit schedule" was already logged by the
    // first one and would satisfy the last check by itself.
    capture.clear();
    calculateBandwidthLimit(true, true, limit, bandwidthTime(9, 0), bandwidthTime(17, 0), bandwidthTime(9, 30));
    EXPECT_TRUE(capture.contains("Within limit schedule, limiting bandwidth to 1000 bytes/s."));

    capture.clear();
    calculateBandwidthLimit(true, true, limit, QTime(), bandwidthTime(17, 0), bandwidthTime(9, 30));
    // An invalid time appears in the log as the word "invalid", a valid one as hours and minutes.
    EXPECT_TRUE(capture.contains("Invalid schedule for bandwidth limiting invalid - 17:00."));
    EXPECT_TRUE(capture.contains("Outside of limit schedule, not limiting bandwidth."));
}

// The limits handed to the HTTP layer.
class BandwidthLimitRecorder {
public:
    BandwidthLimitScheduler::ApplyLimit applier()
    {
        // The callback keeps a pointer to the recorder, so the recorder must outlive the scheduler
        // that holds it. The test declares the recorder first, so it is destroyed last.
        return [this](const Optional<BytesPerSecond>& limit) {
            const std::lock_guard lock(m_mutex);
            m_applied.push_back(limit);
        };
    }

    std::vector<Optional<BytesPerSecond>> applied()
    {
        // Returns a copy made under the lock, so a caller can walk through it while further limits
        // arrive.
        const std::lock_guard lock(m_mutex);
        return m_applied;
    }

private:
    std::mutex m_mutex;
    std::vector<Optional<BytesPerSecond>> m_applied;
};

TEST(BandwidthLimitScheduleTest, ChangedSettingsApplyAtOnceAndUnchangedOnesDoNothing)
{
    BandwidthLimitRecorder recorder;
    scheduling::SleepController sleepController;
    BandwidthLimitScheduler scheduler(recorder.applier(), sleepController, true, false, BytesPerSecond(1000),
                                      bandwidthTime(10, 0), bandwidthTime(10, 0));
    EXPECT_TRUE(recorder.applied().empty()) << "nothing is applied at construction";

    // Each setter gets the value the scheduler was built with, so none of them may reach the
    // callback.
    scheduler.enabledChanged(true);
    scheduler.scheduleEnabledChanged(false);
    scheduler.limitValueChanged(BytesPerSecond(1000));
    scheduler.scheduleStartChanged(bandwidthTime(10, 0));
    scheduler.scheduleStopChanged(bandwidthTime(10, 0));
    EXPECT_TRUE(recorder.applied().empty());

    // Each call from here on adds one entry, eight in all. Entries 0 to 2 are the three limit
    // values. Entry 3 is empty because the schedule comes on with the window 10:00 to 10:00.
    scheduler.limitValueChanged(BytesPerSecond(2000));
    scheduler.limitValueChanged(fundamentals::nullOpt);
    scheduler.limitValueChanged(BytesPerSecond(3000));
    scheduler.scheduleEnabledChanged(true);
    scheduler.scheduleStopChanged(bandwidthTime(10, 0, 0, 1));
    scheduler.scheduleStopChanged(bandwidthTime(10, 0));
    scheduler.enabledChanged(false);
    // Applies the result again although no setting changed, which gives the eighth entry. Entries
    // 5 to 7 are all empty, so a result equal to the previous one is still handed on.
    scheduler.updateBandwidthLimit();
    const std::vector<Optional<BytesPerSecond>> expected = {
        BytesPerSecond(2000), fundamentals::nullOpt, BytesPerSecond(3000), fundamentals::nullOpt,
        // A one-millisecond window now or never: the time of day decides, so only its count is checked.
    };
    const auto applied = recorder.applied();
    ASSERT_EQ(applied.size(), 8u);
    // Entry 4 is left out of the comparison: it holds 3000 only if the test runs within that one
    // millisecond after 10:00.
    EXPECT_EQ(std::vector<Optional<BytesPerSecond>>(applied.begin(), applied.begin() + 4), expected);
    EXPECT_EQ(applied[5], Optional<BytesPerSecond>()) << "an empty window never limits";
    EXPECT_EQ(applied[6], Optional<BytesPerSecond>());
    EXPECT_EQ(applied[7], Optional<BytesPerSecond>());
    scheduler.stop();
}

}  // namespace
}  // namespace tolvan::client_application
