/*
 * Times library code and a baseline for it inside the same benchmark iteration, using hand-placed
 * steady_clock readings, and reports the results as counters. The first benchmark gives one key
 * list to a fresh controller and then to a fresh set, summing the seconds over the iterations. The
 * second fills a temporary main database once, then lets an entity writer and a raw SQLite writer
 * work on the same table. Each writer empties that table after its timer has stopped, so the next
 * one starts without rows.
 */
#include "RoundsMedian.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/ActionPublisherInterface.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platforms/internals/LocalSizeController.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "fundamentals/GameReleaseKey.h"
#include "product_storage/ExternalGameCompatibility.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// Two paths of other platforms' imports, each beside its baseline in the same run:
// - 10,000 single-game size requests of one platform through the local size controller's event
//   queue and the release of their one batch, beside inserting the same keys into a std::set
//   (events_ratio, goal at most 3);
// - 5,000 OS compatibilities of two families each stored through their entity in one transaction,
//   beside raw SQLite inserts of the same 10,000 rows in one transaction, the two in turns, in rounds
//   (store_ratio, the median of the rounds' ratios, goal at most 2).
namespace {

using namespace tolvan;

constexpr int externalImportsBenchEvents = 10000;
constexpr int externalImportsBenchGames = 5000;

class ExternalImportsBenchPublisher : public communication::ActionPublisherInterface {
public:
    using ActionPublisherInterface::publishAction;
    // Drops the action, which is destroyed on return, so publishing costs the measured path next
    // to nothing. The using-declaration above keeps the base's other overloads visible, which this
    // override would otherwise hide.
    void publishAction(std::unique_ptr<communication::Action>) override {}
};

double externalImportsBenchSeconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LocalSizeRequestsOfOnePlatform(benchmark::State& state)
{
    std::vector<fundamentals::GameReleaseKey> keys;
    for (int index = 0; index < externalImportsBenchEvents; ++index) {
        keys.emplace_back("steam_" + std::to_string(100000 + index));
    }
    ExternalImportsBenchPublisher publisher;
    external_platforms::internals::Platforms registry;
    // Both lookups answer with an empty Optional, so no platform has a plug-in id or a version
    // here.
    const external_platforms::internals::PluginInformationProvider plugins(
        [](const fundamentals::SupportedPlatform&) {
            return fundamentals::Optional<external_platforms_fundamentals::PluginId>{};
        },
        [](const fundamentals::SupportedPlatform&) { return fundamentals::Optional<fundamentals::Version>{}; });
    test_support::ManualSteadyClock clock;
    double controllerSeconds = 0;
    double setSeconds = 0;
    for (auto _ : state) {
        // A new controller per iteration keeps requests of one pass out of the next; it is built
        // before the timer starts, so its construction is not counted.
        external_platforms::internals::LocalSizeController controller(publisher, registry, plugins, clock);
        const auto start = std::chrono::steady_clock::now();
        for (const auto& key : keys) {
            controller.processEvent(external_platforms_fundamentals::ImportExternalPlatformsDataEvent(
                external_platforms_fundamentals::ExternalPlatformsDataType::LocalSize, key));
        }
        // Time on this clock moves only by this call. The step has to come after the last event
        // and before processData, so that the controller sees a second gone by without the
        // benchmark sleeping.
        clock.advance(std::chrono::seconds(1));
        controller.processData();
        controllerSeconds += externalImportsBenchSeconds(start);

        const auto setStart = std::chrono::steady_clock::now();
        std::set<fundamentals::GameReleaseKey> baseline;
        for (const auto& key : keys) {
            baseline.insert(key);
        }
        // Keeps the compiler from discarding the set, whose contents are not read afterwards.
        benchmark::DoNotOptimize(baseline);
        setSeconds += externalImportsBenchSeconds(setStart);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["events_ms"] = controllerSeconds / runs * 1e3;
    state.counters["set_insert_ms"] = setSeconds / runs * 1e3;
    // A ratio of sums, so the iteration count cancels out: 0.030 s against 0.015 s over 5
    // iterations gives 6 ms, 3 ms and a ratio of 2.
    state.counters["events_ratio"] = controllerSeconds / setSeconds;
}

void externalImportsBenchRun(sqlite3* handle, const char* sql)
{
    if (sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

// Works through its own connection to the main database file. The rows for plug-in 'g' and both OS
// names must already exist, because a subselect that finds nothing yields NULL instead of an id.
// Opening and preparing come before the timer.
double externalImportsBenchRawInsertSeconds(const std::vector<fundamentals::GameReleaseKey>& keys)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open(product_storage::tolvan_db::tolvanDatabasePathFileName().c_str(), &handle) != SQLITE_OK) {
        throw std::runtime_error("cannot open the main database");
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle,
                       "INSERT INTO ExternalGameCompatibilities (pluginId, gameReleaseKey, osCompatibilityId) VALUES "
                       "((SELECT id FROM Plugins WHERE pluginUid = 'g'), ?, (SELECT id FROM OsCompatibilities WHERE "
                       "compatibility = ?))",
                       -1, &statement, nullptr);
    const auto start = std::chrono::steady_clock::now();
    externalImportsBenchRun(handle, "BEGIN");
    for (const auto& key : keys) {
        for (const char* family : {"Windows", "Linux"}) {
            const std::string text = key.str();
            // SQLite takes its own copy here because a binding outlasts the reset while the string
            // ends with each pass; the family names are literals and need no copy.
            sqlite3_bind_text(statement, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, 2, family, -1, SQLITE_STATIC);
            if (sqlite3_step(statement) != SQLITE_DONE) {
                throw std::runtime_error(sqlite3_errmsg(handle));
            }
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(statement);
        }
    }
    externalImportsBenchRun(handle, "COMMIT");
    // Read after COMMIT so that the cost of making the rows durable counts, while the clean-up
    // below does not.
    const double seconds = externalImportsBenchSeconds(start);
    sqlite3_finalize(statement);
    externalImportsBenchRun(handle, "DELETE FROM ExternalGameCompatibilities");
    sqlite3_close(handle);
    return seconds;
}

void BM_StoringExternalGameCompatibilities(benchmark::State& state)
{
    test_support::TemporaryDirectory folder;
    test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> changes{
        communication::MessageQueueId::GameDataChanged};
    // The uid "g" must match the 'g' in the raw insert's subselect.
    const external_platforms_fundamentals::PluginId plugin(fundamentals::SupportedPlatform("steam"), "g");
    std::vector<fundamentals::GameReleaseKey> keys;
    for (int index = 0; index < externalImportsBenchGames; ++index) {
        keys.emplace_back("steam_" + std::to_string(100000 + index));
    }
    {
        // The plug-in's and the release keys' rows exist, as after the first import.
        product_storage::tolvan_db::TolvanDb db("bench fill");
        for (const auto& key : keys) {
            db.session() << external_platforms::ExternalGameCompatibility(plugin, key,
                                                                          fundamentals::OsCompatibility::Windows);
        }
        sql_fundamentals::WriteStatement clear(db.session());
        // Removes the compatibility rows only, leaving the plug-in row that the raw insert looks
        // up.
        clear << "DELETE FROM ExternalGameCompatibilities", tolvan::sql_fundamentals::now;
        db.release();
    }
    const auto storeThroughEntities = [&] {
        product_storage::tolvan_db::TolvanDb db("bench store");
        // Starts before the lock is taken, as the raw side's timer starts before BEGIN.
        const auto start = std::chrono::steady_clock::now();
        // One transaction under the write lock, as the raw inserts: each store alone would commit.
        sql_fundamentals::DatabaseSessionLockGuard lock("bench store", db.session());
        for (const auto& key : keys) {
            // One entity carries both families, so 5,000 stores stand against 10,000 raw inserts.
            db.session() << external_platforms::ExternalGameCompatibility(
                plugin, key, fundamentals::OsCompatibility::Windows | fundamentals::OsCompatibility::Linux);
        }
        lock.release();
        db.release();
        // Taken after both releases, so that finishing the transaction is counted as COMMIT is on
        // the raw side.
        const double seconds = externalImportsBenchSeconds(start);
        sql_fundamentals::WriteStatement clear(db.session());
        clear << "DELETE FROM ExternalGameCompatibilities", tolvan::sql_fundamentals::now;
        return seconds;
    };
    // The two sides take turns, one round of each per iteration with the first side alternating;
    // the figures are the medians of the rounds, so that a busy moment of the machine spoils one
    // round instead of the figure.
    std::vector<double> entityRounds;
    std::vector<double> rawRounds;
    std::vector<double> ratioRounds;
    for (auto _ : state) {
        double entitySeconds = 0;
        double rawSeconds = 0;
        // The size is the number of finished rounds: round 0 starts with the entities, round 1
        // with the raw inserts. Nine rounds give five and four starts.
        if (entityRounds.size() % 2 == 0) {
            entitySeconds = storeThroughEntities();
            rawSeconds = externalImportsBenchRawInsertSeconds(keys);
        } else {
            rawSeconds = externalImportsBenchRawInsertSeconds(keys);
            entitySeconds = storeThroughEntities();
        }
        // Empties the queue outside both timings, so that change events do not pile up from round
        // to round.
        while (changes.queue()->tryPop().hasValue()) {
        }
        entityRounds.push_back(entitySeconds);
        rawRounds.push_back(rawSeconds);
        // Pairs times of the same round. The median of these can differ from the ratio of the
        // medians: rounds of 3/2, 4/1 and 5/5 give 1.5, whereas the medians 4 and 2 give 2.
        ratioRounds.push_back(entitySeconds / rawSeconds);
    }
    state.counters["store_ms"] = bench::roundsMedian(entityRounds) * 1e3;
    state.counters["raw_insert_ms"] = bench::roundsMedian(rawRounds) * 1e3;
    state.counters["store_ratio"] = bench::roundsMedian(ratioRounds);
    // Printed for comparison only; exceeding it does not fail the run.
    state.counters["store_goal"] = 2.0;
}

}  // namespace

BENCHMARK(BM_LocalSizeRequestsOfOnePlatform)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// The time column covers both writers and their clean-up, so the counters are the figures to
// compare. An odd number of iterations leaves one middle round.
BENCHMARK(BM_StoringExternalGameCompatibilities)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();
