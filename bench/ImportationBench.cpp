/*
 * Times two library imports from request to last expected action and sets each against cheaper
 * work done in the same process. A benchmark builds a rig around a scripted plug-in, asks the
 * controller to start an import, then calls stepUntil until a counter of bus actions shows that
 * the import has got far enough. The calling thread moves the plug-in's data and the thread's
 * output, so an import advances only while stepUntil loops. Seconds are summed by hand around the
 * work of each side, and the results go out as counters, with a ratio above 1 meaning that the
 * import was slower.
 */
#include "client_base/GameDataChangedEvent.h"
#include "communication/ActionMonitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/internals/ImportationController.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms/tests/ImportationTestSupport.h"
#include "fundamentals/AbortSignal.h"
#include "plugin_platform/internals/GameProxies.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/ActionThread.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"
#include "test_support/UnusedRequestSender.h"

#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// The importation controller's two heavy paths, each with the real test plug-in as a child and
// a baseline measured in the same run:
// - 10,000 owned games: from the request until OwnedGamesImportedAction and its four follow-ups
//   have left the platforms thread's output queue, beside Poco's parser on the same answer line plus
//   one copy of the games vector, both freed again (owned_ratio, goal at most 2);
// - 2,000 installed games on a fresh main database, until the local-sizes request is out, beside
//   raw sqlite3 inserts of the same rows (installed product, release key, product settings, default
//   play task) in one transaction (installed_ratio, goal at most 2).
namespace {

using namespace tolvan;
using external_platforms::internals::test::ImportationPlugin;
using external_platforms_fundamentals::Feature;

// The raw inserts spell the same name out, as the Platforms row and as the "steam_" prefix of the
// release keys. Changing it here alone would make the two sides write rows of different platforms.
const fundamentals::SupportedPlatform importationBenchSteam{"steam"};

// Counts what reaches the bus without copying it.
class ImportationBenchCounter : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        ++actions;
        // The owned-games benchmark takes this request as the end of an import; the
        // installed-games benchmark waits for the local-sizes request below instead.
        if (dynamic_cast<const external_platforms::ImportSubscriptionsAction*>(&action) != nullptr) {
            ++subscriptionRequests;
        }
        if (dynamic_cast<const external_platforms::ImportExternalGameLocalSizesAction*>(&action) != nullptr) {
            ++localSizeRequests;
        }
    }
    // Totals run for the life of the rig and are never reset, so a benchmark that imports
    // repeatedly on one rig has to compare with a value read beforehand.
    int actions = 0;
    int subscriptionRequests = 0;
    int localSizeRequests = 0;
};

// The controller of user 31 and the test plug-in started as its platform, all on the calling thread.
class ImportationBenchRig {
public:
    ImportationBenchRig(const std::vector<std::string>& script, Feature features) : m_plugin(script, features)
    {
        // The platform is in the registry before the controller is told that it started, so a
        // lookup made while handling the start can find it.
        m_registry.addPlatform(ImportationPlugin::pluginId(), m_plugin.platform());
        m_controller.platformStarted(*m_plugin.platform(), false);
    }
    // The log-out reaches the controller while every member still exists, because a destructor's
    // body runs before the members are destroyed.
    ~ImportationBenchRig() { m_controller.visit(communication::QovLogoutUserAction()); }

    // Needs a script that answers init_authentication; without an answer stepUntil throws after
    // two minutes. The controller is then told of the login by a direct call, not through the bus.
    void logIn()
    {
        m_plugin.platform()->authentication().initAuthentication();
        stepUntil([this] { return m_plugin.platform()->authentication().isAuthenticated(); });
        m_controller.visit(external_platforms::ShowLoginSuccessAction(importationBenchSteam));
    }
    external_platforms::internals::ImportationController& controller() { return m_controller; }
    // Steps the plug-in and moves the thread's output onto the bus until the state holds.
    void stepUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // The state is tested before anything is moved, so a condition that already holds costs no
        // step. The loop itself never sleeps, which keeps a polling interval out of the measured
        // times.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("the plug-in did not answer in time");
            }
            // The order follows the data: what an answer puts into the thread's output can be
            // passed on and served to the monitors in the same pass. Another order would hold it
            // back until a later pass.
            m_plugin.platform()->processData();
            m_thread.processOutput();
            communication::ClientMonitorRegistry::Instance().serviceCalls();
        }
    }
    const ImportationBenchCounter& counter() const { return m_counter; }

