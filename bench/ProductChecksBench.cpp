/*
 * Sets up a database of installed products and a local content service that lists one build for
 * each, then times the periodic check against bare SQLite connections to the same file. The
 * message queues and the application object must exist before ProductChecksBenchWorld is built,
 * since its constructor stores products and creates the network sender. Each iteration clears old
 * product events, runs a new task through doWork and counts its finished signals. It then runs
 * sessionsThroughSqlite for comparison and empties the queues. Setting up, clearing and draining
 * stay outside both timed parts.
 */
#include "client_application/ProductEventProvider.h"
#include "client_base/GameDataChangedEvent.h"
#include "client_core/ProductCheckTasks.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/tests/CdnTestSupport.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/SingleGameMode.h"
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

#include "http/PlatformSetup.h"

#include <Poco/AutoPtr.h>
#include <Poco/Net/NetSSL.h>
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The periodic check of 200 installed, up-to-date products, the content-service stand-in answering
// at once: per product one session for the update check and one for the DLC check (each with a
// latest-build look-up), after one for the states. Against the same number of connections opened
// on the same database by SQLite's own interface, each with one transaction and one read.
namespace {

using namespace tolvan;

// With 200 products the session count below comes to 1 + 2 * 200 = 401, which is how many
// connections the SQLite side opens.
constexpr int productChecksBenchProducts = 200;
// The sessions of one periodic check: the states, then two per product.
constexpr int productChecksBenchSessions = 1 + 2 * productChecksBenchProducts;

// Index 0 gives 3000001 and index 199 gives 3000200. The installed products and the raw SELECT
// both take their ids from here, so the raw reads ask for products that were stored.
std::string productChecksBenchId(int index)
{
    return std::to_string(3000001 + index);
}

// Without a callback SQLite still steps through the rows of a SELECT and drops them, so the read
// is done in full.
void productChecksExec(sqlite3* handle, const std::string& sql)
{
    if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
}

// The client's network stack needs an application object.
void productChecksBenchApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        // Qt allows one application object per process, hence the check above. QCoreApplication
        // keeps referring to argc and argv, so they are static like the object itself.
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    http::registerQtMetaTypes();
    Poco::Net::initializeSSL();
}

// A main database with the installed products and the stand-in with a build of each.
class ProductChecksBenchWorld {
public:
    ProductChecksBenchWorld()
    {
        // mkdtemp needs the six trailing X characters and overwrites them in place with the name
        // it chose, so the string must be writable and is read again afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-checks-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        m_folder = pattern;
        test_support::MainDatabaseTest::prepareMainDatabase(m_folder.string());
        // InstalledProducts is one object for the whole process. It is reset before this
        // database's products are stored and again in the destructor, so that one world's products
        // are not carried into another.
        product_management::InstalledProducts::Instance().resetForTesting();
        const fundamentals::language::Language english("en-US");
        for (int index = 0; index < productChecksBenchProducts; ++index) {
            const std::string id = productChecksBenchId(index);
            test_support::TestRepository repository;
            repository.baseProductId = id;
            repository.installDirectory = "Bench " + id;
            repository.products = {{id, "Bench " + id, "", ""}};
            repository.depots = {test_support::TestDepot{id, {"*"}, {{"game.dat", "game " + id}}, {}}};
            // The builds are kept in m_builds for the life of the world, and the entry just added
            // is the one whose path goes into the listing below.
            m_builds.push_back(std::make_unique<test_support::TestBuild>(m_cdn, repository));
            // Doubled braces come out of fmt as single ones. Build 5117 and generation 2 repeat
            // what install() records: a listing with another build would no longer describe an
            // up-to-date product.
            const std::string item =
                fmt::format(R"({{"product_id": "{}", "build_id": 5117, "generation": 2, "version_name": "v1", )"
                            R"("public": true, "tags": [], "urls": [{}]}})",
                            id, m_cdn.cdnEntryJson(0, m_builds.back()->path(), 1, 3));
            const std::string answer = test_support::TestBuildGeneration1::buildsListJson({item});
            // The handler runs long after this pass of the loop has ended, so it holds its own
            // copy of the answer.
            m_cdn.contentService().on("/products/" + id + "/os/osx/builds",
                                      [answer](const test_support::RecordedRequest&) {
                                          return test_support::ScriptedResponse::json(200, answer);
                                      });
            install(fundamentals::ProductId(id), english);
        }
    }
    ~ProductChecksBenchWorld()
    {
        product_management::InstalledProducts::Instance().resetForTesting();
        std::filesystem::remove_all(m_folder);
    }
    // A copy would name the same folder, and whichever object was destroyed first would delete it
    // under the other.
    ProductChecksBenchWorld(const ProductChecksBenchWorld&) = delete;
    ProductChecksBenchWorld& operator=(const ProductChecksBenchWorld&) = delete;

