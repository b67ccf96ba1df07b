/*
 * Holds two comparisons, each of which runs the program's own code and a minimal equivalent
 * through the same timing helper and reports the ratio. The first fills a temporary SQLite file,
 * then reads a user's cached resources through the library call and through a hand-written join,
 * with the row count checked on every round. The second lets many threads read the signed-in user
 * id while another thread keeps signing in, and sets that rate against a mutex around an integer.
 * The goals are printed beside the results and not enforced.
 */
#include "authentication/SignInResult.h"
#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"
#include "website_data/UserDataMonitor.h"
#include "website_data/WebCacheResource.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// The library page reads every cached picture of the user at once, and jobs, pullers and pages
// ask who is signed in from many threads: both beside the least work that does the same.
namespace {

using namespace tolvan;

// 5,000 releases with 4 types each make 20,000 resources, the count that every timed read has to
// return.
constexpr int webCacheBenchReleases = 5000;
constexpr int webCacheBenchTypes = 4;
// The filling code writes this id as a literal 42 in its SQL, so both have to change together;
// otherwise the reads find no rows and the count check throws.
constexpr unsigned long long webCacheBenchUser = 42;
constexpr int userIdBenchReaders = 22;
constexpr int userIdBenchReadsPerThread = 200000;

const char* const webCacheBenchSchema =
    "PRAGMA foreign_keys = ON;"
    "CREATE TABLE Users (id INT64 NOT NULL PRIMARY KEY);"
    "CREATE TABLE ReleaseKeys ([key] TEXT NOT NULL PRIMARY KEY, CONSTRAINT CK_ReleaseKeys_key CHECK (trim([key]) <> "
    "'' AND [key] LIKE '_%\\_%_' ESCAPE '\\'));"
    "CREATE TABLE WebCache (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, releaseKey TEXT NOT NULL, userId INT64 "
    "NOT NULL, FOREIGN KEY (releaseKey) REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, FOREIGN "
    "KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE CASCADE, UNIQUE (releaseKey, userId), CHECK "
    "([userId] > 0));"
    "CREATE TABLE WebCacheResourceTypes (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, UNIQUE "
    "(type), CHECK (trim(type) <> ''));"
    "CREATE TABLE WebCacheResources (webCacheId INTEGER NOT NULL, webCacheResourceTypeId INTEGER NOT NULL, filename "
    "TEXT NOT NULL, FOREIGN KEY (webCacheId) REFERENCES WebCache (id) ON DELETE CASCADE ON UPDATE CASCADE, FOREIGN "
    "KEY (webCacheResourceTypeId) REFERENCES WebCacheResourceTypes (id) ON DELETE CASCADE ON UPDATE CASCADE, UNIQUE "
    "(webCacheId, webCacheResourceTypeId), CHECK (trim([filename]) <> ''));";

// The left joins keep a cached release that has no resources: it comes back as one row whose type
// and filename are NULL, so readers have to test for that.
const char* const webCacheBenchJoin =
    "SELECT wc.releaseKey, wcrt.type, wcr.filename FROM WebCache AS wc LEFT JOIN WebCacheResources AS wcr ON "
    "wcr.webCacheId = wc.id LEFT JOIN WebCacheResourceTypes AS wcrt ON wcr.webCacheResourceTypeId = wcrt.id WHERE "
    "wc.userId = ?";

// Lets the three non-error codes through and throws for the rest. The message belongs to the
// connection's latest call, so the check has to come before the handle is used again.
void webCacheBenchCheck(sqlite3* handle, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

// A database file with the web-cache tables filled for one user, removed with the object.
class WebCacheBenchDatabase {
public:
    WebCacheBenchDatabase()
    {
        // The process id in the name keeps runs that go on at the same time in separate folders.
        m_folder = std::filesystem::temp_directory_path() / ("tolvan-webcache-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        sqlite3* handle = open();
        webCacheBenchCheck(handle, sqlite3_exec(handle, webCacheBenchSchema, nullptr, nullptr, nullptr));
        // One transaction around about 30,000 inserts. Without it SQLite would commit each
        // statement on its own, and filling the file would take far longer.
        webCacheBenchCheck(handle, sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr));
        webCacheBenchCheck(handle, sqlite3_exec(handle, "INSERT INTO Users VALUES (42)", nullptr, nullptr, nullptr));
        for (int type = 0; type < webCacheBenchTypes; ++type) {
            const std::string sql =
                "INSERT INTO WebCacheResourceTypes (type) VALUES ('image" + std::to_string(type) + "')";
            webCacheBenchCheck(handle, sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr));
        }
        for (int release = 0; release < webCacheBenchReleases; ++release) {
            // Keys run from "steam_100000" to "steam_104999". The release key and its WebCache row
            // go in before the resources, because the enforced foreign keys need the parent rows
            // to exist.
            const std::string key = "steam_" + std::to_string(100000 + release);
            std::string sql = "INSERT INTO ReleaseKeys VALUES ('" + key +
                              "'); INSERT INTO WebCache (releaseKey, userId) "
                              "VALUES ('" +
                              key + "', 42);";
            for (int type = 0; type < webCacheBenchTypes; ++type) {
                // The subselect finds the row by key alone, which is unique here because there is
                // a single user. type + 1 relies on a fresh table numbering its rows from 1: type
                // 0 is id 1, "image0", with "picture0.png".
                sql += "INSERT INTO WebCacheResources VALUES ((SELECT id FROM WebCache WHERE releaseKey = '" + key +
                       "'), " + std::to_string(type + 1) + ", 'picture" + std::to_string(type) + ".png');";
            }
            webCacheBenchCheck(handle, sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr));
        }
        webCacheBenchCheck(handle, sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr));
        sqlite3_close(handle);
    }
    // Handles and sessions on the file should be closed by now. The benchmark below declares the
    // database first, so its session is destroyed before the folder goes.
    ~WebCacheBenchDatabase() { std::filesystem::remove_all(m_folder); }
    // A copy would share the folder, and the first of the two to be destroyed would delete it
    // under the other.
    WebCacheBenchDatabase(const WebCacheBenchDatabase&) = delete;
    WebCacheBenchDatabase& operator=(const WebCacheBenchDatabase&) = delete;

    std::string path() const { return (m_folder / "webcache.db").string(); }

    // Each call opens a new connection that the caller owns and has to close. The constructor's
    // call also creates the file, since sqlite3_open makes one that does not exist.
    sqlite3* open() const
    {
        sqlite3* handle = nullptr;
        if (sqlite3_open(path().c_str(), &handle) != SQLITE_OK) {
            throw std::runtime_error("cannot open the benchmark database");
        }
        return handle;
    }

