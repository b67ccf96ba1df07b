/*
 * Measures how much time the library's import code adds over plain SQLite reads of the same rows.
 * Each benchmark fills a temporary database with generated releases, then times the product's call
 * and a hand-written SELECT on the same connection. Helpers split the work in two: one averages
 * the seconds its rounds return, the other times only the part wrapped in it, so a round can
 * prepare its input untimed. The averages end as a ratio that is both printed and stored as a
 * counter.
 */
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platforms_fundamentals/GameRecords.h"
#include "fundamentals/GameReleaseKey.h"
#include "preferences/StoragePath.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/TemporaryDirectory.h"
#include "user_library/SubscriptionRelease.h"
#include "user_library/internals/GameImportCollector.h"

#include <Poco/Data/SQLite/Utility.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A platform's import is collected against the whole library at once: the collector's reads and
// sorting of 10,000 releases beside one raw prepared SELECT of the same rows into a hash map, and
// all of a user's subscription releases beside the raw join.
namespace {

using namespace tolvan;
using fundamentals::GameReleaseKey;
using user_library::internals::GameImportCollector;

constexpr unsigned long long collectorBenchUser = 31;
constexpr int collectorBenchReleases = 10000;

// Numbers run upwards from 1000000, so the keys are distinct and two calls with the same platform
// yield the same ones; 2,000 keys end at 1001999.
std::vector<GameReleaseKey> collectorBenchKeys(int count, const char* platform)
{
    std::vector<GameReleaseKey> keys;
    keys.reserve(static_cast<std::size_t>(count));
    const fundamentals::SupportedPlatform supported(platform);
    for (int index = 0; index < count; ++index) {
        keys.emplace_back(supported, std::to_string(1000000 + index));
    }
    return keys;
}

// A main database of its own in a temporary folder.
class CollectorBenchDatabase {
public:
    CollectorBenchDatabase()
    {
        // The storage path comes first, because neither creating the database nor opening it is
        // given a folder.
        preferences::StoragePath::setStoragePath(m_folder.string());
        product_storage::tolvan_db::createOrUpgradeTolvanDbIfNeeded();
        m_database = std::make_unique<product_storage::tolvan_db::TolvanDb>("bench");
    }

