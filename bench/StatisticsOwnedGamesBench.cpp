/*
 * Fills a database with releases, their properties and one user's purchases, then times the sample
 * provider against a raw SELECT over the same tables. The provider answers through a publisher,
 * which stores the number of samples in an atomic that the benchmark polls while it drives the
 * executor. That atomic tells the states apart: -1 means nothing published yet, -2 an action of
 * another type, and any other value is the count. Both sides must arrive at 5,000, or the run is
 * skipped with an error.
 */
#include "communication/ActionPublisherInterface.h"
#include "fundamentals/Language.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "statistics/StatisticsActions.h"
#include "statistics/StatisticsSampleProvider.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "test_support/UnusedRequestSender.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

// The statistics page's owned games: 5,000 purchases of the user matched against 50,000 release
// properties rows by the sample provider on an executor (every game with local properties, so the
// games database is never asked), against one raw prepared SQLite SELECT of both tables in the same
// run. Goal: at most 3 times the SELECT.
namespace {

using namespace tolvan;
using OwnedBenchClock = std::chrono::steady_clock;

constexpr int ownedBenchPurchases = 5000;
constexpr int ownedBenchProperties = 50000;
// The SQL texts in OwnedBenchStorage contain this id as a literal 31, so the two have to be
// changed together.
constexpr std::uint64_t ownedBenchUser = 31;

// Lets the row and done codes through as well, so it can wrap sqlite3_step.
void ownedBenchCheck(sqlite3* handle, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

// A fresh main database in a folder of its own with the purchases and the properties.
class OwnedBenchStorage {
public:
    OwnedBenchStorage()
    {
        // The process id in the name keeps benchmarks that run at the same time out of each
        // other's folder.
        m_folder = std::filesystem::temp_directory_path() / ("tolvan-owned-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        test_support::MainDatabaseTest::prepareMainDatabase(m_folder.string());
        // Only after prepareMainDatabase(), because open() takes whatever path is current at that
        // moment.
        sqlite3* handle = open();
        // The transaction begun here stays open until the COMMIT below and spans about 105,000
        // inserts. OR IGNORE accepts a user row that is already there.
        ownedBenchCheck(handle, sqlite3_exec(handle, "BEGIN; INSERT OR IGNORE INTO Users (id) VALUES (31);", nullptr,
                                             nullptr, nullptr));
        sqlite3_stmt* key = nullptr;
        sqlite3_stmt* properties = nullptr;
        sqlite3_stmt* purchase = nullptr;
        ownedBenchCheck(handle,
                        sqlite3_prepare_v2(handle, "INSERT INTO ReleaseKeys ([key]) VALUES (?)", -1, &key, nullptr));
        ownedBenchCheck(handle, sqlite3_prepare_v2(handle,
                                                   "INSERT INTO ReleaseProperties (releaseKey, isDlc, "
                                                   "isVisibleInLibrary) VALUES (?, 0, 1)",
                                                   -1, &properties, nullptr));
        ownedBenchCheck(handle, sqlite3_prepare_v2(handle,
                                                   "INSERT INTO ProductPurchaseDates (gameReleaseKey, userId, "
                                                   "purchaseDate) VALUES (?, 31, '2026-01-02 10:00:00')",
                                                   -1, &purchase, nullptr));
        for (int index = 0; index < ownedBenchProperties; ++index) {
            const std::string text = "qov_" + std::to_string(1000000 + index);
            // Both statements take the release key as their first parameter, so one loop can bind
            // and run the two.
            for (sqlite3_stmt* statement : {key, properties}) {
                sqlite3_bind_text(statement, 1, text.c_str(), -1, SQLITE_TRANSIENT);
                ownedBenchCheck(handle, sqlite3_step(statement));
                // Needed before the statement can be bound again for the next release.
                sqlite3_reset(statement);
            }
            // Every tenth release is owned.
            if (index % (ownedBenchProperties / ownedBenchPurchases) == 0) {
                sqlite3_bind_text(purchase, 1, text.c_str(), -1, SQLITE_TRANSIENT);
                ownedBenchCheck(handle, sqlite3_step(purchase));
                sqlite3_reset(purchase);
            }
        }
        // Statements have to be finalized before the close, since sqlite3_close refuses a
        // connection that still has some.
        for (sqlite3_stmt* statement : {key, properties, purchase}) {
            sqlite3_finalize(statement);
        }
        ownedBenchCheck(handle, sqlite3_exec(handle, "COMMIT;", nullptr, nullptr, nullptr));
        sqlite3_close(handle);
    }
    ~OwnedBenchStorage() { std::filesystem::remove_all(m_folder); }

    // Static, so the benchmark can open its own connection. The caller closes the handle, and an
    // OwnedBenchStorage must be alive for the file to exist.
    static sqlite3* open()
    {
        sqlite3* handle = nullptr;
        ownedBenchCheck(handle,
                        sqlite3_open(product_storage::tolvan_db::tolvanDatabasePathFileName().c_str(), &handle));
        return handle;
    }

private:
    std::filesystem::path m_folder;
};

// Keeps the count of the fetched action the provider publishes.
class OwnedBenchPublisher : public communication::ActionPublisherInterface {
public:
    // Keeps a reference, so the counter has to outlive the publisher; the benchmark declares it
    // before the provider that owns the publisher.
    explicit OwnedBenchPublisher(std::atomic<long long>& count) : m_count(count) {}
    void publishAction(std::unique_ptr<communication::Action> action) override
    {
        const auto* fetched = dynamic_cast<const statistics::HistogramStatisticsFetchedAction*>(action.get());
        // An unexpected action stores -2 instead of leaving -1, so the waiting loop ends and the
        // count check reports the failure.
        m_count = fetched != nullptr ? static_cast<long long>(fetched->samples().size()) : -2;
    }

private:
    std::atomic<long long>& m_count;
};

double ownedBenchMilliseconds(OwnedBenchClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_StatisticsOwnedGamesAgainstRawSelect(benchmark::State& state)
{
    // Declared first and so destroyed last: the folder is removed only after the executor and the
    // provider are gone.
    const OwnedBenchStorage storage;
    test_support::UnusedRequestSender unused;
    test_support::PlainAuthenticatedSender sender(unused, ownedBenchUser);
    scheduling::OperationExecutor executor("owned games bench", 1);
    std::atomic<long long> published{-1};
    statistics::StatisticsSampleProvider provider(
        sender, executor, std::make_unique<OwnedBenchPublisher>(published),
        [](const fundamentals::AbortSignal&) { return std::vector<fundamentals::SupportedPlatform>(); },
        [] { return fundamentals::language::Language("en-US"); });
    double providerMs = 0;
    double selectMs = 0;
    for (auto _ : state) {
        // Must come before the request. Otherwise the 5,000 of the previous iteration would end
        // the wait at once and almost nothing would be measured.
        published = -1;
        auto start = OwnedBenchClock::now();
        provider.provideOwnedGames(statistics::UnitType::Games, statistics::SampleTime(std::chrono::seconds(0)));
        // Runs the executor's consumers from this thread, 1 ms at a time, until something is
        // published. The measured time therefore includes handing the work over, not just the
        // queries.
        while (published == -1) {
            executor.runConsumers(std::chrono::milliseconds(1));
        }
        providerMs = ownedBenchMilliseconds(OwnedBenchClock::now() - start);
        if (published != ownedBenchPurchases) {
            state.SkipWithError("the provider did not count every purchase");
            return;
        }

        start = OwnedBenchClock::now();
        sqlite3* handle = OwnedBenchStorage::open();
        sqlite3_stmt* select = nullptr;
        // The LEFT JOIN keeps a purchase without a properties row, and its missing visibility
        // would read as 0 in the sum below.
        ownedBenchCheck(handle, sqlite3_prepare_v2(handle,
                                                   "SELECT STRFTIME('%s', p.purchaseDate), p.gameReleaseKey, r.isDlc, "
                                                   "r.isVisibleInLibrary FROM ProductPurchaseDates p LEFT JOIN "
                                                   "ReleaseProperties r ON r.releaseKey = p.gameReleaseKey WHERE "
                                                   "p.userId = ?",
                                                   -1, &select, nullptr));
        sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(ownedBenchUser));
        long long rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // Every properties row was stored with visibility 1, so the sum equals the number of
            // purchases and also proves that the join matched.
            rows += sqlite3_column_int(select, 3);
        }
        sqlite3_finalize(select);
        sqlite3_close(handle);
        selectMs = ownedBenchMilliseconds(OwnedBenchClock::now() - start);
        // Checked after the time is taken, so the comparison itself is not measured.
        if (rows != ownedBenchPurchases) {
            state.SkipWithError("the SELECT did not read every purchase");
            return;
        }
    }
    executor.shutdown();
    // Both values come from the last of the three iterations; they are not averages. The ratio
    // falls back to 0 if the SELECT measured as no time at all.
    state.counters["provider_ms"] = providerMs;
    state.counters["raw_select_ms"] = selectMs;
    state.counters["provider_per_select_ratio"] = selectMs > 0 ? providerMs / selectMs : 0;
}
BENCHMARK(BM_StatisticsOwnedGamesAgainstRawSelect)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
