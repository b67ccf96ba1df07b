/*
 * Times the tolvan database layer against plain sqlite3 calls on throwaway files that share one
 * schema. A benchmark that stores makes a new file in each iteration, because its inserts would
 * find their rows already present in an old one; a benchmark that reads fills one file before its
 * loop and then reads it repeatedly. Reads are checked against the expected row count, so a short
 * result is reported as an error and not as a fast run. Foreign key enforcement belongs to a
 * connection and not to the file, so a connection that wants it has to switch it on itself.
 */
#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "sql_fundamentals/WriteStatement.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// A user's whole library is written at once after every library refresh: storing and reading
// 20,000 releases through the database layer, beside the same work on the bare SQLite interface.
namespace {

using namespace tolvan;

constexpr int releaseCount = 20000;
constexpr unsigned long long userId = 5;

// The LIKE pattern asks for a literal underscore with at least one character on each side:
// steam_1000000 passes, steam_ and _5 do not. Where foreign keys are enforced, a release row needs
// its user and its key to exist first. The index behind the UNIQUE constraint starts with userId,
// so a lookup by user need not scan the table.
const char* const schema =
    "PRAGMA foreign_keys = ON;"
    "CREATE TABLE Users (id INT64 NOT NULL PRIMARY KEY);"
    "CREATE TABLE ReleaseKeys ([key] TEXT NOT NULL PRIMARY KEY, CONSTRAINT CK_ReleaseKeys_key CHECK (trim([key]) <> "
    "'' AND [key] LIKE '_%\\_%_' ESCAPE '\\'));"
    "CREATE TABLE LibraryReleases (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, userId INT64 NOT NULL, releaseKey "
    "TEXT NOT NULL, FOREIGN KEY (releaseKey) REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, "
    "FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
    "UK_LibraryReleases_userId_key UNIQUE (userId, releaseKey));";

// The numbers run from 1000000 to 1019999, so the keys are distinct and equally long; a repeated
// key would collide with the unique constraint and leave fewer than 20,000 rows.
std::vector<fundamentals::GameReleaseKey> releaseKeys()
{
    std::vector<fundamentals::GameReleaseKey> keys;
    keys.reserve(releaseCount);
    const fundamentals::SupportedPlatform platform("steam");
    for (int index = 0; index < releaseCount; ++index) {
        keys.emplace_back(platform, std::to_string(1000000 + index));
    }
    return keys;
}

// A fresh database file with the schema, removed with the object.
class BenchDatabase {
public:
    BenchDatabase()
    {
        // The process id separates concurrent runs and the counter separates objects within one
        // run: the third object of process 4242 gets tolvan-bench-4242-2.
        static std::atomic<int> counter{0};
        m_folder = std::filesystem::temp_directory_path() /
                   ("tolvan-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_folder);
        sqlite3* handle = open();
        check(handle, sqlite3_exec(handle, schema, nullptr, nullptr, nullptr));
        sqlite3_close(handle);
    }
    ~BenchDatabase() { std::filesystem::remove_all(m_folder); }

    std::string path() const { return (m_folder / "library.db").string(); }

    // The caller owns the handle and has to close it. sqlite3_open accepts a path with no file
    // yet, which is how the constructor gets its new database.
    sqlite3* open() const
    {
        sqlite3* handle = nullptr;
        if (sqlite3_open(path().c_str(), &handle) != SQLITE_OK) {
            throw std::runtime_error("cannot open the benchmark database");
        }
        return handle;
    }

    // Three codes count as success because sqlite3_exec ends with SQLITE_OK, while sqlite3_step
    // gives SQLITE_DONE after an insert and SQLITE_ROW for a row. The message describes the
    // handle's latest call, so check has to come directly after the call it judges.
    static void check(sqlite3* handle, int code)
    {
        if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
            throw std::runtime_error(sqlite3_errmsg(handle));
        }
    }

private:
    std::filesystem::path m_folder;
};

void foreignKeysOn(sql_fundamentals::DatabaseSession& session)
{
    sql_fundamentals::WriteStatement statement(session);
    // The shift binds tighter than the comma, so the text is in the statement before now is
    // reached.
    statement << "PRAGMA foreign_keys = ON", tolvan::sql_fundamentals::now;
}

void storeLibraryReleases(benchmark::State& state)
{
    const auto keys = releaseKeys();
    for (auto _ : state) {
        state.PauseTiming();
        BenchDatabase database;
        {
            // Declared after the database, so the connection closes before the folder is removed.
            sql_fundamentals::DatabaseSession session("bench", database.path(), std::chrono::milliseconds(1000));
            foreignKeysOn(session);
            state.ResumeTiming();
            sql_fundamentals::storeLibraryReleases(session, userId, keys);
            // Paused inside the block, so that closing the session at the brace is not counted.
            state.PauseTiming();
        }
        // The library stops the timer itself when the loop ends and expects to find it running.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * releaseCount);
}
BENCHMARK(storeLibraryReleases)->Unit(benchmark::kMillisecond)->Iterations(10);

void allLibraryReleasesFor(benchmark::State& state)
{
    BenchDatabase database;
    sql_fundamentals::DatabaseSession session("bench", database.path(), std::chrono::milliseconds(1000));
    foreignKeysOn(session);
    sql_fundamentals::storeLibraryReleases(session, userId, releaseKeys());
    for (auto _ : state) {
        auto releases = sql_fundamentals::allLibraryReleasesFor(session, userId);
        if (releases.size() != releaseCount) {
            state.SkipWithError("releases missing");
        }
        benchmark::DoNotOptimize(releases);
    }
    state.SetItemsProcessed(state.iterations() * releaseCount);
}
BENCHMARK(allLibraryReleasesFor)->Unit(benchmark::kMillisecond)->Iterations(10);

void rawSqliteStore(benchmark::State& state)
{
    std::vector<std::string> texts;
    // Converted before the loop, which keeps the conversion out of the timing and the texts alive
    // for the statements that only point at them.
    for (const auto& key : releaseKeys()) {
        texts.push_back(key.str());
    }
    for (auto _ : state) {
        state.PauseTiming();
        BenchDatabase database;
        sqlite3* handle = database.open();
        BenchDatabase::check(handle, sqlite3_exec(handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr));
        state.ResumeTiming();
        // One transaction spans 1 + 20,000 + 20,000 inserts; without it each insert would be
        // committed on its own, at the price of a journal and a sync every time.
        BenchDatabase::check(handle, sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr));
        sqlite3_stmt* user = nullptr;
        // Parents go in first: the user, then the keys, then the releases. OR IGNORE passes over
        // duplicates but not over a broken foreign key, so releases sent ahead of their keys would
        // fail at the step.
        sqlite3_prepare_v2(handle, "INSERT OR IGNORE INTO Users (id) VALUES (?)", -1, &user, nullptr);
        sqlite3_bind_int64(user, 1, static_cast<sqlite3_int64>(userId));
        BenchDatabase::check(handle, sqlite3_step(user));
        sqlite3_finalize(user);
        sqlite3_stmt* key = nullptr;
        sqlite3_stmt* release = nullptr;
        sqlite3_prepare_v2(handle, "INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES (?)", -1, &key, nullptr);
        sqlite3_prepare_v2(handle, "INSERT OR IGNORE INTO LibraryReleases (userId, releaseKey) VALUES (?, ?)", -1,
                           &release, nullptr);
        for (const std::string& text : texts) {
            // SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must stay
            // unchanged until the statement is bound again or finalized.
            sqlite3_bind_text(key, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
            BenchDatabase::check(handle, sqlite3_step(key));
            // A statement that has been stepped refuses new bindings until it is reset.
            sqlite3_reset(key);
        }
        for (const std::string& text : texts) {
            sqlite3_bind_int64(release, 1, static_cast<sqlite3_int64>(userId));
            sqlite3_bind_text(release, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
            BenchDatabase::check(handle, sqlite3_step(release));
            sqlite3_reset(release);
        }
        // sqlite3_close refuses to close a connection that still has unfinalized statements.
        sqlite3_finalize(key);
        sqlite3_finalize(release);
        BenchDatabase::check(handle, sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr));
        state.PauseTiming();
        sqlite3_close(handle);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * releaseCount);
}
BENCHMARK(rawSqliteStore)->Unit(benchmark::kMillisecond)->Iterations(10);

// The statement is prepared anew on each call, so a timed read includes compiling the SQL. The
// loop ends on any code but SQLITE_ROW, and a read that breaks off therefore shows up as a count
// below 20,000.
std::size_t rawSqliteReadOnce(sqlite3* handle)
{
    std::vector<std::string> texts;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(handle, "SELECT releaseKey FROM LibraryReleases WHERE userId = ?", -1, &select, nullptr);
    sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(userId));
    while (sqlite3_step(select) == SQLITE_ROW) {
        // SQLite's text pointer is good only until the next step, hence the copy. The column is
        // NOT NULL, which matters because a string cannot be built from a null pointer.
        texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(texts);
    return texts.size();
}

void rawSqliteRead(benchmark::State& state)
{
    BenchDatabase database;
    {
        sql_fundamentals::DatabaseSession session("bench", database.path(), std::chrono::milliseconds(1000));
        sql_fundamentals::storeLibraryReleases(session, userId, releaseKeys());
    }
    sqlite3* handle = database.open();
    for (auto _ : state) {
        if (rawSqliteReadOnce(handle) != releaseCount) {
            state.SkipWithError("releases missing");
        }
    }
    sqlite3_close(handle);
    state.SetItemsProcessed(state.iterations() * releaseCount);
}
BENCHMARK(rawSqliteRead)->Unit(benchmark::kMillisecond)->Iterations(10);

// The read through the database layer and the bare one, alternating on the same file in one run:
// the layer's rate as a share of SQLite's.
void allLibraryReleasesForAgainstSqlite(benchmark::State& state)
{
    BenchDatabase database;
    sql_fundamentals::DatabaseSession session("bench", database.path(), std::chrono::milliseconds(1000));
    foreignKeysOn(session);
    sql_fundamentals::storeLibraryReleases(session, userId, releaseKeys());
    sqlite3* handle = database.open();
    constexpr int rounds = 20;
    for (auto _ : state) {
        double layerSeconds = 0;
        double sqliteSeconds = 0;
        // Each round times one read of each kind back to back, so a slow spell of the machine
        // weighs on both sums.
        for (int round = 0; round < rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            const auto releases = sql_fundamentals::allLibraryReleasesFor(session, userId);
            layerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            start = std::chrono::steady_clock::now();
            const std::size_t raw = rawSqliteReadOnce(handle);
            sqliteSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (releases.size() != releaseCount || raw != releaseCount) {
                state.SkipWithError("releases missing");
            }
        }
        // The 20 rounds read 400,000 rows on each side; 0.5 seconds in total would give 800,000
        // rows per second.
        state.counters["layer_rows_per_s"] = releaseCount * rounds / layerSeconds;
        state.counters["sqlite_rows_per_s"] = releaseCount * rounds / sqliteSeconds;
        // Both sides read the same number of rows, so the ratio of rates is the inverse ratio of
        // times: 0.4 seconds for SQLite and 0.5 for the layer give 0.8.
        state.counters["layer/sqlite_rate"] = sqliteSeconds / layerSeconds;
    }
    sqlite3_close(handle);
}
// One iteration is enough because the rounds inside it do the averaging; a further iteration would
// overwrite the counters.
BENCHMARK(allLibraryReleasesForAgainstSqlite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
