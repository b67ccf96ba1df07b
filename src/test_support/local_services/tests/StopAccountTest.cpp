/*
 * Checks how accountForTheStop turns the log lines of a client's stop into counted milliseconds
 * and faults. Each table row is rendered as log text by accountLogText and judged between the
 * times of its first and last line, which accountPoint puts on the steady clock. The table runs
 * under a watch of a paused child process, kept alive by WaitingChild until the watch is gone. A
 * second case puts an earlier stop into the same text and checks that it is passed over.
 */
#include "test_support/StopAccount.h"
#include "test_support/MachineSlowness.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::test_support {
namespace {

using std::chrono::milliseconds;

// A line of the stop as the client logs it: on thread `thread`, at `at` ms of the steady clock, the
// thread's counts so far.
struct AccountLine {
    const char* thread;
    std::string event;
    std::int64_t at;
    // Both counts are running totals of the thread, so what matters is the difference between two
    // of its lines. In the first row 300 ms pass and the wait grows by 50, which leaves 250
    // counted.
    std::int64_t ran;
    std::int64_t waited;
};

// One case of the table. The expected count is checked in rows with a fault too: the wait past its
// bound still counts its 1400 ms.
struct AccountRow {
    const char* what;
    std::vector<AccountLine> lines;
    // In milliseconds. Waiting for a processor comes off the steps as well: the wait from 1000 to
    // 3000 ms with 1500 of them spent waiting for a processor leaves 500, inside its bound of
    // 1000.
    std::int64_t counted;
    // A piece of the fault expected, or empty for none.
    const char* fault;
};

std::string accountLogText(const std::vector<AccountLine>& lines)
{
    // This first line belongs to no stop, so the stop's own lines start at index 1, the number the
    // table's case passes on.
    std::string text = "2027-01-02 01:42:06.009 [Information][ (0)] [TID 0x1][tolvan_client]: A line before.\n";
    for (const AccountLine& line : lines) {
        // The wall-clock stamp is the same on each line; the times that differ between lines are
        // the steady clock's, after "at".
        text += "2027-01-02 01:42:06.010 [Information][ (0)] [TID " + std::string(line.thread) +
                "][tolvan_client]: Stop: " + line.event + " at " + std::to_string(line.at) + " ms; this thread ran " +
                std::to_string(line.ran) + " ms, waited " + std::to_string(line.waited) +
                " ms for a processor, read 0 pages in.\n";
    }
    return text;
}

// These two strings must stay above the table: objects of one file are initialised in the order
// they are defined, and the table copies them while it is built.
const std::string begins = "begins (asked of the application)";
// The bound of 1000 ms is not cut off to the millisecond: the table accepts this step at 1100 ms
// and expects a fault at 1400.
const std::string lockWait = "step 'a store' begins, waiting on another program for at most 1000 ms";

// The table of StopAccount.h, row by row, with a watch of a program that waits all along (no
// thread of it waits for a processor), so that only the lines' own counts take time off.
const std::vector<AccountRow> accountRows = {
    {"own work counts on and off the processor, its wait for a processor is taken off",
     {{"0x1", begins, 1000, 0, 0}, {"0x1", "ends", 1300, 100, 50}},
     250,
     ""},
    {"a hang of its own work counts whole", {{"0x1", begins, 1000, 0, 0}, {"0x1", "ends", 7500, 10, 0}}, 6500, ""},
    {"a starved machine's wait for a processor does not count",
     {{"0x1", begins, 1000, 0, 0}, {"0x1", "ends", 7500, 500, 6000}},
     500,
     ""},
    {"a wait on another program within its bound counts",
     {{"0x1", begins, 1000, 0, 0},
      {"0x1", lockWait, 1000, 0, 0},
      {"0x1", "step 'a store' ends", 2100, 5, 0},
      {"0x1", "ends", 2200, 10, 0}},
     1200,
     ""},
    {"a wait on another program past its bound fails",
     {{"0x1", begins, 1000, 0, 0},
      {"0x1", lockWait, 1000, 0, 0},
      {"0x1", "step 'a store' ends", 2400, 5, 0},
      {"0x1", "ends", 2400, 5, 0}},
     1400,
     "past its bound of 1000 ms"},
    {"a wait on another program late for a processor only keeps its bound",
     {{"0x1", begins, 1000, 0, 0},
      {"0x1", lockWait, 1000, 0, 0},
      {"0x1", "step 'a store' ends", 3000, 5, 1500},
      {"0x1", "ends", 3000, 5, 1500}},
     500,
     ""},
    {"a wait on another program allowed past the stop's bound fails",
     {{"0x1", begins, 1000, 0, 0},
      {"0x1", "step 'a page' begins, waiting on another program for at most 30000 ms", 1000, 0, 0},
      {"0x1", "step 'a page' ends", 1100, 0, 0},
      {"0x1", "ends", 1100, 0, 0}},
     100,
     "past the stop's bound"},
    {"a wait on the client's threads in a program that waits counts whole",
     {{"0x1", begins, 1000, 0, 0},
      {"0x1", "step 'the core' begins, waiting on the client's threads for at most 30000 ms", 1000, 0, 0},
      {"0x1", "step 'the core' ends", 4000, 0, 0},
      {"0x1", "ends", 4000, 0, 0}},
     3000,
     ""},
    {"the steps of another thread count nothing, their bounds still hold",
     {{"0x1", begins, 1000, 0, 0},
      {"0x2", lockWait, 1000, 0, 0},
      {"0x2", "step 'a store' ends", 3000, 0, 0},
      {"0x1", "ends", 1200, 0, 0}},
     200,
     "past its bound"},
    {"a step begun and not ended fails",
     {{"0x1", begins, 1000, 0, 0}, {"0x1", lockWait, 1000, 0, 0}, {"0x1", "ends", 1100, 0, 0}},
     100,
     "began and did not end"},
    {"an end at once in a step is the stop's end",
     {{"0x1", begins, 1000, 0, 0},
      {"0x1", "step 'the core' begins, waiting on the client's threads for at most 5000 ms", 1000, 0, 0},
      {"0x1", "ends (at once)", 4000, 0, 0}},
     3000,
     ""},
    {"a hang of the chain up to an end at once on another thread counts whole, whatever that thread waited",
     {{"0x1", begins, 1000, 0, 0},
      {"0x1", "step 'the core' begins, waiting on the client's threads for at most 30000 ms", 1000, 0, 0},
      {"0x2", "ends (at once)", 9000, 9000, 8000}},
     8000,
     ""},
    {"a wait of the chain on another program cut by an end at once on another thread still keeps its bound",
     {{"0x1", begins, 1000, 0, 0}, {"0x1", lockWait, 1000, 0, 0}, {"0x2", "ends (at once)", 3000, 2000, 2000}},
     2000,
     "past its bound of 1000 ms"},
    {"the end of a step not begun fails",
     {{"0x1", begins, 1000, 0, 0}, {"0x1", "step 'a store' ends", 1100, 0, 0}, {"0x1", "ends", 1100, 0, 0}},
     100,
     "did not begin there"},
    {"no end of the stop fails", {{"0x1", begins, 1000, 0, 0}}, 0, "no end of its stop"},
    {"no beginning of the stop fails", {{"0x1", "ends", 1000, 0, 0}}, 0, "no beginning of its stop"},
    {"a line not understood fails",
     {{"0x1", begins, 1000, 0, 0}, {"0x1", "pauses", 1000, 0, 0}, {"0x1", "ends", 1000, 0, 0}},
     0,
     "not understood"},
};

// Reads `at` as milliseconds since the steady clock's epoch, so a row's made-up times can stand as
// the moments of the ask and the end.
std::chrono::steady_clock::time_point accountPoint(std::int64_t at)
{
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(milliseconds(at)));
}

