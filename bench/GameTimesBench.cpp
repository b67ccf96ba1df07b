/*
 * Measures how fast stored play times are read and how fast a refresh from the backend is cached.
 * Both benchmarks first fill a temporary main database through gameTimesBenchFill, then time only
 * the calls under study with a steady clock and publish averages as counters. The reading
 * benchmark runs the library call and the plain SQLite select in each iteration, so both see the
 * same file. The refresh benchmark replaces the network with an in-memory api whose keys and
 * minutes follow the same formula as the filled rows.
 */
#include "analytics/Analytics.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "game_tracking/GameTime.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// Play times of one library of 20,000 releases. allGameTimes against a raw select of the same
// columns on SQLite's own interface in the same run (all_ratio, goal at most 2); and
// fetchAndCacheGameTimes of 20,000 served and 2,000 assumed releases with the time it holds the
// write lock (the "refreshGameTimeCacheTime" sample).
namespace {

using namespace tolvan;

// Also the expected result size in both benchmarks, so the fill, the api and the checks stay in
// step through this constant.
constexpr int gameTimesBenchRows = 20000;
constexpr int gameTimesBenchAssumed = 2000;
// Has to stay equal to the literal 31 in the SQL of gameTimesBenchFill, or the api would speak for
// a user without stored rows.
constexpr std::uint64_t gameTimesBenchUser = 31;

// Opens its own connection and starts the clock only after the statement is prepared, so the
// result covers stepping through the rows and building the map, not opening or closing.
double gameTimesRawSelectSeconds(const std::string& path)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) {
        throw std::runtime_error("cannot open the main database");
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "SELECT userId, releaseKey, minutesInGame FROM GameTimes", -1, &statement, nullptr);
    const auto start = std::chrono::steady_clock::now();
    std::unordered_map<std::string, std::uint32_t> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // The user id is added to the minutes so that all three selected columns are really read:
        // steam_5 gives 5 + 31 = 36. The key is copied into the map here because SQLite's text
        // pointer is valid only until the next step.
        rows.emplace(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                     static_cast<std::uint32_t>(sqlite3_column_int64(statement, 2)) +
                         static_cast<std::uint32_t>(sqlite3_column_int64(statement, 0)));
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(rows);
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return seconds;
}

// Prepares the main database in the folder before a session is opened on it. The user and each
// release key are inserted ahead of the play time that names them, and OR IGNORE lets a row that
// is already there pass.
void gameTimesBenchFill(const std::string& folder)
{
    test_support::MainDatabaseTest::prepareMainDatabase(folder);
    product_storage::tolvan_db::TolvanDb db("bench fill");
    sql_fundamentals::WriteStatement user(db.session());
    user << "INSERT OR IGNORE INTO Users (id) VALUES (31);", tolvan::sql_fundamentals::now;
    for (int index = 0; index < gameTimesBenchRows; ++index) {
        const std::string key = "steam_" + std::to_string(index);
        sql_fundamentals::WriteStatement release(db.session());
        release << "INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES ('" + key + "');", tolvan::sql_fundamentals::now;
        sql_fundamentals::WriteStatement row(db.session());
        // Minutes repeat every 600 releases: steam_1234 gets 1234 % 600 = 34. GameTimesBenchApi
        // serves the same value for the same key.
        row << "INSERT INTO GameTimes (userId, releaseKey, minutesInGame) VALUES (31, '" + key + "', " +
                   std::to_string(index % 600) + ");",
            tolvan::sql_fundamentals::now;
    }
    db.release();
}

// The database is filled once, outside the timed part. Every iteration opens a new TolvanDb before
// its clock starts, so opening is not counted either.
void BM_AllGameTimes(benchmark::State& state)
{
    test_support::TemporaryDirectory folder;
    gameTimesBenchFill(folder.string());
    double allSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        product_storage::tolvan_db::TolvanDb db("bench all game times");
        const auto start = std::chrono::steady_clock::now();
        const auto times = game_tracking::allGameTimes(db.session());
        allSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A short read would look fast, so a wrong row count marks the run as failed instead of
        // passing as a good time.
        if (times.size() != gameTimesBenchRows) {
            state.SkipWithError("not every play time was read");
        }
        rawSeconds += gameTimesRawSelectSeconds(product_storage::tolvan_db::tolvanDatabasePathFileName());
    }
    state.counters["all_ms"] = allSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["raw_select_ms"] = rawSeconds / static_cast<double>(state.iterations()) * 1e3;
    // The iteration count cancels out, so the two sums are divided directly: 10 ms against 5 ms
    // gives 2.
    state.counters["all_ratio"] = allSeconds / rawSeconds;
}

