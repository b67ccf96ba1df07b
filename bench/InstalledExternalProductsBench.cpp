/*
 * Fills a fresh main database once, then in each iteration lists the products through the library
 * call and again through a raw SQLite connection. Both read the same file, whose path is asked for
 * only after the database has been prepared. Opening the database is left out of the time on both
 * sides, and the sums are reported as means and as a ratio of list to raw.
 */
#include "external_platforms_fundamentals/plugins/InstalledExternalProduct.h"
#include "fundamentals/SupportedPlatform.h"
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

// The installed products of one other platform, 5,000 rows, as the platform controllers list them
// after a plug-in starts: allInstalledExternalProductsFor against a raw select of the same join on
// SQLite's own interface in the same run (list_ratio, goal at most 2).
namespace {

using namespace tolvan;

// Used for filling and for checking the length of the list, so the two cannot drift apart.
constexpr int installedExternalBenchRows = 5000;

double installedExternalRawSelectSeconds(const std::string& path)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) {
        throw std::runtime_error("cannot open the main database");
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle,
                       "SELECT iep.id, iep.productId FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p "
                       "ON iep.platformId = p.id WHERE p.name = ?",
                       -1, &statement, nullptr);
    // The statement is already prepared here, so the raw side counts only binding, stepping and
    // reading the columns.
    const auto start = std::chrono::steady_clock::now();
    sqlite3_bind_text(statement, 1, "steam", -1, SQLITE_STATIC);
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        bytes += static_cast<std::size_t>(sqlite3_column_int(statement, 0));
        // The text pointer is valid only until the next step, and copying it into a string also
        // charges the raw side for owning each id. A row with id 1 and product "100000" adds 1 + 6
        // = 7 to the sum, which exists to keep the reads from being optimized away.
        bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))).size();
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(bytes);
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return seconds;
}

void BM_InstalledExternalProductsOfOnePlatform(benchmark::State& state)
{
    test_support::TemporaryDirectory folder;
    test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
    {
        product_storage::tolvan_db::TolvanDb db("bench fill");
        sql_fundamentals::WriteStatement platform(db.session());
        // Has to come before the products: their INSERT selects the platform's id by name and
        // would add no row without it. The second platform gets no products.
        platform << "INSERT OR IGNORE INTO Platforms (name) VALUES ('steam'), ('epic');", tolvan::sql_fundamentals::now;
        for (int index = 0; index < installedExternalBenchRows; ++index) {
            sql_fundamentals::WriteStatement statement(db.session());
            // The id is written straight into the SQL text, which works because it consists of
            // digits only, "100000" to "104999".
            statement << "INSERT INTO InstalledExternalProducts (platformId, productId) SELECT id, '" +
                             std::to_string(100000 + index) + "' FROM Platforms WHERE name = 'steam';",
                tolvan::sql_fundamentals::now;
        }
        db.release();
    }
    double listSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        product_storage::tolvan_db::TolvanDb db("bench list");
        const auto start = std::chrono::steady_clock::now();
        const auto products = external_platforms_fundamentals::allInstalledExternalProductsFor(
            db.session(), fundamentals::SupportedPlatform("steam"));
        listSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Checked outside the timed interval; a short list would otherwise pass for a fast one.
        if (products.size() != installedExternalBenchRows) {
            state.SkipWithError("not every product was listed");
        }
        rawSeconds += installedExternalRawSelectSeconds(product_storage::tolvan_db::tolvanDatabasePathFileName());
    }
    // A total of 0.05 s over 5 iterations is reported as 10 ms.
    state.counters["list_ms"] = listSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["raw_select_ms"] = rawSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["list_ratio"] = listSeconds / rawSeconds;
}

}  // namespace

BENCHMARK(BM_InstalledExternalProductsOfOnePlatform)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
