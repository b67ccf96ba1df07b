/*
 * Prepares two equal database files in a fresh folder for each iteration, lets the client's task
 * prune the one and a single SQL statement the other, and compares the two times. The folder
 * object sets the storage path through a static call, since the task is given an age and no path.
 * The reported seconds come from separate steady clock readings, so preparing the files does not
 * enter them.
 */
#include "client_core/tasks/PruneETagsDbTask.h"
#include "etags_caching/ETagsDb.h"
#include "fundamentals/Constants.h"
#include "preferences/StoragePath.h"

#include <Poco/AutoPtr.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

// The periodic pruning of the ETag cache over 100,000 rows, half of them older than its 7 days,
// against the same file pruned by one raw DELETE through SQLite's own interface (both including
// opening their connection).
namespace {

constexpr int eTagsPruneBenchRows = 100000;
constexpr long long eTagsPruneBenchDay = 86400;

void eTagsPruneCheck(sqlite3* handle, int code)
{
    // Three codes count as success, because sqlite3_step() reports SQLITE_DONE or SQLITE_ROW where
    // other calls report SQLITE_OK.
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

sqlite3* eTagsPruneOpen(const std::string& path)
{
    sqlite3* handle = nullptr;
    // sqlite3_open() creates a missing file, so a wrong path would be noticed only later, when the
    // table is not found.
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) {
        throw std::runtime_error("cannot open " + path);
    }
    return handle;
}

long long eTagsPruneNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A storage folder whose ETag file holds the rows, every other one ten days old, and a copy of
// that file for the raw side; removed at the end.
class ETagsPruneBenchFolder {
public:
    ETagsPruneBenchFolder()
    {
        // mkdtemp() overwrites the six X in place, hence a writable string rather than a constant.
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-etags-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        m_folder = pattern;
        tolvan::preferences::StoragePath::setStoragePath(m_folder.string());
        const std::string suffix = tolvan::fundamentals::constants::clientETagsDbFilenameSuffix;
        tolvan::etags_caching::createOrUpgradeETagsDbIfNeeded(suffix);
        sqlite3* handle = eTagsPruneOpen(tolvan::etags_caching::eTagsDbPath(suffix));
        // One transaction around all inserts; otherwise SQLite would commit each of the 100,000
        // rows on its own, which is far slower.
        eTagsPruneCheck(handle, sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr));
        sqlite3_stmt* statement = nullptr;
        eTagsPruneCheck(handle, sqlite3_prepare_v2(handle,
                                                   "INSERT INTO ETags (requestUrlHash, eTag, response, requestedAt) "
                                                   "VALUES (?, 'W/\"tag\"', 'response body', DATETIME(?, 'unixepoch'))",
                                                   -1, &statement, nullptr));
        const long long now = eTagsPruneNow();
        for (int row = 0; row < eTagsPruneBenchRows; ++row) {
            const std::string hash = "url-hash-" + std::to_string(row);
            sqlite3_bind_text(statement, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
            // Row 0 is 10 days old, row 1 a day and a second. The last term adds at most 999 s, so
            // odd rows stay far below the 7 day limit and exactly the even half, 50,000 rows, lies
            // beyond it.
            sqlite3_bind_int64(statement, 2, now - (row % 2 == 0 ? 10 : 1) * eTagsPruneBenchDay - row % 1000);
            eTagsPruneCheck(handle, sqlite3_step(statement));
            // A stepped statement has to be reset before new values can be bound for the next row.
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        eTagsPruneCheck(handle, sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr));
        sqlite3_close(handle);
        std::filesystem::copy_file(tolvan::etags_caching::eTagsDbPath(suffix), rawPath());
    }
    ~ETagsPruneBenchFolder() { std::filesystem::remove_all(m_folder); }
    // A copy would remove the same folder when it ends, while the first object still uses it.
    ETagsPruneBenchFolder(const ETagsPruneBenchFolder&) = delete;
    ETagsPruneBenchFolder& operator=(const ETagsPruneBenchFolder&) = delete;

    std::string rawPath() const { return (m_folder / "raw-etags.db").string(); }

private:
    std::filesystem::path m_folder;
};

double eTagsPruneSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double eTagsPruneRaw(const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    sqlite3* handle = eTagsPruneOpen(path);
    sqlite3_stmt* statement = nullptr;
    // DATETIME() yields text that runs from year down to second, so comparing the text compares
    // the time; the rows were written through the same function.
    eTagsPruneCheck(handle, sqlite3_prepare_v2(handle, "DELETE FROM ETags WHERE requestedAt < DATETIME(?, 'unixepoch')",
                                               -1, &statement, nullptr));
    sqlite3_bind_int64(statement, 1, eTagsPruneNow() - 7 * eTagsPruneBenchDay);
    eTagsPruneCheck(handle, sqlite3_step(statement));
    sqlite3_finalize(statement);
    // The count belongs to the connection and has to be read before that is closed.
    const int deleted = sqlite3_changes(handle);
    sqlite3_close(handle);
    if (deleted != eTagsPruneBenchRows / 2) {
        throw std::runtime_error("the raw delete removed " + std::to_string(deleted) + " rows");
    }
    return eTagsPruneSince(start);
}

void pruneETagsDbTask(benchmark::State& state)
{
    double ours = 0;
    double raw = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Pruning deletes the old rows, so each iteration needs new files.
        const ETagsPruneBenchFolder folder;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        Poco::AutoPtr<TolvanClient::PruneETagsDbTask> task(
            new TolvanClient::PruneETagsDbTask(std::chrono::seconds(7 * eTagsPruneBenchDay)));
        task->doWork();
        ours += eTagsPruneSince(start);
        raw += eTagsPruneRaw(folder.rawPath());
    }
    state.counters["task_s"] = ours / static_cast<double>(state.iterations());
    state.counters["sqlite_s"] = raw / static_cast<double>(state.iterations());
    state.counters["task/sqlite"] = ours / raw;
}
BENCHMARK(pruneETagsDbTask)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
