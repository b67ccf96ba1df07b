#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/BuildsList.h"
#include "content_system/tests/CdnTestSupport.h"
#include "data_pieces/DataPieceQuerySource.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "http/PlatformSetup.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/MainDatabaseTest.h"
#include "user_library/ProductOperationResultStorage.h"
#include "user_library/ScreenshotLocation.h"
#include "user_library/internals/AvailableOperationsCheckerQov.h"
#include "user_library/internals/AvailableOperationsReadTransaction.h"
#include "user_library/internals/StoredBuildsLists.h"
#include "user_library/tests/AvailableOperationsTestEnvironment.h"
#include "json/Object.h"

#include <Poco/JSON/Object.h>
#include <Poco/Net/NetSSL.h>
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The available operations of 2,000 own-store releases, 100 of them installed, every one with a
// stored builds list, as the puller checks them for a page request: the time per check against
// one raw SELECT per release of the rows the checks read (product state, settings, builds list),
// on SQLite's own interface in the same run (check_ratio, goal at most 3), and the builds requests
// of that pass (goal 0). The checks keep their parsed lists as the puller does for the life of its
// thread, and share one read transaction per pass as the puller's checks of one collection do;
// first_pass_ratio is the first pass alone, which parses every list, later_passes_ratio the
// others. Then once with the refresh source, which must fetch every list again, at most once per
// release (refresh_builds_requests, goal at most 2,000).
namespace {

using namespace tolvan;

constexpr int operationsBenchReleases = 2000;
constexpr int operationsBenchInstalled = 100;

std::string operationsBenchId(int index)
{
    return std::to_string(5000001 + index);
}

std::string operationsBenchBuildsList(const std::string& productId)
{
    return fmt::format(R"({{"total_count": 1, "has_private_branches": false, "items": [{{"product_id": "{}", )"
                       R"("version_name": "v", "public": true, "generation": 2, "build_id": 7, "urls": []}}]}})",
                       productId);
}

void operationsBenchApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    http::registerQtMetaTypes();
    Poco::Net::initializeSSL();
}

// The checks' environment, whose sender is the builds-service stand-in once one is given.
class OperationsBenchEnvironment : public user_library::environment_test::AvailableOperationsTestEnvironment {
public:
    http::AuthenticatedRequestSender& sender() override { return buildsSender != nullptr ? *buildsSender : requests; }

    http::AuthenticatedRequestSender* buildsSender = nullptr;
};

// A main database with every release's stored builds list and the installed ones' states,
// settings and game folders with their mini-manifests.
class OperationsBenchWorld {
public:
    OperationsBenchWorld()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-operations-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        m_folder = pattern;
        test_support::MainDatabaseTest::prepareMainDatabase(m_folder.string());
        product_management::InstalledProducts::Instance().resetForTesting();
        product_storage::tolvan_db::TolvanDb db("operations bench");
        for (int index = 0; index < operationsBenchReleases; ++index) {
            const fundamentals::ProductId id(operationsBenchId(index));
            const std::string text = operationsBenchBuildsList(id.str());
            auto object = json::Object::parse(text);
            db.session() << content_system::BuildsList(
                id, std::make_shared<const Poco::JSON::Object>(object->underlying()), text,
                fundamentals::chrono_algorithms::EpochMicroseconds(std::chrono::microseconds(1700000000000000)));
            if (index < operationsBenchInstalled) {
                install(db.session(), id);
            }
        }
        db.release();
    }
    ~OperationsBenchWorld()
    {
        product_management::InstalledProducts::Instance().resetForTesting();
        std::filesystem::remove_all(m_folder);
    }
    OperationsBenchWorld(const OperationsBenchWorld&) = delete;
    OperationsBenchWorld& operator=(const OperationsBenchWorld&) = delete;

    OperationsBenchEnvironment environment;
    // The puller's parsed stored lists.
    user_library::internals::StoredBuildsLists storedLists;

private:
    void install(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& id)
    {
        namespace pm = product_management;
        const std::filesystem::path folder = m_folder / "Games" / id.str();
        std::filesystem::create_directories(folder / "Contents/Resources");
        // The primary play task's file is there, as in a real installation, so that the checks of
        // installed games take their ordinary road rather than the one of a task that cannot start.
        std::ofstream(folder / "Contents/Resources" / ("qovgame-" + id.str() + ".info")) << fmt::format(
            R"({{"gameId": "{0}", "rootGameId": "{0}", "name": "Bench {0}", "playTasks": [{{"type": )"
            R"("FileTask", "path": "game.exe", "isPrimary": true, "name": "Play", "category": "game"}}]}})",
            id.str());
        std::ofstream(folder / "game.exe") << "game";
        session << product_modification::ProductState(id, product_modification::ProductInstallationState::Installed,
                                                      product_modification::ProductOperationState::Nothing);
        const pm::ProductSettings settings{fundamentals::GameReleaseKey(id)};
        session << settings;
        {
            sql_fundamentals::WriteStatement statement(session);
            statement << fmt::format("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT "
                                     "{}, 7, id FROM Languages WHERE code = 'en-US'",
                                     id.str()),
                tolvan::sql_fundamentals::now;
        }
        const pm::InstalledProduct product(
            pm::ProductBuildIdentification(id, 7ULL, {}, fundamentals::language::Language("en-US"),
                                           fundamentals::nullOpt, fundamentals::nullOpt),
            2, folder.string(), settings, pm::ProductConfiguration(id), fundamentals::nullOpt);
        const auto lock = pm::ProductLocker::Instance().lock(id, "bench");
        pm::InstalledProducts::Instance().store(product, lock, session);
        environment.installed.push_back(product);
    }

    std::filesystem::path m_folder;
};