private:
    // Declaration order matters here. The controller's initializer uses the thread, registry,
    // sender and information provider, so it comes last; members are destroyed in reverse, so it
    // also goes first.
    ImportationPlugin m_plugin;
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    scheduling::ActionThread m_thread{"PlatformsThread"};
    ImportationBenchCounter m_counter;
    external_platforms::internals::Platforms m_registry;
    test_support::UnusedRequestSender m_sender;
    // Both lookups return an empty Optional, so the provider gets neither a plug-in id nor a
    // version from them.
    external_platforms::internals::PluginInformationProvider m_information{
        [](const fundamentals::SupportedPlatform&) {
            return fundamentals::Optional<external_platforms_fundamentals::PluginId>();
        },
        [](const fundamentals::SupportedPlatform&) { return fundamentals::Optional<fundamentals::Version>(); }};
    external_platforms::internals::ImportationController m_controller{
        m_thread, m_registry, m_sender, fundamentals::AbortSignal::nonAbortable_, 31, m_information};
};

std::string importationBenchOwnedGames()
{
    std::string games;
    for (int index = 0; index < 10000; ++index) {
        // Doubled braces are fmt's escape for a single one. Index 0 gives game "1000000" with the
        // one DLC "1000000-d" and no leading comma; index 1 starts with a comma and gives
        // "1000001". The whole list holds 10,000 games and as many DLCs.
        games += fmt::format(R"({}{{"game_id":"{}","game_title":"A game with a rather long title number {}",)"
                             R"("license_info":{{"license_type":"SinglePurchase"}},"dlcs":[{{"dlc_id":"{}-d",)"
                             R"("dlc_title":"Its content","license_info":{{"license_type":"SinglePurchase"}}}}]}})",
                             index == 0 ? "" : ",", 1000000 + index, index, 1000000 + index);
    }
    return R"({"owned_games":[)" + games + "]}";
}

void BM_ImportationOwnedGames(benchmark::State& state)
{
    const std::string result = importationBenchOwnedGames();
    // The rule is built as an object and not by joining strings because the answer is itself JSON
    // carried in a string field: the stringifier escapes its quotes. The repeat flag matters since
    // a single plug-in has to answer the import of every iteration.
    Poco::JSON::Object::Ptr rule(new Poco::JSON::Object);
    rule->set("on", "import_owned_games");
    rule->set("repeat", true);
    rule->set("result_text", result);
    std::ostringstream ruleText;
    Poco::JSON::Stringifier::condense(rule, ruleText);
    // One rig serves all iterations, so starting the plug-in and logging in stay outside the
    // measured time.
    ImportationBenchRig rig({R"({"on":"init_authentication","result":{"user_id":"77"}})", ruleText.str()},
                            Feature::ImportOwnedGames);
    rig.logIn();
    // The baseline parses the result inside a JSON-RPC envelope, as a whole answer line, and not
    // the bare result.
    const std::string answerLine = R"({"id":"1","jsonrpc":"2.0","result":)" + result + "}";
    Poco::JSON::Parser parser;
    // Converted once, outside the timing: the baseline pays for copying this vector but not for
    // building it from the parsed tree.
    const auto games = plugin_platform::internals::parseImportedGames(
        parser.parse(result).extract<Poco::JSON::Object::Ptr>()->getArray("owned_games"), importationBenchSteam);

    double importSeconds = 0;
    double baselineSeconds = 0;
    for (auto _ : state) {
        // Read before the request goes out. If it is 1, the wait below ends when the count reaches
        // 2, so requests from earlier iterations cannot end it.
        const int before = rig.counter().subscriptionRequests;
        const auto start = std::chrono::steady_clock::now();
        rig.controller().visit(external_platforms::StartPlatformImportAction(importationBenchSteam, false));
        rig.stepUntil([&] { return rig.counter().subscriptionRequests == before + 1; });
        importSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        // Like the import, the baseline ends with its parsed tree freed: freeing it costs about as
        // much as building it.
        const auto baselineStart = std::chrono::steady_clock::now();
        {
            Poco::JSON::Parser lineParser;
            const auto parsed = lineParser.parse(answerLine);
            const auto copy = games;
            // Nothing else uses the tree or the copy, so without these calls the optimizer would
            // be free to drop work that the baseline is meant to measure.
            benchmark::DoNotOptimize(parsed);
            benchmark::DoNotOptimize(copy.size());
        }
        baselineSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - baselineStart).count();
    }
    // Means per iteration in milliseconds: 0.5 s over 5 iterations gives 100 ms. The ratio divides
    // the totals, as the iteration count cancels out. The library's own time column covers import
    // and baseline together, so only these counters separate them.
    state.counters["owned_import_ms"] = importSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["parse_and_copy_ms"] = baselineSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["owned_ratio"] = importSeconds / baselineSeconds;
}

// Sets both the length of the plug-in's answer and the number of raw insert rounds; the ratio
// means something only while the two are equal.
constexpr int importationBenchInstalled = 2000;