// A child that waits all along, ended with the scope: a row's failed assertion returns early, and a
// child left behind would hold the run's output open.
class WaitingChild {
public:
    // The fork returns 0 in the child, which stays in this constructor, sleeping until a signal
    // ends it. Should pause return, _exit leaves without running the test program's exit handlers
    // or flushing its copied buffers.
    WaitingChild() : m_pid(::fork())
    {
        if (m_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~WaitingChild()
    {
        // The check matters after a failed fork: kill with -1 would signal every process the user
        // may signal. The waitpid after it reaps the child, so no zombie stays behind.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // A copy would kill and reap the same process id a second time, when it may already belong to
    // another process.
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;

    pid_t pid() const { return m_pid; }

private:
    const pid_t m_pid;
};

TEST(StopAccountTest, EveryRowOfTheStopsTableCountsAndFailsAsItSays)
{
    // Declared outside the inner scope so that the child outlives the watch on it.
    const WaitingChild waiting;
    ASSERT_GT(waiting.pid(), 0);
    {
        const SlownessWatch watch(waiting.pid(), SlownessOf::Process);
        for (const AccountRow& row : accountRows) {
            SCOPED_TRACE(row.what);
            // The window runs from the row's first line to its last one, whichever thread logged
            // them. In the row of another thread's steps that is 1000 to 1200 ms, so 200 count,
            // although the other thread's step is logged as ending at 3000.
            const StopAccount account =
                accountForTheStop(accountLogText(row.lines), 1, watch, accountPoint(row.lines.front().at),
                                  accountPoint(row.lines.back().at));
            EXPECT_EQ(account.counted, milliseconds(row.counted)) << account.text;
            if (std::string(row.fault).empty()) {
                // The message after << is evaluated only when the check fails, so front() is not
                // called on an empty list.
                EXPECT_TRUE(account.faults.empty()) << account.faults.front();
            } else {
                // Exactly one fault is wanted, so a row that sets off a second one fails as well.
                // Being an ASSERT, it also returns before front() could meet an empty list.
                ASSERT_EQ(account.faults.size(), 1u);
                EXPECT_NE(account.faults.front().find(row.fault), std::string::npos) << account.faults.front();
            }
        }
    }
}

// The lines of the log before the stop was asked are not the stop's: an earlier run's stop is
// passed over.
TEST(StopAccountTest, OnlyTheLinesFromTheAskOnAreTheStops)
{
    const SlownessWatch watch(::getpid(), SlownessOf::Thread);
    const std::string earlier = accountLogText({{"0x1", begins, 100, 0, 0}, {"0x1", "ends", 9100, 0, 0}});
    // Each rendered text has three lines here: the line before, the beginning and the end. The
    // second stop therefore begins at index 3 + 1 = 4, the number passed below.
    const std::string text = earlier + accountLogText({{"0x3", begins, 10000, 0, 0}, {"0x3", "ends", 10100, 50, 0}});
    // The earlier stop's lines and the line before the second one's are passed over.
    const StopAccount account = accountForTheStop(text, 4, watch, accountPoint(10000), accountPoint(10100));
    EXPECT_TRUE(account.faults.empty()) << account.faults.front();
    // From 10000 to 10100 ms is 100; had the earlier stop been taken in, its 9000 ms would show
    // here.
    EXPECT_EQ(account.counted, milliseconds(100)) << account.text;
}

}  // namespace
}  // namespace tolvan::test_support
