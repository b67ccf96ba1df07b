/*
 * Fills a fresh main database and a folder tree with installed games, then times the composition
 * of their presentation data against plain SQLite reads and JSON parses for the same games. The
 * GameDataChangedEvent queue is registered first, then the database is prepared, and then
 * storePresentationGames writes the bundles and the rows. One composition runs untimed, so the
 * measured ones start with a filled cache. The raw side works on its own connection to the same
 * database file and finds the ".info" files through the path helper that also placed them. Both
 * sides report a count, which is checked in each round so that a short read is not timed as a fast
 * one.
 */
#include "client_base/GameDataChangedEvent.h"
#include "client_core/InstalledPresentationData.h"
#include "communication/MessageQueuesRegistry.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStatement.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// The pages show every installed game through its presentation data: 200 installed games, each
// composed on its own session with its mini-manifest from the cache, beside the bare reads of the
// same rows on the SQLite interface and one parse of each game's ".info" file, in one run.
namespace {

using namespace tolvan;

// The games get the ids 1001 to 1200. The same number is the expected size of the composed data
// and a quarter of the raw side's expected count.
constexpr int presentationCount = 200;

// The play task's path "bin/g" is relative to the bundle and names the file that
// storePresentationGames writes there. The "name" key is the one rawPresentationReads looks for
// after parsing, so it has to stay.
std::string presentationManifest(int id)
{
    return R"({"gameId": )" + std::to_string(id) + R"(, "rootGameId": )" + std::to_string(id) + R"(, "name": "Game )" +
           std::to_string(id) +
           R"(", "language": "English", "playTasks": [{"type": "FileTask", "category": "game", "isPrimary": true, )"
           R"("name": "Play", "path": "bin/g"}]})";
}

// For id 1001 this gives Game1001.app/Contents/Resources/qovgame-1001.info under the root. The
// writer and the raw reader share it, but storePresentationGames builds the bundle folder's name
// itself, so the two spellings must agree.
std::string presentationInfoPath(const std::filesystem::path& root, int id)
{
    return (root / ("Game" + std::to_string(id) + ".app") / "Contents" / "Resources" /
            ("qovgame-" + std::to_string(id) + ".info"))
        .string();
}

// Gives each game its bundle on disk, a state, an available language and a product record, all
// through one database session. The id 5117 ties the language row, the product record and the raw
// language query together: changing it in one place makes the raw count fall short.
void storePresentationGames(const std::filesystem::path& root)
{
    namespace pm = product_management;
    const fundamentals::language::Language english("en-US");
    product_storage::tolvan_db::TolvanDb database("bench store");
    auto& session = database.session();
    for (int number = 1; number <= presentationCount; ++number) {
        const fundamentals::ProductId id(std::to_string(1000 + number));
        const auto bundle = root / ("Game" + std::to_string(1000 + number) + ".app");
        // An ofstream creates no folders, and by default a failed open throws nothing, so both
        // folders have to exist before the files are written.
        std::filesystem::create_directories(bundle / "Contents" / "Resources");
        std::filesystem::create_directories(bundle / "bin");
        std::ofstream(presentationInfoPath(root, 1000 + number)) << presentationManifest(1000 + number);
        std::ofstream(bundle / "bin" / "g") << "game";
        session << product_modification::ProductState(id, product_modification::ProductInstallationState::Installed,
                                                      product_modification::ProductOperationState::Nothing);
        sql_fundamentals::WriteStatement languages(session);
        // The language id is looked up by its code, so nothing is inserted if Languages has no
        // 'en-US' row. A row that already exists is left as it is.
        languages << "INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT " + id.str() +
                         ", 5117, id FROM Languages WHERE code = 'en-US'",
            tolvan::sql_fundamentals::now;
        const pm::InstalledProduct product(
            pm::ProductBuildIdentification(id, 5117ULL, {}, english, fundamentals::nullOpt, fundamentals::nullOpt),
            pm::InstalledProduct::latestGeneration, bundle.string(),
            pm::ProductSettings{fundamentals::GameReleaseKey(id)}, pm::ProductConfiguration(id), fundamentals::nullOpt);
        // The store call takes the product's lock as an argument. The lock lives until the end of
        // this pass, so it covers the whole store.
        const auto lock = pm::ProductLocker::Instance().lock(id, "bench");
        pm::InstalledProducts::Instance().store(product, lock, session);
    }
    database.release();
}

// A step that yields a row or finishes also counts as success, so one check serves prepare, bind,
// reset and exec. The message belongs to the connection's latest failure, so call this directly
// after the SQLite call it judges.
void presentationCheck(sqlite3* handle, int result)
{
    if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

// Counts the rows of the statement for the product.
int presentationRows(sqlite3* handle, sqlite3_stmt* statement, sqlite3_int64 productId)
{
    // SQLite refuses to bind to a statement that has been stepped and not reset, and this
    // statement was last stepped for the previous product.
    presentationCheck(handle, sqlite3_reset(statement));
    presentationCheck(handle, sqlite3_bind_int64(statement, 1, productId));
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // Reading the column makes the raw side fetch a value from the row instead of just
        // stepping over it.
        rows += sqlite3_column_int(statement, 0) >= 0 ? 1 : 0;
    }
    return rows;
}

// The same rows on the bare interface, and each ".info" file parsed once.
std::size_t rawPresentationReads(sqlite3* handle, const std::filesystem::path& root)
{
    // The four statements are prepared once per call and reused for the 200 products, so their
    // preparation is a small part of the raw time.
    sqlite3_stmt* states = nullptr;
    sqlite3_stmt* languages = nullptr;
    sqlite3_stmt* family = nullptr;
    sqlite3_stmt* cloud = nullptr;
    presentationCheck(handle, sqlite3_prepare_v2(handle, "SELECT productId, installation, operation FROM ProductStates",
                                                 -1, &states, nullptr));
    presentationCheck(handle, sqlite3_prepare_v2(handle,
                                                 "SELECT al.languageId FROM AvailableLanguages AS al WHERE "
                                                 "al.productId = ? AND al.buildId = 5117",
                                                 -1, &languages, nullptr));
    // ?1 appears twice but is one parameter, so the single bind in presentationRows serves both
    // comparisons.
    presentationCheck(
        handle, sqlite3_prepare_v2(handle, "SELECT id, name, parentId FROM Products WHERE id = ?1 OR parentId = ?1", -1,
                                   &family, nullptr));
    presentationCheck(handle, sqlite3_prepare_v2(handle,
                                                 "SELECT productId, lastSucceededOn, lastFailedOn FROM "
                                                 "CloudSynchronisations WHERE productId = ?",
                                                 -1, &cloud, nullptr));
    // Counts one for each state row and, per game, one each for its languages, its family and its
    // parsed file: 200 + 3 * 200 = 800, the 4 * presentationCount the caller expects.
    std::size_t found = 0;
    // The states are read in one transaction of their own and each game in another, in step with
    // the composition's session per game.
    presentationCheck(handle, sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr));
    while (sqlite3_step(states) == SQLITE_ROW) {
        ++found;
    }
    presentationCheck(handle, sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr));
    for (int number = 1; number <= presentationCount; ++number) {
        const sqlite3_int64 id = 1000 + number;
        presentationCheck(handle, sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr));
        // A product adds one here however many rows match, so extra languages or child products do
        // not disturb the total.
        found += presentationRows(handle, languages, id) > 0 ? 1 : 0;
        found += presentationRows(handle, family, id) > 0 ? 1 : 0;
        // The cloud rows are read for their cost; their number stays out of the total, so a game
        // without one is no error.
        static_cast<void>(presentationRows(handle, cloud, id));
        presentationCheck(handle, sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr));
        std::ifstream file(presentationInfoPath(root, static_cast<int>(id)));
        std::stringstream text;
        text << file.rdbuf();
        // The extract throws if the top level of the file is not a JSON object.
        const auto parsed = Poco::JSON::Parser().parse(text.str()).extract<Poco::JSON::Object::Ptr>();
        found += parsed->has("name") ? 1 : 0;
    }
    // The caller closes the connection with sqlite3_close, which refuses while prepared statements
    // remain, and a further round prepares them anew.
    sqlite3_finalize(states);
    sqlite3_finalize(languages);
    sqlite3_finalize(family);
    sqlite3_finalize(cloud);
    return found;
}