private:
    std::filesystem::path m_folder;
};

// The same join straight through SQLite into a map of texts.
std::size_t webCacheBenchRawJoin(sqlite3* handle)
{
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> releases;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(handle, webCacheBenchJoin, -1, &select, nullptr);
    sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(webCacheBenchUser));
    std::size_t rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        // The text pointer is valid only until the next step, so the key is copied into the map at
        // once. Looking it up before the NULL test also gives a release without resources an
        // entry, with an empty list.
        auto& entry = releases[reinterpret_cast<const char*>(sqlite3_column_text(select, 0))];
        // A NULL filename marks a release without resources. Its column text would be a null
        // pointer, from which no std::string may be built, and it must not add to the row count.
        if (sqlite3_column_type(select, 2) != SQLITE_NULL) {
            entry.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                               reinterpret_cast<const char*>(sqlite3_column_text(select, 2)));
            ++rows;
        }
    }
    sqlite3_finalize(select);
    // Keeps the optimizer from dropping the building of the map, which is part of the work
    // compared.
    benchmark::DoNotOptimize(releases);
    return rows;
}

// Gives the mean seconds per round, so 5 rounds in 0.2 s yield 0.04. Each round's count is
// compared with the expected 20,000, so a read that returns too little ends the run instead of
// looking fast.
template <typename Read>
double webCacheBenchSeconds(int rounds, Read&& read)
{
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        if (read() != static_cast<std::size_t>(webCacheBenchReleases * webCacheBenchTypes)) {
            throw std::runtime_error("resources missing");
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void allWebCacheResourcesOfAUser(benchmark::State& state)
{
    const WebCacheBenchDatabase database;
    sql_fundamentals::DatabaseSession session("bench", database.path(), std::chrono::milliseconds(1000));
    sqlite3* handle = database.open();
    // Adding up the sizes gives the same figure as the raw join's row count, so one check serves
    // both.
    const auto ours = [&session] {
        std::size_t count = 0;
        const auto all = website_data::allWebCacheResources(session, webCacheBenchUser);
        for (const auto& [key, resources] : all) {
            count += resources.size();
        }
        return count;
    };
    const auto raw = [handle] { return webCacheBenchRawJoin(handle); };
    double oursSeconds = 0;
    double rawSeconds = 0;
    // The framework's own time covers both variants with 5 rounds each; the comparison is in the
    // counter and the printed line.
    for (auto _ : state) {
        oursSeconds = webCacheBenchSeconds(5, ours);
        rawSeconds = webCacheBenchSeconds(5, raw);
    }
    sqlite3_close(handle);
    std::printf("allWebCacheResources(session, user) over %d releases x %d resources: %.2f ms, raw join %.2f ms, "
                "ratio %.2f (goal: at most 2)\n",
                webCacheBenchReleases, webCacheBenchTypes, oursSeconds * 1000, rawSeconds * 1000,
                oursSeconds / rawSeconds);
    state.counters["ratio_vs_raw"] = oursSeconds / rawSeconds;
}
BENCHMARK(allWebCacheResourcesOfAUser)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reads per second of `readers` threads calling `read` while `write` runs over and over on one
// more thread.
template <typename Read, typename Write>
double userIdBenchReadsPerSecond(Read&& read, Write&& write)
{
    // These flags order the run: readers report in through ready, wait for go, and the writer
    // loops until readersDone. The writer starts at once, so writes may already be under way when
    // the clock starts.
    std::atomic<bool> readersDone{false};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::thread writer([&readersDone, &write] {
        // Rounds count from 1, so the value passed to write differs from call to call and is not 0
        // at the start.
        std::uint64_t round = 1;
        while (!readersDone.load()) {
            write(round++);
        }
    });
    std::vector<std::thread> readers;
    std::atomic<std::uint64_t> sink{0};
    for (int reader = 0; reader < userIdBenchReaders; ++reader) {
        readers.emplace_back([&ready, &go, &read, &sink] {
            ++ready;
            while (!go.load()) {
                std::this_thread::yield();
            }
            // Each thread adds into a local and touches the shared atomic once at the end. Adding
            // to the atomic on every read would measure contention on it instead of on read().
            std::uint64_t sum = 0;
            for (int index = 0; index < userIdBenchReadsPerThread; ++index) {
                sum += read();
            }
            sink += sum;
        });
    }
    // The clock starts when all 22 readers exist, which leaves the cost of starting threads out of
    // the rate.
    while (ready.load() < userIdBenchReaders) {
        std::this_thread::yield();
    }
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Set after the time is taken, so the writer is active for the whole measured span, and before
    // the join, which would otherwise wait forever.
    readersDone = true;
    writer.join();
    benchmark::DoNotOptimize(sink.load());
    // 22 threads with 200,000 reads each make 4.4 million reads; in 0.5 s that is 8.8 million per
    // second.
    return static_cast<double>(userIdBenchReaders) * userIdBenchReadsPerThread / seconds;
}

void userIdWhileSigningIn(benchmark::State& state)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tolvan-userid-bench-" + std::to_string(::getpid()));
    // Without settings the monitor keeps the identity in memory only: the benchmark leaves the
    // developer's own settings alone.
    website_data::UserDataMonitor monitor(nullptr, root.string());
    std::mutex baselineMutex;
    std::uint64_t baselineValue = 42;
    double oursRate = 0;
    double baselineRate = 0;
    for (auto _ : state) {
        oursRate = userIdBenchReadsPerSecond([&monitor] { return monitor.userId(); },
                                             [&monitor](std::uint64_t round) {
                                                 // Each round is a complete successful sign-in with a
                                                 // new id, so the readers compete with real changes
                                                 // of the value.
                                                 authentication::SignInResult result;
                                                 result.state = authentication::SignInResult::State::Success;
                                                 result.userId = round;
                                                 result.username = "user";
                                                 monitor.handleSignIn(result);
                                             });
        baselineRate = userIdBenchReadsPerSecond(
            [&baselineMutex, &baselineValue] {
                // The return value is copied while the lock is still held, since the guard is
                // released after it.
                const std::lock_guard lock(baselineMutex);
                return baselineValue;
            },
            // The baseline's writer thread only yields: its readers have the mutex to themselves.
            [](std::uint64_t) { std::this_thread::yield(); });
    }
    // Does nothing if no folder was made there.
    std::filesystem::remove_all(root);
    std::printf("userId() from %d threads during sign-ins: %.1f M reads/s, one std::mutex over a 64-bit value "
                "%.1f M reads/s, ratio %.2f (goal: at least 0.8)\n",
                userIdBenchReaders, oursRate / 1e6, baselineRate / 1e6, oursRate / baselineRate);
    // The baseline is the divisor, so a higher ratio is better here: 40 M reads/s against 50 M
    // gives 0.8, just at the goal.
    state.counters["ratio_vs_mutex"] = oursRate / baselineRate;
}
// The work happens on other threads, so wall time is reported; the main thread's CPU time would
// leave out the reads.
BENCHMARK(userIdWhileSigningIn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
