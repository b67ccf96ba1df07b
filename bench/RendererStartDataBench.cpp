/*
 * Stores a heavy user's rows in a temporary main database, then times the start record and its
 * page script against plain SELECTs. The two are timed in turn within each round, so a slow spell
 * of the machine tends to touch both. After the rounds of an iteration, a second connection opens
 * a write transaction and the record and script are timed once more beside it. Installed games,
 * experiments and connections come from the database, while owned games, the user and the login
 * state come from callbacks. All record fills share one pair of kept connections.
 */
#include "browser/ClientRenderDelegate.h"
#include "browser/RendererStartData.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "experiments/UserExperiment.h"
#include "external_platforms/PlatformConnectionEntity.h"
#include "external_platforms_fundamentals/plugins/InstalledExternalProduct.h"
#include "product_storage/TolvanDb.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

// A new page's start data for a user with 5,000 installed games (other platforms, main database) and
// 5,000 owned ones, 200 experiments and 10 platform connections: the record filled and its page
// script built, beside raw SELECTs of the same rows in the same run (start_ratio; goal below 50 ms
// and at most 3 times the raw reads), and again while another connection holds a write
// transaction (the reads must not wait: the database is in WAL mode).
namespace {

using namespace tolvan;
using StartBenchClock = std::chrono::steady_clock;

// The stored rows, the source callbacks, the script values and the raw queries all use this one
// id; rows stored under another would not be found by the raw reads.
constexpr unsigned long long startBenchUser = 31;
constexpr int startBenchGames = 5'000;
constexpr int startBenchExperiments = 200;
// The benchmark is registered with a single iteration, so these rounds are what the averages rest
// on.
constexpr int startBenchRounds = 20;

std::vector<fundamentals::SupportedPlatform> startBenchPlatforms()
{
    std::vector<fundamentals::SupportedPlatform> platforms;
    for (const fundamentals::SupportedPlatform& platform : fundamentals::allSupportedPlatforms()) {
        // Takes the first ten valid external platforms in the order of the full list, or fewer if
        // there are not that many.
        if (fundamentals::isValidExternalPlatform(platform) && platforms.size() < 10) {
            platforms.push_back(platform);
        }
    }
    return platforms;
}

// `platforms` must not be empty, since the game number is taken modulo its size.
void startBenchStoreRows(const std::vector<fundamentals::SupportedPlatform>& platforms)
{
    product_storage::tolvan_db::TolvanDb database("bench rows");
    sql_fundamentals::DatabaseSession& session = database.session();
    for (int game = 0; game < startBenchGames; ++game) {
        // Games are dealt out in turn: with ten platforms, game 12 goes to platforms[2] with
        // product id 100012. Each game has its own product id, so no two rows share a release key.
        session << external_platforms_fundamentals::InstalledExternalProduct(fundamentals::GameReleaseKey(
            platforms[static_cast<std::size_t>(game) % platforms.size()], std::to_string(100000 + game)));
    }
    for (int index = 0; index < startBenchExperiments; ++index) {
        // Ids are unique and the last value runs from 0 to 9: index 23 gives "e23" and 3.
        session << experiments::UserExperiment(
            startBenchUser,
            experiments::Experiment(experiments::ExperimentId("e" + std::to_string(index)), 10, fundamentals::nullOpt),
            fundamentals::Optional<std::uint64_t>(static_cast<std::uint64_t>(index % 10)));
    }
    for (std::size_t index = 0; index < platforms.size(); ++index) {
        // States alternate, so ten platforms give five connected and five disconnected rows.
        session << external_platforms::PlatformConnectionEntity(
            startBenchUser, platforms[index],
            index % 2 == 0 ? external_platforms::PlatformConnectionState::Connected
                           : external_platforms::PlatformConnectionState::Disconnected);
    }
    database.release();
}

// The same rows read by plain statements: the installed games, the experiments, the connections.
std::size_t startBenchRawReads(Poco::Data::Session& session)
{
    using namespace Poco::Data::Keywords;
    std::vector<std::string> platforms;
    std::vector<std::string> products;
    // The join reads the platform's name, so the raw side also fetches text for each game and not
    // just a numeric id.
    session << "SELECT p.name, iep.productId FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON "
               "iep.platformId = p.id",
        into(platforms), into(products), now;
    std::vector<std::string> experimentIds;
    std::vector<Poco::Int64> variants;
    // Nullable keeps a missing final variant apart from variant 0.
    std::vector<Poco::Nullable<Poco::Int64>> finals;
    // use() binds a non-const variable by reference, so the constant is copied into a local that
    // outlives both statements.
    Poco::UInt64 user = startBenchUser;
    session << "SELECT ue.experimentId, ue.assignedVariant, e.finalVariant FROM UserExperiments AS ue INNER JOIN "
               "Experiments AS e ON e.id = ue.experimentId WHERE ue.userId = ?",
        into(experimentIds), into(variants), into(finals), use(user), now;
    std::vector<std::string> connected;
    std::vector<std::string> states;
    session << "SELECT platform, connectionState FROM PlatformConnections WHERE userId = ?", into(connected),
        into(states), use(user), now;
    // With ten platforms and every row stored this is 5,000 + 200 + 10 = 5,210. It ends up in the
    // "rows" counter, where a lower figure shows that the raw side read less than intended.
    return products.size() + experimentIds.size() + connected.size();
}

void BM_RendererStartDataAgainstRawReads(benchmark::State& state)
{
    test_support::TemporaryDirectory folder;
    test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    const std::vector<fundamentals::SupportedPlatform> platforms = startBenchPlatforms();
    startBenchStoreRows(platforms);
    // Must come before the session below, which looks its connector up by the name "SQLite".
    Poco::Data::SQLite::Connector::registerConnector();
    // Opened once, outside the timed rounds, so the raw figure holds no connection set-up.
    Poco::Data::Session raw("SQLite", product_storage::tolvan_db::tolvanDatabasePathFileName());

    std::vector<fundamentals::GameReleaseKey> owned;
    for (int game = 0; game < startBenchGames; ++game) {
        // Owned ids start at 1000000 and installed ones end at 104999, so the two lists have no
        // product id in common.
        owned.emplace_back(fundamentals::ProductId(std::to_string(1000000 + game)));
    }
    browser::RendererStartSources sources;
    sources.userId = [] { return startBenchUser; };
    sources.isLoggedIn = [] { return true; };
    // Returns the list by value, so each call copies all 5,000 keys, and that copy counts towards
    // the measured time.
    sources.ownedGames = [&owned](unsigned long long) { return owned; };
    const browser::RendererStartSettings settings{fundamentals::nullOpt, fundamentals::nullOpt, "instance", "visit",
                                                  false};
    browser::PageScriptValues values;
    values.userId = startBenchUser;
    // As the client does: the record's two connections are kept from one page to the next.
    browser::RendererStartConnections connections;

    double startSeconds = 0;
    double fillSeconds = 0;
    double rawSeconds = 0;
    double busySeconds = 0;
    std::size_t scriptBytes = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        for (int round = 0; round < startBenchRounds; ++round) {
            auto start = StartBenchClock::now();
            const browser::ClientRenderDelegate delegate(
                browser::fillInitialRendererInformation(settings, sources, &connections));
            // The clock is not restarted between the two readings: a 4 ms fill followed by a 3 ms
            // script gives 4 ms here and 7 ms in startSeconds.
            fillSeconds += std::chrono::duration<double>(StartBenchClock::now() - start).count();
            scriptBytes = delegate.tolvanInitDataJs(values).size();
            startSeconds += std::chrono::duration<double>(StartBenchClock::now() - start).count();
            start = StartBenchClock::now();
            rows = startBenchRawReads(raw);
            rawSeconds += std::chrono::duration<double>(StartBenchClock::now() - start).count();
        }
        // Another connection writing: the record's reads go on beside it.
        Poco::Data::Session writer("SQLite", product_storage::tolvan_db::tolvanDatabasePathFileName());
        // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write to
        // take it.
        writer << "BEGIN IMMEDIATE", Poco::Data::Keywords::now;
        // Leaves an uncommitted change in the open transaction, so the writer has really modified
        // a table that the raw query also uses. Other connections go on seeing the last committed
        // rows.
        writer << "DELETE FROM UserExperiments", Poco::Data::Keywords::now;
        const auto start = StartBenchClock::now();
        const browser::ClientRenderDelegate busy(
            browser::fillInitialRendererInformation(settings, sources, &connections));
        // The script is built inside the timing here as well, which makes this figure comparable
        // with start_ms and not with record_ms.
        benchmark::DoNotOptimize(busy.tolvanInitDataJs(values).size());
        busySeconds += std::chrono::duration<double>(StartBenchClock::now() - start).count();
        // Brings the deleted experiments back, so a further iteration would read the same rows.
        // The clock has already been read by now.
        writer << "ROLLBACK", Poco::Data::Keywords::now;
    }
    const double rounds = static_cast<double>(startBenchRounds) * static_cast<double>(state.iterations());
    state.counters["start_ms"] = startSeconds / rounds * 1e3;
    // Of start_ms: the record alone (the rest is its script).
    state.counters["record_ms"] = fillSeconds / rounds * 1e3;
    state.counters["raw_reads_ms"] = rawSeconds / rounds * 1e3;
    // Both sums cover the same rounds, so the totals can be divided directly.
    state.counters["start_ratio"] = startSeconds / rawSeconds;
    // Divided by iterations alone, because this part runs once per iteration and not once per
    // round.
    state.counters["beside_writer_ms"] = busySeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["script_bytes"] = static_cast<double>(scriptBytes);
    state.counters["rows"] = static_cast<double>(rows);
}
// The time the library reports spans all twenty rounds and the writer part together; the counters
// carry the figures for a single page.
BENCHMARK(BM_RendererStartDataAgainstRawReads)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