// Runs the work once on the calling thread. Callers pass results out through captured references,
// so the size checks stay outside the timed part.
double presentationSecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void installedPresentationDataAgainstRawReads(benchmark::State& state)
{
    // Stored games announce themselves on the game-data queue.
    const communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    test_support::TemporaryDirectory folder;
    test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
    storePresentationGames(folder.path());
    // The first composition fills the mini-manifest cache.
    if (TolvanClient::presentation_data::installedPresentationData().size() != presentationCount) {
        state.SkipWithError("bundles missing");
        return;
    }
    sqlite3* handle = nullptr;
    if (sqlite3_open(product_storage::tolvan_db::tolvanDatabasePathFileName().c_str(), &handle) != SQLITE_OK) {
        state.SkipWithError("cannot open the main database");
        return;
    }
    // The composition's sessions use the same file. With this, a read that meets a lock waits up
    // to 15 seconds instead of failing at once.
    sqlite3_busy_timeout(handle, 15000);
    constexpr int rounds = 5;
    for (auto _ : state) {
        double composeSeconds = 0;
        double rawSeconds = 0;
        // The two sides take turns within a round, so a slow spell of the machine tends to fall on
        // both and not on one.
        for (int round = 0; round < rounds; ++round) {
            std::size_t bundles = 0;
            std::size_t rows = 0;
            composeSeconds += presentationSecondsOf(
                [&] { bundles = TolvanClient::presentation_data::installedPresentationData().size(); });
            rawSeconds += presentationSecondsOf([&] { rows = rawPresentationReads(handle, folder.path()); });
            if (bundles != presentationCount || rows != 4 * presentationCount) {
                state.SkipWithError("rows missing");
                break;
            }
        }
        // The sums cover five rounds: 0.5 s in total is shown as 0.5 * 1000 / 5 = 100 ms.
        state.counters["compose_ms"] = composeSeconds * 1000 / rounds;
        state.counters["raw_ms"] = rawSeconds * 1000 / rounds;
        state.counters["compose/raw"] = composeSeconds / rawSeconds;
        std::printf("generateInstalledPresentationData for %d products: %.1f ms, raw reads and parses: %.1f ms, "
                    "ratio %.2f (goal <= 2)\n",
                    presentationCount, composeSeconds * 1000 / rounds, rawSeconds * 1000 / rounds,
                    composeSeconds / rawSeconds);
    }
    sqlite3_close(handle);
}
// One iteration is enough because the body repeats and averages its own rounds.
BENCHMARK(installedPresentationDataAgainstRawReads)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
