/*
 * Measures reading and writing product details in bulk, each beside the same work done directly on
 * a SQLite connection. The records are stored once before timing starts, so getManyProductDetails
 * finds them in the database and has no need of the request sender. Each round then times four
 * steps in a fixed order: the bulk read, the raw view read, the session write and the raw write.
 * The writes go over the rows the next round reads, so both writers must leave complete records
 * behind.
 */
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Optional.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"
#include "test_support/UnusedRequestSender.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include "ProductDetailsBenchRows.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// Pages and jobs ask for the details of a whole library at once: 1,000 cached games read through
// getManyProductDetails beside one prepared SELECT on the view, and 1,000 records written through
// the session beside the same rows inserted on the bare SQLite interface, in one run.
namespace {

using namespace tolvan;

// Also the number both reads must return for a round to count.
constexpr int detailsCount = 1000;
using product_details_bench::benchCheck;
using product_details_bench::benchEnglish;
using product_details_bench::benchLanguageId;
using product_details_bench::rawViewRead;
using product_details_bench::rawWrite;

std::vector<website_data_legacy::ProductDetails> benchRecords()
{
    return product_details_bench::benchRecords(detailsCount);
}

// Opens the database anew on each call, so the timed writes include the cost of opening it, taking
// the lock and releasing it.
void sessionWrite(const std::vector<website_data_legacy::ProductDetails>& records)
{
    product_storage::tolvan_db::TolvanDb database("bench write");
    // As the store phase of getManyProductDetails writes.
    const auto writeLock =
        sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("bench write", database.session());
    // One writer serves the whole batch and must outlive the loop, since each write refers to it.
    website_data_legacy::ProductDetailsWriter writer(database.session());
    for (const auto& details : records) {
        database.session() << website_data_legacy::ProductDetailsWrite{writer, details};
    }
    // The guard lives until the function returns, so the write lock is still held during the
    // release.
    database.release();
}

double productDetailsSecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void productDetailsAgainstSqlite(benchmark::State& state)
{
    test_support::TemporaryDirectory folder;
    test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
    const auto records = benchRecords();
    // A set drops duplicates: if two records shared an id, fewer than 1,000 details would be
    // served and the check in the loop would fail.
    std::set<fundamentals::ProductId> ids;
    for (const auto& details : records) {
        ids.insert(details.productId);
    }
    // This untimed write fills the cache. It also means that the timed writes meet rows that
    // already exist, in the first round as in the later ones.
    sessionWrite(records);
    sqlite3* handle = nullptr;
    if (sqlite3_open(product_storage::tolvan_db::tolvanDatabasePathFileName().c_str(), &handle) != SQLITE_OK) {
        state.SkipWithError("cannot open the main database");
        return;
    }
    sqlite3_busy_timeout(handle, 15000);
    // SQLite leaves foreign keys off on a new connection. Turning them on makes the raw inserts
    // pay for the same kind of checks.
    benchCheck(handle, sqlite3_exec(handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr));
    // Looked up once before the loop, so the raw side's times do not include it.
    const int language = benchLanguageId(handle);
    test_support::UnusedRequestSender sender;
    const fundamentals::AbortSignal abort;
    constexpr int rounds = 5;
    for (auto _ : state) {
        double manySeconds = 0;
        double selectSeconds = 0;
        double writeSeconds = 0;
        double insertSeconds = 0;
        for (int round = 0; round < rounds; ++round) {
            std::size_t served = 0;
            std::size_t selected = 0;
            manySeconds += productDetailsSecondsOf([&] {
                served =
                    website_data_legacy::getManyProductDetails(sender, abort, ids, benchEnglish, false, "bench").size();
            });
            selectSeconds += productDetailsSecondsOf([&] { selected = rawViewRead(handle, records, language); });
            // A request to the sender would mean that some details did not come from the database,
            // and the time would then not be that of a cached read.
            if (served != detailsCount || selected != detailsCount || sender.requests() != 0) {
                state.SkipWithError("details missing");
                break;
            }
            // Reads precede writes, so the first round reads what the untimed write stored, and
            // later rounds read what rawWrite left last.
            writeSeconds += productDetailsSecondsOf([&] { sessionWrite(records); });
            insertSeconds += productDetailsSecondsOf([&] { rawWrite(handle, records, language); });
        }
        // Each sum is averaged over the five rounds: 0.05 s in total is shown as 0.05 * 1000 / 5 =
        // 10 ms.
        state.counters["many_ms"] = manySeconds * 1000 / rounds;
        state.counters["select_ms"] = selectSeconds * 1000 / rounds;
        state.counters["many/select"] = manySeconds / selectSeconds;
        state.counters["write_ms"] = writeSeconds * 1000 / rounds;
        state.counters["insert_ms"] = insertSeconds * 1000 / rounds;
        state.counters["write/insert"] = writeSeconds / insertSeconds;
        std::printf("getManyProductDetails of %d cached: %.1f ms, prepared SELECT: %.1f ms, ratio %.2f (goal <= 3)\n",
                    detailsCount, manySeconds * 1000 / rounds, selectSeconds * 1000 / rounds,
                    manySeconds / selectSeconds);
        std::printf("write of %d records: %.1f ms, raw INSERT OR REPLACE: %.1f ms, ratio %.2f (goal <= 2)\n",
                    detailsCount, writeSeconds * 1000 / rounds, insertSeconds * 1000 / rounds,
                    writeSeconds / insertSeconds);
    }
    sqlite3_close(handle);
}
// A single iteration keeps the filling of the database to one time; the rounds inside supply the
// repetition.
BENCHMARK(productDetailsAgainstSqlite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
