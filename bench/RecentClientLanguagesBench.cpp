/*
 * Measures how long a tracker write stays blocked while a second connection holds the write lock,
 * and how long a bare BEGIN IMMEDIATE waits in the same situation. Each pass starts a lock-holding
 * thread, times one write against it, joins the thread, reads the stored second back through a
 * fresh connection, and repeats the wait with plain SQL. The database folder, the signed-in user
 * and the hand-moved clock are set up before the tracker is built, and the process-wide monitors
 * are put back at the end.
 */
#include "authentication/OnlineStateMonitor.h"
#include "authentication/SignInResult.h"
#include "product_storage/TolvanDb.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/TemporaryDirectory.h"
#include "user_library/UserClientLanguageTracker.h"
#include "website_data/UserDataMonitor.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

// The client language tracker writes on the main thread. While another connection holds the main
// database's write lock, the thread stalls: this compares that stall with the bare wait of a raw
// BEGIN IMMEDIATE behind the same lock, in the same run.
namespace {

using namespace tolvan;

using RecentLanguagesBenchClock = std::chrono::steady_clock;

// Any result other than SQLITE_OK, including a lock wait that outlasts the busy timeout, becomes
// an exception carrying the connection's own message.
void recentLanguagesBenchRun(sqlite3* handle, const char* sql)
{
    if (sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

sqlite3* recentLanguagesBenchOpen()
{
    sqlite3* handle = nullptr;
    const std::string path = product_storage::tolvan_db::tolvanDatabasePathFileName();
    // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new empty database.
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open the main database");
    }
    // The timeout has to exceed the longest hold (2,000 ms below), so that a blocked BEGIN
    // IMMEDIATE keeps retrying instead of failing with SQLITE_BUSY.
    sqlite3_busy_timeout(handle, 15000);
    return handle;
}

// Another connection that takes the write lock, says so, keeps it for `hold` and commits.
class RecentLanguagesBenchLockHolder {
public:
    // The constructor returns only once the lock is taken, so whatever the caller does next is
    // sure to meet it.
    explicit RecentLanguagesBenchLockHolder(std::chrono::milliseconds hold)
        : m_thread([this, hold] {
              sqlite3* handle = recentLanguagesBenchOpen();
              recentLanguagesBenchRun(handle, "BEGIN IMMEDIATE");
              {
                  const std::lock_guard lock(m_mutex);
                  m_locked = true;
              }
              m_changed.notify_all();
              // The hold runs from the moment after the signal, so a writer that starts a little
              // later waits slightly less than `hold`.
              std::this_thread::sleep_for(hold);
              recentLanguagesBenchRun(handle, "COMMIT");
              sqlite3_close(handle);
          })
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers a thread that took the lock before this wait began, as well as
        // spurious wake-ups.
        m_changed.wait(lock, [this] { return m_locked; });
    }
    // Joining waits for the COMMIT, so the write lock is free again once the holder is gone.
    ~RecentLanguagesBenchLockHolder() { m_thread.join(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_locked = false;
    // Declared last: members are built in this order, and the thread uses the mutex, the condition
    // and the flag as soon as it starts.
    std::thread m_thread;
};

// The entry's last-used second as the file holds it, or -1.
long long recentLanguagesBenchStoredSecond()
{
    sqlite3* handle = recentLanguagesBenchOpen();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(handle, "SELECT STRFTIME('%s', lastUsed) FROM UserRecentClientLanguages WHERE userId = 31", -1,
                       &select, nullptr);
    // With no row the value stays -1, which no second of the bench clock equals, so the caller
    // treats it as a lost write.
    long long second = -1;
    if (sqlite3_step(select) == SQLITE_ROW) {
        second = sqlite3_column_int64(select, 0);
    }
    sqlite3_finalize(select);
    sqlite3_close(handle);
    return second;
}

double recentLanguagesBenchStallMs(std::chrono::milliseconds hold, const std::function<void()>& write)
{
    const RecentLanguagesBenchLockHolder holder(hold);
    const auto start = RecentLanguagesBenchClock::now();
    write();
    // The elapsed time is computed before `holder` is destroyed, so joining the thread is not part
    // of it.
    return std::chrono::duration<double, std::milli>(RecentLanguagesBenchClock::now() - start).count();
}

void recentClientLanguagesTrackerStall(benchmark::State& state)
{
    const std::chrono::milliseconds hold(state.range(0));
    const test_support::TemporaryDirectory folder;
    test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
    authentication::SignInResult signedIn;
    signedIn.state = authentication::SignInResult::State::Success;
    signedIn.userId = 31;
    signedIn.username = "ada";
    website_data::UserDataMonitor::Instance().handleSignIn(signedIn);
    authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
    test_support::ManualSystemClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
    const user_library::UserClientLanguageTracker tracker(fundamentals::language::Language("en-US"), clock);
    // The first write registers the user and the language; the measured ones only update the entry.
    tracker.updateUserRecentClientLanguage("bench warm-up");

    double trackerMs = 0;
    double rawMs = 0;
    for (auto _ : state) {
        // A new second for each pass makes a lost write visible: the clock starts at
        // 1,800,000,000, so the first measured pass must store 1800000001, and an entry left from
        // the warm-up would still hold 1800000000.
        clock.advance(std::chrono::seconds(1));
        trackerMs += recentLanguagesBenchStallMs(hold, [&tracker] { tracker.updateUserRecentClientLanguage("bench"); });
        if (recentLanguagesBenchStoredSecond() !=
            std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count()) {
            state.SkipWithError("the tracker's write did not reach the file");
            break;
        }
        rawMs += recentLanguagesBenchStallMs(hold, [] {
            sqlite3* handle = recentLanguagesBenchOpen();
            recentLanguagesBenchRun(handle, "BEGIN IMMEDIATE");
            recentLanguagesBenchRun(handle, "COMMIT");
            sqlite3_close(handle);
        });
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["tracker_stall_ms"] = trackerMs / runs;
    state.counters["raw_begin_immediate_ms"] = rawMs / runs;
    // Both sums cover the same passes: 1,530 ms against 1,500 ms over three gives an excess of 10
    // ms and a ratio of 1.02.
    state.counters["excess_ms"] = (trackerMs - rawMs) / runs;
    state.counters["tracker/raw"] = trackerMs / rawMs;
    // A failed pass gets here too, because its break leaves only the loop.
    authentication::OnlineStateMonitor::Instance().initialize(false);
    website_data::UserDataMonitor::Instance().resetState();
}
// Every pass waits out the hold twice, so three passes take about 3 s for 500 ms and 12 s for
// 2,000 ms.
BENCHMARK(recentClientLanguagesTrackerStall)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
