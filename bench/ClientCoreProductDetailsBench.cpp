/*
 * Measures three uses of the product details cache and sets each against plain SQLite calls on a
 * second connection to the same database file. The setup writes 1,000 records, registers the first
 * 500 as installed products and builds a ClientCoreProductOperations with its services. Each round
 * then times the cache hits, the installed list and the writes next to their raw counterparts, and
 * checks the row counts of the reads before it goes on to the writes. Sums over the rounds give
 * the ratios, where a lower value means less overhead. The database has to be prepared first, and
 * the executors are shut down after the last round.
 */
#include "client_base/GameDataChangedEvent.h"
#include "client_core/ClientCoreProductOperations.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/tasks/InstallationDataProvider.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PauseSignal.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SubSystemController.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"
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
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The client core's roads into the product details cache, each beside the bare SQLite work on the
// same rows, in one run: cache hits for 1,000 products, 1,000 details writes of one record each
// (one transaction per record on both sides) and the details list of 500 installed products.
namespace {

using namespace tolvan;

// The installed products are copied from the front of the record list, so coreInstalledCount must
// not exceed coreHitCount.
constexpr int coreHitCount = 1000;
constexpr int coreInstalledCount = 500;

// Returns only the elapsed seconds; work hands its own results back through variables it captures
// by reference. The steady clock keeps changes of the system time out of the measurement.
double coreDetailsSecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The cache check and read of every record, on one session.
std::size_t coreCacheHits(const std::vector<website_data_legacy::ProductDetails>& records,
                          const fundamentals::language::Language& language)
{
    // Opened once for all records, so the measured time holds one opening and one release rather
    // than a thousand.
    product_storage::tolvan_db::TolvanDb database("bench cache hits");
    std::size_t found = 0;
    for (const auto& details : records) {
        if (website_data_legacy::hasProductDetails(database.session(), details.productId, language)) {
            auto stored = website_data_legacy::storedProductDetails(database.session(), details.productId, language);
            // Keeps the compiler from dropping the read, whose result nobody else uses.
            benchmark::DoNotOptimize(stored);
            ++found;
        }
    }
    database.release();
    // The caller compares this with the number of records, so a missing entry shows up as an error
    // instead of as a faster run.
    return found;
}

// Each record through the session's stream, which takes and releases the write lock (and so
// commits) around it.
void coreDetailsWrites(const std::vector<website_data_legacy::ProductDetails>& records)
{
    product_storage::tolvan_db::TolvanDb database("bench details write");
    for (const auto& details : records) {
        database.session() << details;
    }
    database.release();
}

// Gives each record an installed product with build 5117, storing the language row for that build
// first and then the product, all on one session.
void storeBenchInstalledProducts(const std::vector<website_data_legacy::ProductDetails>& records)
{
    namespace pm = product_management;
    product_storage::tolvan_db::TolvanDb database("bench installed products");
    auto& session = database.session();
    for (const auto& details : records) {
        const auto& productId = details.productId;
        sql_fundamentals::WriteStatement languages(session);
        // For a product 7 the text selects 7, 5117 and the id of en-US. Reading the id from
        // Languages avoids a fixed number, and no row is added if that code is absent. A row that
        // already exists is left as it is. The build number has to match the one given to
        // ProductBuildIdentification below.
        languages << "INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT " +
                         productId.str() + ", 5117, id FROM Languages WHERE code = 'en-US'",
            tolvan::sql_fundamentals::now;
        const pm::InstalledProduct product(pm::ProductBuildIdentification(productId, 5117ULL, {},
                                                                          product_details_bench::benchEnglish,
                                                                          fundamentals::nullOpt, fundamentals::nullOpt),
                                           pm::InstalledProduct::latestGeneration, "/games/" + productId.str(),
                                           pm::ProductSettings{fundamentals::GameReleaseKey(productId)},
                                           pm::ProductConfiguration(productId), fundamentals::nullOpt);
        // store takes the product's lock as an argument. The lock is a local of the loop body, so
        // it is held through the store and gone before the next product's turn.
        const auto lock = pm::ProductLocker::Instance().lock(productId, "bench");
        pm::InstalledProducts::Instance().store(product, lock, session);
    }
    database.release();
}

void clientCoreProductDetailsAgainstSqlite(benchmark::State& state)
{
    test_support::TemporaryDirectory folder;
    test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
    // Installed products announce themselves when stored.
    const communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    // InstalledProducts is one instance for the whole process, so it is reset here and again at
    // the end to keep products from crossing between benchmarks.
    product_management::InstalledProducts::Instance().resetForTesting();
    const auto language = preferences::Preferences::Instance().language();
    auto records = product_details_bench::benchRecords(coreHitCount);
    // The cache is looked up by product and language, so the records must carry the same language
    // that coreCacheHits is given, or the lookups would find nothing.
    for (auto& details : records) {
        details.language = language;
    }
    // Fills the cache before anything is timed. The timed writes later store the same records
    // again, so they meet existing rows rather than an empty table.
    coreDetailsWrites(records);
    const std::vector<website_data_legacy::ProductDetails> installed(records.begin(),
                                                                     records.begin() + coreInstalledCount);
    storeBenchInstalledProducts(installed);

    sqlite3* handle = nullptr;
    if (sqlite3_open(product_storage::tolvan_db::tolvanDatabasePathFileName().c_str(), &handle) != SQLITE_OK) {
        state.SkipWithError("cannot open the main database");
        return;
    }
    // Lets a raw call wait up to 15 seconds for a lock held by another connection instead of
    // failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(handle, 15000);
    // SQLite keeps this setting per connection, so it has to be made on this handle; with it on,
    // the raw writes also pay for the foreign key checks.
    product_details_bench::benchCheck(handle,
                                      sqlite3_exec(handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr));
    const int languageId = product_details_bench::benchLanguageId(handle);
    // rawWrite takes a list, so each record gets a list of its own to be written by a separate
    // call. Building the lists here keeps the copying out of the timed part.
    std::vector<std::vector<website_data_legacy::ProductDetails>> single;
    for (const auto& details : records) {
        single.push_back({details});
    }

    // Stands in for the network: its request count has to stay at zero, which shows that the
    // installed list was answered without fetching details.
    test_support::UnusedRequestSender sender;
    TolvanClient::CoreNotificationQueue notifications;
    scheduling::OperationExecutor fetcher("Product details fetcher", 1);
    scheduling::OperationExecutor runner("Generic runner", 10);
    fundamentals::PauseSignal pause;
    scheduling::SubSystemController controller(pause);
    cloud_storage::CloudSavesSynchronizer synchronizer;
    TolvanClient::InstallationDataProvider installationData(
        sender, std::make_shared<TolvanClient::InstallationDataStoragable>());
    // The services are declared before this object and are therefore destroyed after it.
    TolvanClient::ClientCoreProductOperations operations(
        TolvanClient::ClientCoreProductOperations::Services{notifications,
                                                            fetcher,
                                                            runner,
                                                            sender,
                                                            controller,
                                                            synchronizer,
                                                            installationData,
                                                            fundamentals::SingleGameMode{},
                                                            [] { return nullptr; },
                                                            {},
                                                            {},
                                                            {},
                                                            {},
                                                            {},
                                                            {}});

    constexpr int rounds = 3;
    for (auto _ : state) {
        double hits = 0;
        double select = 0;
        double writes = 0;
        double inserts = 0;
        double list = 0;
        double listSelect = 0;
        for (int round = 0; round < rounds; ++round) {
            // Both counts are filled inside the timed lambdas but compared outside them, so the
            // check adds nothing to the times.
            std::size_t found = 0;
            std::size_t selected = 0;
            hits += coreDetailsSecondsOf([&] { found = coreCacheHits(records, language); });
            select += coreDetailsSecondsOf(
                [&] { selected = product_details_bench::rawViewRead(handle, records, languageId); });
            std::size_t listed = 0;
            std::size_t listSelected = 0;
            list += coreDetailsSecondsOf([&] { listed = operations.installedProductDetailsList().size(); });
            listSelect += coreDetailsSecondsOf(
                [&] { listSelected = product_details_bench::rawViewRead(handle, installed, languageId); });
            // A side that returned fewer or more rows did different work, and a ratio of the two
            // would mean nothing.
            if (found != coreHitCount || selected != coreHitCount || listed != coreInstalledCount ||
                listSelected != coreInstalledCount || sender.requests() != 0) {
                state.SkipWithError("details missing");
                break;
            }
            // The writes come after the reads of the round and store the same records, so the next
            // round's reads look for an unchanged set.
            writes += coreDetailsSecondsOf([&] { coreDetailsWrites(records); });
            inserts += coreDetailsSecondsOf([&] {
                for (const auto& one : single) {
                    product_details_bench::rawWrite(handle, one, languageId);
                }
            });
        }
        // These are ratios of sums over the rounds, not averages of the ratios of each round. With
        // 0.06 s of hits against 0.03 s of selects the counter is 2, and the printed times are
        // 20.0 ms and 10.0 ms after division by the 3 rounds.
        state.counters["hits/select"] = hits / select;
        state.counters["write/insert"] = writes / inserts;
        state.counters["list/select"] = list / listSelect;
        std::printf("cache hits of %d products: %.1f ms, prepared SELECT: %.1f ms, ratio %.2f (goal <= 3)\n",
                    coreHitCount, hits * 1000 / rounds, select * 1000 / rounds, hits / select);
        std::printf("%d details writes: %.1f ms, raw INSERT OR REPLACE of the three rows: %.1f ms, ratio %.2f "
                    "(goal <= 2)\n",
                    coreHitCount, writes * 1000 / rounds, inserts * 1000 / rounds, writes / inserts);
        std::printf("installedProductDetailsList of %d: %.1f ms, raw reads: %.1f ms, ratio %.2f (goal <= 3)\n",
                    coreInstalledCount, list * 1000 / rounds, listSelect * 1000 / rounds, list / listSelect);
    }
    // The raw handle belongs to this function and is closed by hand, whereas the other objects are
    // released by their destructors after the explicit shutdowns.
    sqlite3_close(handle);
    fetcher.shutdown();
    runner.shutdown();
    controller.requestShutdown();
    product_management::InstalledProducts::Instance().resetForTesting();
}
// One iteration is enough because the repetition happens in the rounds inside the body.
BENCHMARK(clientCoreProductDetailsAgainstSqlite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