// The rows an import of the games leaves, written straight through SQLite in one transaction.
double importationRawInsertSeconds(const std::string& path)
{
    // Expects a database that already has its tables. Opening, preparing and finalizing are
    // outside the returned time, which runs from BEGIN to the end of COMMIT.
    sqlite3* handle = nullptr;
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) {
        throw std::runtime_error("cannot open the main database");
    }
    const auto run = [handle](const char* sql) { sqlite3_exec(handle, sql, nullptr, nullptr, nullptr); };
    sqlite3_stmt* product = nullptr;
    sqlite3_stmt* key = nullptr;
    sqlite3_stmt* settings = nullptr;
    sqlite3_stmt* task = nullptr;
    sqlite3_prepare_v2(
        handle,
        "INSERT INTO ProductSettings (gameReleaseKey, selectedBuildId, branch, password, autoUpdate, "
        "cloudStorage, overlay, desktopShortcut, customLaunchParameters) VALUES (?, NULL, NULL, NULL, 0, "
        "0, 0, 0, 0)",
        -1, &settings, nullptr);
    sqlite3_prepare_v2(handle,
                       "INSERT INTO InstalledExternalProducts (platformId, productId) SELECT id, ? FROM Platforms "
                       "WHERE name = 'steam'",
                       -1, &product, nullptr);
    sqlite3_prepare_v2(handle, "INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES (?)", -1, &key, nullptr);
    // ORDER is an SQL keyword, so the column name has to be quoted.
    sqlite3_prepare_v2(handle,
                       "INSERT INTO PlayTasks (gameReleaseKey, userId, \"order\", typeId, isPrimary) VALUES (?, NULL, "
                       "1, (SELECT id FROM PlayTaskTypes WHERE [type] = 'BuiltInPrimary'), 1)",
                       -1, &task, nullptr);
    const auto start = std::chrono::steady_clock::now();
    // Without an explicit transaction SQLite would commit each of the 8,000 row inserts (2,000
    // games, four statements each) separately, and the baseline would mostly measure commits.
    run("BEGIN");
    // These two rows must exist before the loop. The product insert selects the platform by name
    // and would add nothing without it, and the task's type lookup would yield NULL.
    run("INSERT OR IGNORE INTO Platforms (name) VALUES ('steam')");
    run("INSERT OR IGNORE INTO PlayTaskTypes ([type]) VALUES ('BuiltInPrimary')");
    for (int index = 0; index < importationBenchInstalled; ++index) {
        // Index 0 gives "100000" and "steam_100000", the last one "101999"; the plug-in's answer
        // lists the same ids.
        const std::string id = std::to_string(100000 + index);
        const std::string releaseKey = "steam_" + id;
        sqlite3_bind_text(product, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(product);
        // A stepped statement must be reset before it can be bound again for the next game.
        sqlite3_reset(product);
        sqlite3_bind_text(key, 1, releaseKey.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(key);
        sqlite3_reset(key);
        sqlite3_bind_text(settings, 1, releaseKey.c_str(), -1, SQLITE_TRANSIENT);
        // A successful INSERT returns SQLITE_DONE from its single step, as it yields no rows.
        if (sqlite3_step(settings) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(handle));
        }
        sqlite3_reset(settings);
        sqlite3_bind_text(task, 1, releaseKey.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(task) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(handle));
        }
        sqlite3_reset(task);
    }
    run("COMMIT");
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so they
    // go first.
    sqlite3_finalize(product);
    sqlite3_finalize(key);
    sqlite3_finalize(settings);
    sqlite3_finalize(task);
    sqlite3_close(handle);
    return seconds;
}

void BM_ImportationInstalledGames(benchmark::State& state)
{
    std::string games;
    for (int index = 0; index < importationBenchInstalled; ++index) {
        games += fmt::format(R"({}{{"game_id":"{}","local_game_state":1}})", index == 0 ? "" : ",", 100000 + index);
    }
    const std::string rule = R"({"on":"import_local_games","repeat":true,"result":{"local_games":[)" + games + "]}}";
    double importSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        {
            // This block ends the first rig and deletes its folder before the second database is
            // prepared, so the raw inserts start on a fresh one as the import did. Within it the
            // folder is declared first and so outlives the rig.
            test_support::TemporaryDirectory folder;
            test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
            // Made anew for each iteration but before the clock starts, so the plug-in's start is
            // not counted. No login takes place, and the script has no rule for one.
            ImportationBenchRig rig({rule}, Feature::ImportInstalledGames);
            const auto start = std::chrono::steady_clock::now();
            rig.controller().visit(external_platforms::StartPlatformImportAction(importationBenchSteam, true));
            // The rig is new, so its count starts at 0 and the first request ends the wait.
            rig.stepUntil([&] { return rig.counter().localSizeRequests == 1; });
            importSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        test_support::TemporaryDirectory folder;
        test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
        rawSeconds += importationRawInsertSeconds(product_storage::tolvan_db::tolvanDatabasePathFileName());
    }
    state.counters["installed_import_ms"] = importSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["raw_insert_ms"] = rawSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["installed_ratio"] = importSeconds / rawSeconds;
}

}  // namespace

// Real time is reported because part of the work happens in the child process, which the CPU time
// of this one would not show.
BENCHMARK(BM_ImportationOwnedGames)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportationInstalledGames)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