// Checks every release with the source, as the puller does with one collection, on one connection.
void operationsBenchCheckAll(OperationsBenchWorld& world, data_pieces::DataPieceQuerySource source)
{
    product_storage::tolvan_db::TolvanDb db("operations bench checks");
    db.release();
    const fundamentals::AbortSignal abortSignal;
    user_library::internals::AvailableOperationsReadTransaction transaction(db.session());
    for (int index = 0; index < operationsBenchReleases; ++index) {
        const fundamentals::GameReleaseKey key(fundamentals::ProductId(operationsBenchId(index)));
        user_library::internals::AvailableOperationsCheckerQov checker(
            key, abortSignal, scheduling::ProductOperationPhase::None,
            &user_library::internals::isRetryOperationAvailableForGrk, db.session(), world.environment, source,
            &user_library::screenshotLocationExists, &world.storedLists, &transaction);
        benchmark::DoNotOptimize(checker.checkAll());
    }
}

// One prepared SELECT per release of the rows the checks read, on SQLite's own interface.
void operationsBenchRawReads()
{
    sqlite3* handle = nullptr;
    if (sqlite3_open(product_storage::tolvan_db::tolvanDatabasePathFileName().c_str(), &handle) != SQLITE_OK) {
        throw std::runtime_error("cannot open the main database");
    }
    sqlite3_stmt* statement = nullptr;
    const char* sql = "SELECT (SELECT installation || ',' || operation FROM ProductStates WHERE productId = ?1), "
                      "(SELECT branch FROM ProductSettings WHERE gameReleaseKey = ?2), "
                      "(SELECT manifest FROM Builds WHERE productId = ?1)";
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
    for (int index = 0; index < operationsBenchReleases; ++index) {
        const std::string id = operationsBenchId(index);
        const std::string key = "qov_" + id;
        sqlite3_bind_int64(statement, 1, std::stoll(id));
        sqlite3_bind_text(statement, 2, key.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 2));
        }
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
}

void BM_AvailableOperationsOfOwnStoreReleases(benchmark::State& state)
{
    operationsBenchApplication();
    const communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    OperationsBenchWorld world;
    using Clock = std::chrono::steady_clock;
    double checkSeconds = 0;
    double rawSeconds = 0;
    double firstPassRatio = 0;
    double firstCheckSeconds = 0;
    double firstRawSeconds = 0;
    for (auto _ : state) {
        const auto checks = Clock::now();
        operationsBenchCheckAll(world, data_pieces::DataPieceQuerySource::FrontendQuery);
        const double passCheck = std::chrono::duration<double>(Clock::now() - checks).count();
        const auto raw = Clock::now();
        operationsBenchRawReads();
        const double passRaw = std::chrono::duration<double>(Clock::now() - raw).count();
        if (checkSeconds == 0) {
            firstPassRatio = passCheck / passRaw;
            firstCheckSeconds = passCheck;
            firstRawSeconds = passRaw;
        }
        checkSeconds += passCheck;
        rawSeconds += passRaw;
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["check_us"] = checkSeconds / passes / operationsBenchReleases * 1e6;
    state.counters["raw_select_us"] = rawSeconds / passes / operationsBenchReleases * 1e6;
    state.counters["check_ratio"] = checkSeconds / rawSeconds;
    state.counters["first_pass_ratio"] = firstPassRatio;
    if (state.iterations() > 1) {
        state.counters["later_passes_ratio"] = (checkSeconds - firstCheckSeconds) / (rawSeconds - firstRawSeconds);
    }
    state.counters["builds_requests"] = world.environment.requests.requests();

    // A refresh asks the builds service again for every release, never twice for one.
    test_support::LocalCdn cdn;
    std::atomic<int> buildsRequests{0};
    cdn.contentService().onPrefix("/products/", [&buildsRequests](const test_support::RecordedRequest& request) {
        ++buildsRequests;
        const std::string rest = request.path.substr(std::string("/products/").size());
        return test_support::ScriptedResponse::json(200, operationsBenchBuildsList(rest.substr(0, rest.find('/'))));
    });
    content_system::testing_support::SignedInCdnSender sender(cdn);
    world.environment.buildsSender = &sender;
    operationsBenchCheckAll(world, data_pieces::DataPieceQuerySource::FrontendRefresh);
    world.environment.buildsSender = nullptr;
    state.counters["refresh_builds_requests"] = buildsRequests.load();
}

}  // namespace

BENCHMARK(BM_AvailableOperationsOfOwnStoreReleases)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