// The backend's answer from memory: what is measured is the client's side of the refresh.
class GameTimesBenchApi : public backend_apis::GameTimeTrackingApiInterface {
public:
    // Built once before timing, so making 20,000 keys is not part of the measured refresh.
    GameTimesBenchApi()
    {
        for (int index = 0; index < gameTimesBenchRows; ++index) {
            m_times.emplace(fundamentals::GameReleaseKey("steam_" + std::to_string(index)),
                            backend_apis::GameTimeTrackingEntry{std::chrono::minutes(index % 600)});
        }
    }
    std::unordered_map<fundamentals::GameReleaseKey, backend_apis::GameTimeTrackingEntry>
    totalPlayTimes(backend_apis::CachedItemsPolicy) const override
    {
        // Returns a copy of the whole map, so a call made inside the timed section pays for
        // copying it.
        return m_times;
    }
    backend_apis::GameTimeTrackingEntry totalPlayTime(const fundamentals::GameReleaseKey&) const override { return {}; }
    void increaseTotalPlayTime(const fundamentals::GameReleaseKey&, const std::chrono::minutes&,
                               const backend_apis::GameTimePoint&) const override
    {
    }
    void setTotalPlayTime(const fundamentals::GameReleaseKey&, const std::chrono::minutes&,
                          const fundamentals::Optional<backend_apis::GameTimePoint>&) const override
    {
    }
    std::vector<backend_apis::GameTimeTrackingSumEntry>
    allExternalGameTimeSums(const backend_apis::GameTimeBucketSize&) override
    {
        return {};
    }
    std::vector<backend_apis::GameTimeTrackingSumEntry>
    allExternalGameTimeSumsPerPlatform(const backend_apis::GameTimeBucketSize&) override
    {
        return {};
    }
    void touchRelease(const fundamentals::GameReleaseKey&, const backend_apis::GameTimePoint&) override {}
    std::unordered_map<fundamentals::GameReleaseKey, backend_apis::GameTouchEntry>
    allTouchEntries(const backend_apis::CachedItemsPolicy&) override
    {
        return {};
    }
    std::uint64_t userId() const override { return gameTimesBenchUser; }

private:
    std::unordered_map<fundamentals::GameReleaseKey, backend_apis::GameTimeTrackingEntry> m_times;
};

// The folder is filled once, so a later iteration meets whatever the earlier ones left in the
// database. The recorder is created before the loop, so it is in place when the refreshes run.
void BM_FetchAndCacheGameTimes(benchmark::State& state)
{
    test_support::TemporaryDirectory folder;
    gameTimesBenchFill(folder.string());
    GameTimesBenchApi api;
    std::vector<fundamentals::GameReleaseKey> assumed;
    for (int index = 0; index < gameTimesBenchAssumed; ++index) {
        // The epic_ prefix keeps these keys apart from the served steam_ keys. That is why the
        // result must hold 20,000 + 2,000 = 22,000 entries, with no overlap.
        assumed.emplace_back("epic_" + std::to_string(index));
    }
    analytics::SampleRecorder samples;
    double wallSeconds = 0;
    for (auto _ : state) {
        product_storage::tolvan_db::TolvanDb db("bench fetch game times");
        const auto start = std::chrono::steady_clock::now();
        const auto times = game_tracking::game_time::fetchAndCacheGameTimes(api, db.session(), assumed,
                                                                            backend_apis::CachedItemsPolicy::UseCache);
        // Released before the clock is read, so the wall time includes giving up the database.
        db.release();
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (times.size() != gameTimesBenchRows + gameTimesBenchAssumed) {
            state.SkipWithError("the assumed releases are missing");
        }
    }
    double heldMilliseconds = 0;
    const auto held = samples.samples("refreshGameTimeCacheTime");
    for (const auto& sample : held) {
        heldMilliseconds += static_cast<double>(sample.value);
    }
    state.counters["wall_ms"] = wallSeconds / static_cast<double>(state.iterations()) * 1e3;
    // Averages over the recorded samples, not the iterations: 4, 6 and 8 give 6. With no sample it
    // reports 0 instead of dividing by zero.
    state.counters["lock_held_ms"] = held.empty() ? 0.0 : heldMilliseconds / static_cast<double>(held.size());
}

}  // namespace

// A fixed iteration count spares the trial runs the framework would otherwise make to choose one,
// each of which would fill a new database.
BENCHMARK(BM_AllGameTimes)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FetchAndCacheGameTimes)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