    // The reference is good for as long as the world lives.
    http::AuthenticatedRequestSender& sender() { return m_sender; }

private:
    // Opens a database session for this one product and writes its state, settings, language and
    // product record through it. The release comes last, after the store has used the session.
    void install(const fundamentals::ProductId& id, const fundamentals::language::Language& language)
    {
        namespace pm = product_management;
        product_storage::tolvan_db::TolvanDb db("bench install");
        db.session() << product_modification::ProductState(id,
                                                           product_modification::ProductInstallationState::Installed,
                                                           product_modification::ProductOperationState::Nothing);
        const pm::ProductSettings settings{fundamentals::GameReleaseKey(id)};
        db.session() << settings;
        {
            // The inner block ends the statement before the same session goes on to store the
            // product.
            sql_fundamentals::WriteStatement statement(db.session());
            statement << fmt::format("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT "
                                     "{}, 5117, id FROM Languages WHERE code = 'en-US'",
                                     id.str()),
                tolvan::sql_fundamentals::now;
        }
        const pm::InstalledProduct product(
            pm::ProductBuildIdentification(id, 5117ULL, {}, language, fundamentals::nullOpt, fundamentals::nullOpt), 2,
            (m_folder / "Games" / id.str()).string(), settings, pm::ProductConfiguration(id), fundamentals::nullOpt);
        // store takes the product's lock as proof that it is held, and the lock stays in scope
        // until the function returns.
        const auto lock = pm::ProductLocker::Instance().lock(id, "bench");
        pm::InstalledProducts::Instance().store(product, lock, db.session());
        db.release();
    }

    std::filesystem::path m_folder;
    test_support::LocalCdn m_cdn;
    // Members are built in the order they are declared, so m_cdn has to stand before m_sender,
    // which is made from it. On destruction the builds and the sender go before the service they
    // were given.
    content_system::testing_support::SignedInCdnSender m_sender{m_cdn};
    std::vector<std::unique_ptr<test_support::TestBuild>> m_builds;
};

double productChecksSeconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opening and closing the connections is part of the measured time, as it stands for the cost of a
// session. Just the path look-up is left out.
double sessionsThroughSqlite()
{
    const std::string path = product_storage::tolvan_db::tolvanDatabasePathFileName();
    const auto start = std::chrono::steady_clock::now();
    for (int session = 0; session < productChecksBenchSessions; ++session) {
        sqlite3* handle = nullptr;
        if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) {
            throw std::runtime_error("cannot open the benchmark database");
        }
        productChecksExec(handle, "PRAGMA foreign_keys = ON");
        productChecksExec(handle, "BEGIN");
        // The remainder wraps the 401 sessions round the 200 products: sessions 0, 200 and 400 all
        // read product 3000001.
        productChecksExec(handle, fmt::format("SELECT installation, operation FROM ProductStates WHERE productId = {}",
                                              productChecksBenchId(session % productChecksBenchProducts)));
        productChecksExec(handle, "COMMIT");
        sqlite3_close(handle);
    }
    return productChecksSeconds(start);
}

void periodicCheckOf200Products(benchmark::State& state)
{
    // The two guards are declared before the world, so the queues are there while it stores
    // products and are given up after it is destroyed.
    const communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    const communication::MessageQueueRegisteringGuard<Poco::JSON::Object> metrics{
        communication::MessageQueueId::Metrics};
    productChecksBenchApplication();
    ProductChecksBenchWorld world;
    const fundamentals::SingleGameMode singleGameMode;
    double ours = 0;
    double raw = 0;
    for (auto _ : state) {
        client_application::ProductEventProvider::clearEventsForAllProducts();
        // Poco's AutoPtr takes over the new object's first reference, so the task is released at
        // the end of the iteration.
        Poco::AutoPtr<TolvanClient::PeriodicProductCheckTask> task(
            new TolvanClient::PeriodicProductCheckTask(world.sender(), singleGameMode));
        int finished = 0;
        // With a direct connection the counter goes up at the moment of the signal and no event
        // loop has to turn, so the count can be read once doWork returns.
        QObject::connect(
            task.get(), &TolvanClient::ProductCheckTaskBase::productCheckFinished, task.get(),
            [&finished](const fundamentals::ProductId&, bool) { ++finished; }, Qt::DirectConnection);
        const auto start = std::chrono::steady_clock::now();
        task->doWork();
        ours += productChecksSeconds(start);
        if (finished != productChecksBenchProducts) {
            state.SkipWithError("not every product was checked");
        }
        raw += sessionsThroughSqlite();
        // A timeout of zero ends the loop as soon as the queue is empty. Without draining,
        // messages would pile up from one iteration to the next.
        while (gameData.queue()->tryPop(std::chrono::milliseconds(0))) {
        }
        while (metrics.queue()->tryPop(std::chrono::milliseconds(0))) {
        }
    }
    state.counters["check_s"] = ours / static_cast<double>(state.iterations());
    state.counters["sqlite_s"] = raw / static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so their ratio needs no division by the count.
    state.counters["check/sqlite"] = ours / raw;
}
// Real time is used because the check waits for answers from the service, and waiting costs no
// processor time.
BENCHMARK(periodicCheckOf200Products)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
