/*
 * Measures two library workloads against hand-written SQLite on the same schema: storing game
 * pieces, and summing disk sizes over chunk rows. Measurements run on a temporary database that
 * CacheBenchStorage prepares and later deletes, so that object has to exist before a connection is
 * opened and outlive it. The library side works through a TolvanDb session; the raw side opens its
 * own handle with cacheBenchOpen and passes result codes to cacheBenchCheck. Rows and pieces are
 * prepared before the clock starts, and the ratios are printed beside the counters.
 */
#include "file_system/Volumes.h"
#include "preferences/StoragePath.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "product_storage/DiskSizeEntity.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "test_support/MainDatabaseTest.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/SimpleGamePieces.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The library opens from its cache: 10,000 game pieces stored through the piece storage, with a
// write lock per store and with one lock for the batch, against the bare SQLite upserts; and every
// game's disk size summed over 600,000 chunk rows against the bare SUM ... GROUP BY.
namespace {

using namespace tolvan;
using Clock = std::chrono::steady_clock;

constexpr int cachePieceCount = 10000;
constexpr int diskProductCount = 300;
constexpr int diskFilesPerProduct = 20;
constexpr int diskChunksPerFile = 100;

// A fresh main database in a storage folder of its own, removed with the object.
class CacheBenchStorage {
public:
    CacheBenchStorage()
    {
        static std::atomic<int> counter{0};
        // The process id separates benchmark processes running at the same time, and the counter
        // separates the storages of one process. The first storage of process 812 ends in "812-0",
        // the next in "812-1".
        m_folder = std::filesystem::temp_directory_path() /
                   ("tolvan-cache-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_folder);
        test_support::MainDatabaseTest::prepareMainDatabase(m_folder.string());
    }
    ~CacheBenchStorage() { std::filesystem::remove_all(m_folder); }

    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

// One check serves every kind of call here: exec and prepare succeed with SQLITE_OK, while a step
// succeeds with SQLITE_ROW or SQLITE_DONE. Any other code becomes an exception carrying SQLite's
// message for the handle.
void cacheBenchCheck(sqlite3* handle, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

// No path is passed in, so callers build a CacheBenchStorage first and keep it in scope until the
// handle is closed. The caller owns the returned handle and must finalize its statements before
// closing it.
sqlite3* cacheBenchOpen()
{
    sqlite3* handle = nullptr;
    cacheBenchCheck(handle, sqlite3_open(product_storage::tolvan_db::tolvanDatabasePathFileName().c_str(), &handle));
    // SQLite keeps this setting per connection, so each new handle has to ask for it again.
    cacheBenchCheck(handle, sqlite3_exec(handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr));
    return handle;
}

std::vector<std::unique_ptr<user_library::internals::TitleGamePiece>> cacheBenchPieces()
{
    std::vector<std::unique_ptr<user_library::internals::TitleGamePiece>> pieces;
    for (int index = 0; index < cachePieceCount; ++index) {
        // Starting at 1000000 keeps the keys equally long, from "qov_1000000" to "qov_1009999".
        // rawUpsertSeconds builds the same keys for the same user 5, so a change here has to be
        // made there too.
        auto piece = std::make_unique<user_library::internals::TitleGamePiece>(
            fundamentals::GameReleaseKey("qov_" + std::to_string(1000000 + index)), 5);
        piece->setValue("Title " + std::to_string(index));
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Every call gets its own storage, so an earlier run's pieces can't turn these inserts into
// updates. The storage is declared before the database and is therefore destroyed after it, when
// the folder is no longer in use.
double storePiecesSeconds(bool batched)
{
    const CacheBenchStorage storage;
    const auto pieces = cacheBenchPieces();
    product_storage::tolvan_db::TolvanDb database("bench pieces");
    const auto started = Clock::now();
    {
        // The guard stays empty in the unbatched run, which leaves any locking to the individual
        // stores. In the batched run it spans the whole loop.
        fundamentals::Optional<sql_fundamentals::DatabaseSessionLockGuard> guard;
        if (batched) {
            guard.emplace("bench batch", database.session());
        }
        for (const auto& piece : pieces) {
            user_library::internals::storeGamePieceInDb(database.session(), *piece);
        }
        // This is reached only when no store has thrown; after an exception the guard is left to
        // its destructor.
        if (guard) {
            guard->release();
        }
    }
    // Releasing the database comes before the clock is read, so its cost is part of the result, as
    // COMMIT is in the raw run.
    database.release();
    return std::chrono::duration<double>(Clock::now() - started).count();
}

double rawUpsertSeconds()
{
    const CacheBenchStorage storage;
    sqlite3* handle = cacheBenchOpen();
    // The upsert below names type 1 and user 5 as literals, so it depends on these two rows: the
    // user is inserted with id 5, and 'title' must be the type that has id 1. Both are in place
    // before the clock starts.
    cacheBenchCheck(handle, sqlite3_exec(handle,
                                         "INSERT INTO Users (id) VALUES (5); INSERT INTO GamePieceTypes (type) "
                                         "VALUES ('title');",
                                         nullptr, nullptr, nullptr));
    sqlite3_stmt* key = nullptr;
    sqlite3_stmt* piece = nullptr;
    cacheBenchCheck(handle,
                    sqlite3_prepare_v2(handle, "INSERT INTO ReleaseKeys ([key]) VALUES (?) ON CONFLICT DO NOTHING", -1,
                                       &key, nullptr));
    // A repeated key would replace the stored value instead of failing. The keys of this run are
    // all different, so each of the 10,000 steps inserts a row.
    cacheBenchCheck(handle, sqlite3_prepare_v2(handle,
                                               "INSERT INTO GamePieces (releaseKey, gamePieceTypeId, userId, value) "
                                               "VALUES (?, 1, 5, ?) ON CONFLICT DO UPDATE SET value = excluded.value",
                                               -1, &piece, nullptr));
    // Preparing the statements stays outside the time, while BEGIN, 20,000 steps and COMMIT are
    // inside it. The single transaction avoids paying for a commit on every row.
    const auto started = Clock::now();
    cacheBenchCheck(handle, sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr));
    for (int index = 0; index < cachePieceCount; ++index) {
        const std::string text = "qov_" + std::to_string(1000000 + index);
        const std::string value = "{\"title\":\"Title " + std::to_string(index) + "\"}";
        // SQLITE_TRANSIENT makes SQLite copy the text during the call, and -1 makes it read up to
        // the terminating zero.
        sqlite3_bind_text(key, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        cacheBenchCheck(handle, sqlite3_step(key));
        // A stepped statement must be reset before it can take the bindings of the next round.
        sqlite3_reset(key);
        sqlite3_bind_text(piece, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(piece, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        cacheBenchCheck(handle, sqlite3_step(piece));
        sqlite3_reset(piece);
    }
    cacheBenchCheck(handle, sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // sqlite3_close refuses to close a handle that still has unfinalized statements, so both go
    // first. The handle in turn is closed before the storage deletes the folder.
    sqlite3_finalize(key);
    sqlite3_finalize(piece);
    sqlite3_close(handle);
    return seconds;
}

void gamePieceCacheStores(benchmark::State& state)
{
    double unbatched = 0;
    double batched = 0;
    double raw = 0;
    for (auto _ : state) {
        unbatched = storePiecesSeconds(false);
        batched = storePiecesSeconds(true);
        raw = rawUpsertSeconds();
    }
    state.counters["lock_per_store_s"] = unbatched;
    state.counters["batch_lock_s"] = batched;
    state.counters["raw_s"] = raw;
    // Both ratios divide by the raw time: a batch of 0.30 s against 0.20 s raw prints 1.50, within
    // the goal of 2.
    std::printf("ratio %d game piece stores / raw upserts in one transaction: lock per store %.2f, one batch lock "
                "%.2f (goal for the batch: at most 2)\n",
                cachePieceCount, unbatched / raw, batched / raw);
}
BENCHMARK(gamePieceCacheStores)->Iterations(1)->Unit(benchmark::kMillisecond);

// 300 installed base games at <folder>/G<n>, each with 20 files of 100 chunks.
void fillDiskSizes(const std::filesystem::path& folder)
{
    // Fills everything in one transaction on a handle of its own: 300 products with 20 files each
    // give 6,000 file rows, and 100 chunks per file give 600,000 chunk rows. The handle is closed
    // before any measurement begins.
    sqlite3* handle = cacheBenchOpen();
    cacheBenchCheck(handle, sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr));
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* chunk = nullptr;
    cacheBenchCheck(handle, sqlite3_prepare_v2(handle,
                                               "INSERT INTO GameFiles (installPath, productId, hash, fileAttribute) "
                                               "VALUES (?, ?, 'h', 0)",
                                               -1, &file, nullptr));
    cacheBenchCheck(handle,
                    sqlite3_prepare_v2(handle, "INSERT INTO GameFileChunkHashes VALUES (?, 'm', 1, 'm', ?, 0, ?)", -1,
                                       &chunk, nullptr));
    for (int product = 1; product <= diskProductCount; ++product) {
        const std::filesystem::path path = folder / ("G" + std::to_string(product));
        std::filesystem::create_directories(path);
        // The product row goes in first because foreign keys are enforced on this handle and the
        // following rows refer to its id. The installation path is the directory just created on
        // disk.
        const std::string sql =
            "INSERT INTO Products (id) VALUES (" + std::to_string(product) +
            "); INSERT INTO InstalledProducts (productId) VALUES (" + std::to_string(product) +
            "); INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
            "installationId) VALUES (" +
            std::to_string(product) + ", 2, 15, '" + path.string() + "', " + std::to_string(product) + ")";
        cacheBenchCheck(handle, sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr));
        for (int index = 0; index < diskFilesPerProduct; ++index) {
            const std::string name = "f" + std::to_string(index);
            sqlite3_bind_text(file, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(file, 2, product);
            cacheBenchCheck(handle, sqlite3_step(file));
            sqlite3_reset(file);
            // The id has to be read before the chunk loop, since every chunk inserted there
            // changes the last row id of the connection.
            const sqlite3_int64 fileId = sqlite3_last_insert_rowid(handle);
            for (int offset = 0; offset < diskChunksPerFile; ++offset) {
                sqlite3_bind_int64(chunk, 1, fileId);
                sqlite3_bind_int64(chunk, 2, 1000 + offset);
                sqlite3_bind_int64(chunk, 3, offset);
                cacheBenchCheck(handle, sqlite3_step(chunk));
                sqlite3_reset(chunk);
            }
        }
    }
    cacheBenchCheck(handle, sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr));
    sqlite3_finalize(file);
    sqlite3_finalize(chunk);
    sqlite3_close(handle);
}

void diskSizesOverChunks(benchmark::State& state)
{
    const CacheBenchStorage storage;
    // The rows are written once, before the benchmark loop, and both sides read the same data.
    fillDiskSizes(storage.folder());
    double ours = 0;
    double raw = 0;
    double retrieves = 0;
    for (auto _ : state) {
        {
            // This scope ends the library's database object before the raw handle is opened, so
            // the two are not in use together.
            product_storage::tolvan_db::TolvanDb database("bench disk sizes");
            const auto started = Clock::now();
            const auto sizes = product_storage::allDiskSizes(database.session());
            ours = std::chrono::duration<double>(Clock::now() - started).count();
            // A result with missing games would make the time meaningless, so the run is marked as
            // failed. SkipWithError doesn't return, and the rest of this pass still runs.
            if (sizes.size() != diskProductCount) {
                state.SkipWithError("disk sizes missing");
            }
            const auto retrieveStarted = Clock::now();
            for (int product = 1; product <= diskProductCount; ++product) {
                // The number in the key is the product id used by fillDiskSizes, so these calls
                // ask for products 1 to 300 one at a time.
                product_storage::DiskSizeEntity entity(fundamentals::GameReleaseKey("qov_" + std::to_string(product)));
                benchmark::DoNotOptimize(entity.retrieve(database.session()));
            }
            retrieves = std::chrono::duration<double>(Clock::now() - retrieveStarted).count();
        }
        sqlite3* handle = cacheBenchOpen();
        sqlite3_stmt* sum = nullptr;
        cacheBenchCheck(handle, sqlite3_prepare_v2(handle,
                                                   "SELECT f.productId, SUM(c.size) FROM GameFiles f JOIN "
                                                   "GameFileChunkHashes c ON c.productFileId = f.id GROUP BY "
                                                   "f.productId",
                                                   -1, &sum, nullptr));
        // The query is already prepared here, but SQLite does the joining and grouping inside
        // sqlite3_step, so that work is timed.
        const auto started = Clock::now();
        int rows = 0;
        // An error ends this loop just as the last row does; the row count checked below is what
        // exposes a result cut short.
        while (sqlite3_step(sum) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(sum, 1));
            ++rows;
        }
        raw = std::chrono::duration<double>(Clock::now() - started).count();
        sqlite3_finalize(sum);
        sqlite3_close(handle);
        if (rows != diskProductCount) {
            state.SkipWithError("raw sums missing");
        }
    }
    state.counters["allDiskSizes_s"] = ours;
    state.counters["raw_sum_s"] = raw;
    state.counters["retrieve_300_s"] = retrieves;
    std::printf("ratio allDiskSizes / raw SUM GROUP BY over %d chunk rows: %.2f (goal: at most 2); %d retrieve "
                "calls: %.3f s\n",
                diskProductCount * diskFilesPerProduct * diskChunksPerFile, ours / raw, diskProductCount, retrieves);
}
BENCHMARK(diskSizesOverChunks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