    sql_fundamentals::DatabaseSession& session() { return m_database->session(); }
    // The session's own SQLite connection, so both sides of a comparison read through the same
    // one; the handle must not outlive this object.
    sqlite3* handle() { return Poco::Data::SQLite::Utility::dbHandle(session()); }

private:
    // Members are destroyed in reverse order, so the database goes first, while its folder and the
    // message queue are still there.
    test_support::TemporaryDirectory m_folder;
    // Stored subscriptions announce themselves to the pages' data layer.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    std::unique_ptr<product_storage::tolvan_db::TolvanDb> m_database;
};

// Steps one prepared statement of the user, handing every row to `row`; the statement is prepared
// anew each time, as the code measured against it does.
template <typename Row>
void collectorBenchRawSelect(sqlite3* handle, const char* sql, Row&& row)
{
    sqlite3_stmt* statement = nullptr;
    // SQLite leaves the statement null when preparing fails, so the throw has nothing to finalize.
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
    // Parameters are numbered from 1; the SQL passed in must have the user's id as its first
    // placeholder.
    sqlite3_bind_int64(statement, 1, static_cast<sqlite3_int64>(collectorBenchUser));
    while (sqlite3_step(statement) == SQLITE_ROW) {
        row(statement);
    }
    sqlite3_finalize(statement);
}

std::string collectorBenchColumn(sqlite3_stmt* statement, int column)
{
    // The text is fetched before its byte count, the order SQLite advises, and braces guarantee
    // that order of evaluation. The string is a copy because SQLite's pointer is only good until
    // the next step.
    return {reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
            static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

std::size_t collectorBenchRawLibrary(sqlite3* handle)
{
    std::unordered_map<std::string, bool> view;
    collectorBenchRawSelect(
        handle, "SELECT releaseKey FROM LibraryReleases WHERE userId = ?;",
        [&view](sqlite3_stmt* statement) { view.emplace(collectorBenchColumn(statement, 0), false); });
    benchmark::DoNotOptimize(view);
    return view.size();
}

// The join gives one row for each pair of release and subscription name, and the map gathers them
// by release. With 2,000 releases of 2 names, 4,000 rows become 2,000 entries, so the returned
// size counts releases, not rows.
std::size_t collectorBenchRawSubscriptions(sqlite3* handle)
{
    std::unordered_map<std::string, std::vector<std::string>> releases;
    collectorBenchRawSelect(handle,
                            "SELECT l.releaseKey, s.name FROM SubscriptionReleases r JOIN Subscriptions s ON "
                            "r.subscriptionId = s.id JOIN LibraryReleases l ON r.licenseId = l.id WHERE l.userId = ?;",
                            [&releases](sqlite3_stmt* statement) {
                                releases[collectorBenchColumn(statement, 0)].push_back(
                                    collectorBenchColumn(statement, 1));
                            });
    benchmark::DoNotOptimize(releases);
    return releases.size();
}

// Averages the seconds that work returns, not the time work takes, so whatever a round does
// outside its own measurement stays out of the result. The number of rounds must be above zero.
template <typename Work>
double collectorBenchSeconds(int rounds, Work&& work)
{
    double seconds = 0;
    for (int round = 0; round < rounds; ++round) {
        seconds += work();
    }
    return seconds / rounds;
}

// Uses the steady clock, so an adjustment of the system time cannot distort a measurement.
template <typename Work>
double collectorBenchTime(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The ratio is ours over raw: 3 ms against 2 ms gives 1.5. A second report in the same benchmark
// overwrites ratio_vs_raw.
void collectorBenchReport(benchmark::State& state, const char* what, double oursSeconds, double rawSeconds)
{
    std::printf("%s: %.2f ms, raw prepared SELECT into a hash map %.2f ms, ratio %.2f (goal: at most 2)\n", what,
                oursSeconds * 1000, rawSeconds * 1000, oursSeconds / rawSeconds);
    state.counters["ratio_vs_raw"] = oursSeconds / rawSeconds;
}

void gameImportCollectorAgainstRawSelect(benchmark::State& state)
{
    CollectorBenchDatabase database;
    const auto keys = collectorBenchKeys(collectorBenchReleases, "steam");
    // Stored before the subscriptions, whose rows refer to the library's rows by id.
    sql_fundamentals::storeLibraryReleases(database.session(), collectorBenchUser, keys);
    // Half the library owned, the other half held through one subscription.
    std::vector<std::pair<GameReleaseKey, bool>> held;
    // Even indexes are marked true; odd ones are marked false and get a stored subscription, which
    // makes 5,000 of each.
    for (std::size_t index = 0; index < keys.size(); ++index) {
        held.emplace_back(keys[index], index % 2 == 0);
        if (index % 2 == 1) {
            database.session() << user_library::SubscriptionRelease(
                keys[index], collectorBenchUser, {external_platforms_fundamentals::SubscriptionName("GP")});
        }
    }
    // The imports: every other library game and as many new ones.
    std::vector<external_platforms_fundamentals::ImportedGame> owned;
    std::vector<external_platforms_fundamentals::SubscriptionGame> subscribed;
    for (int index = 0; index < collectorBenchReleases; ++index) {
        // Index 0 gives 1000000, which the library has, and index 1 gives 5000001, which lies
        // beyond its range and is new. The known half is therefore the one marked true above.
        const GameReleaseKey key(fundamentals::SupportedPlatform("steam"),
                                 std::to_string(index % 2 == 0 ? 1000000 + index : 5000000 + index));
        owned.emplace_back(key, std::string("Game"), fundamentals::nullOpt,
                           external_platforms_fundamentals::LicenseInfo{});
        subscribed.emplace_back(key);
    }
    // Returns a fresh copy of all 10,000 pairs at each call, so the collector's time includes that
    // copy while the raw SELECT has no counterpart to it.
    const auto provider = [&held](unsigned long long) { return held; };
    sqlite3* handle = database.handle();

    double ownedSeconds = 0;
    double finishedSeconds = 0;
    double rawLibrarySeconds = 0;
    double libraryReadSeconds = 0;
    double rawFinishSeconds = 0;
    for (auto _ : state) {
        ownedSeconds = collectorBenchSeconds(5, [&] {
            // Each round gets a new collector, so nothing gathered in one round carries over to
            // the next.
            GameImportCollector collector(fundamentals::SupportedPlatform("steam"), collectorBenchUser, provider, {});
            // The import is handed over as the synchroniser hands over an action's games.
            auto games = owned;
            // The copy of the games was made before the clock starts; inside it they are only
            // moved.
            return collectorBenchTime([&] {
                benchmark::DoNotOptimize(collector.importedOwnedReleases(std::move(games), database.session()));
            });
        });
        finishedSeconds = collectorBenchSeconds(5, [&] {
            GameImportCollector collector(fundamentals::SupportedPlatform("steam"), collectorBenchUser, provider, {});
            // The import is started and given its releases outside the measurement, so only the
            // finishing call is timed.
            static_cast<void>(collector.importingSubscriptionsStarted());
            collector.importedSubscriptionReleases(external_platforms_fundamentals::SubscriptionName("GP"), subscribed);
            return collectorBenchTime(
                [&] { benchmark::DoNotOptimize(collector.importingSubscriptionReleasesFinished(database.session())); });
        });
        // Times the library read and the provider's copy without the collector, to show how much
        // of the figures above comes from them and how much from sorting.
        libraryReadSeconds = collectorBenchSeconds(5, [&] {
            return collectorBenchTime([&] {
                benchmark::DoNotOptimize(
                    sql_fundamentals::allLibraryReleasesFor(database.session(), collectorBenchUser));
                benchmark::DoNotOptimize(provider(collectorBenchUser));
            });
        });
        rawLibrarySeconds =
            collectorBenchSeconds(5, [&] { return collectorBenchTime([&] { collectorBenchRawLibrary(handle); }); });
        // Finishing is set against two statements, the library's SELECT and the join over the
        // stored subscriptions, unlike the owned import, which is set against the first alone.
        rawFinishSeconds = collectorBenchSeconds(5, [&] {
            return collectorBenchTime([&] {
                collectorBenchRawLibrary(handle);
                collectorBenchRawSubscriptions(handle);
            });
        });
    }
    collectorBenchReport(state, "importedOwnedReleases, 10,000 library releases and 10,000 imported games",
                         ownedSeconds, rawLibrarySeconds);
    collectorBenchReport(state, "importingSubscriptionReleasesFinished, the same with 5,000 stored subscriptions",
                         finishedSeconds, rawFinishSeconds);
    std::printf("of which the library read and the held releases' copy alone: %.2f ms\n", libraryReadSeconds * 1000);
    // Both ratios get a name of their own, because the shared counter keeps only the last one
    // reported.
    state.counters["owned_ratio_vs_raw"] = ownedSeconds / rawLibrarySeconds;
    state.counters["finished_ratio_vs_raw"] = finishedSeconds / rawFinishSeconds;
}
// One iteration is enough, since each figure is already the mean of five rounds.
BENCHMARK(gameImportCollectorAgainstRawSelect)->Unit(benchmark::kMillisecond)->Iterations(1);

void allSubscriptionReleasesAgainstRawJoin(benchmark::State& state)
{
    CollectorBenchDatabase database;
    const auto keys = collectorBenchKeys(2000, "xbox");
    sql_fundamentals::storeLibraryReleases(database.session(), collectorBenchUser, keys);
    // Two names for each release give the join 4,000 rows to gather into 2,000 entries.
    for (const auto& key : keys) {
        database.session() << user_library::SubscriptionRelease(
            key, collectorBenchUser,
            {external_platforms_fundamentals::SubscriptionName("GP"),
             external_platforms_fundamentals::SubscriptionName("EA")});
    }
    sqlite3* handle = database.handle();
    double oursSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        oursSeconds = collectorBenchSeconds(10, [&] {
            return collectorBenchTime([&] {
                // The size check stops the run when releases are missing, so a ratio is never
                // reported for less work than intended; it also puts the result to use.
                if (user_library::allSubscriptionReleasesFor(database.session(), collectorBenchUser).size() != 2000) {
                    throw std::runtime_error("subscription releases missing");
                }
            });
        });
        rawSeconds = collectorBenchSeconds(10, [&] {
            return collectorBenchTime([&] {
                // The same count is demanded of the raw join, so both sides are known to have
                // delivered equally many releases.
                if (collectorBenchRawSubscriptions(handle) != 2000) {
                    throw std::runtime_error("subscription releases missing");
                }
            });
        });
    }
    collectorBenchReport(state, "allSubscriptionReleasesFor, 2,000 releases x 2 names", oursSeconds, rawSeconds);
}
// The ten rounds inside the single iteration do the averaging here.
BENCHMARK(allSubscriptionReleasesAgainstRawJoin)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
