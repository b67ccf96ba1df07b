#include "authentication/UserOnlineState.h"
#include "backend_apis/RemoteConfigApi.h"
#include "client_base/GameDataChangedEvent.h"
#include "client_core/ClientCoreGames.h"
#include "client_core/ClientCoreProviders.h"
#include "client_core/CoreNotificationQueue.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "communication/MessageQueuesRegistry.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/PlatformSetup.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SubSystemController.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/BackendStandIn.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/RemoteConfigRoutes.h"
#include "test_support/TemporaryDirectory.h"
#include "website_data/ProductAuthorization.h"
#include "json/Object.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// The periodic cloud-save synchronisation of 100 installed products, each fetching its changed
// configuration from the backend stand-in on loopback, against one HTTPS round trip of the same
// request per product in the same run (goal: at most twice the round trips). Meanwhile another
// connection writes the main database; its longest wait is printed. Then one per-product switch
// with a backend answering after 200 ms, which holds the caller (the main thread) at most 300 ms.
namespace {

using namespace tolvan;

constexpr int periodicProductCount = 100;

// Fixed answers of signed in and online, so the measurement does not depend on a real session.
class PeriodicBenchOnline final : public authentication::UserOnlineState {
public:
    bool isUserLoggedIn() override { return true; }
    bool isUserLoggedInAndOnline() override { return true; }
    bool isOffline() override { return false; }
};

double periodicSecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Stores consecutive ids starting at firstId: a count of 100 from 1 gives products 1 to 100, a
// count of 1 from 500 gives only product 500. Each product gets its state, an available language,
// its authorization and its installed record, all through one database session.
void storePeriodicProducts(int count, int firstId)
{
    namespace pm = product_management;
    product_storage::tolvan_db::TolvanDb database("bench installed products");
    const fundamentals::language::Language english("en-US");
    for (int index = 0; index < count; ++index) {
        const fundamentals::ProductId productId(std::to_string(firstId + index));
        database.session() << product_modification::ProductState(
            productId, product_modification::ProductInstallationState::Installed,
            product_modification::ProductOperationState::Nothing);
        {
            // The inner scope ends the statement before the session is used for the next write.
            // The language id is looked up by its code, so without an en-US row nothing is
            // inserted, and a row that already exists is left as it is. The build number matches
            // the one in the installed record below.
            sql_fundamentals::WriteStatement statement(database.session());
            statement << "INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT " +
                             productId.str() + ", 5117, id FROM Languages WHERE code = 'en-US'",
                tolvan::sql_fundamentals::now;
        }
        // The client id is built from the product id, as in client-7 for product 7. The baseline
        // requests and the delayed route further down build the same text, so all three must
        // change together.
        database.session() << website_data::ProductAuthorization(productId, "client-" + productId.str(), "secret",
                                                                 std::chrono::system_clock::now());
        const pm::InstalledProduct product(pm::ProductBuildIdentification(productId, 5117ULL, {}, english,
                                                                          fundamentals::nullOpt, fundamentals::nullOpt),
                                           pm::InstalledProduct::latestGeneration, "/games/" + productId.str(),
                                           pm::ProductSettings{fundamentals::GameReleaseKey(productId)},
                                           pm::ProductConfiguration(productId), fundamentals::nullOpt);
        // The lock on this product is taken before its record is stored and handed to the store
        // call; it is released at the end of each pass, before the next product is locked.
        const auto lock = pm::ProductLocker::Instance().lock(productId, "bench");
        pm::InstalledProducts::Instance().store(product, lock, database.session());
    }
    database.release();
}

void periodicCloudSyncAgainstRoundTrips(benchmark::State& state)
{
    // The HTTP client's sockets need an application object.
    if (QCoreApplication::instance() == nullptr) {
        // Qt allows one application object per process and keeps references to argc and argv, so
        // all of them are static and outlive this function. An application created elsewhere is
        // reused.
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    http::registerQtMetaTypes();
    http::loadSslCertificates(file_system::Path(test_support::HttpsStandIn::caCertificateFile()));
    preferences::ConfigurationProvider::initialize(
        json::Object::parse(R"({"end_points": {"remote-config": ")" + test_support::backendStandIn().host() + R"("}})"),
        preferences::EndpointOverrides::Disabled);
    for (auto _ : state) {
        test_support::TemporaryDirectory folder;
        test_support::MainDatabaseTest::prepareMainDatabase(folder.string());
        // The installed products live in a process-wide instance that outlasts the temporary
        // database. It is reset after the new database is ready and before products are stored, so
        // nothing from an earlier run is counted.
        product_management::InstalledProducts::Instance().resetForTesting();
        communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
            communication::MessageQueueId::GameDataChanged};
        test_support::RemoteConfigRoutes routes(test_support::backendStandIn());
        test_support::SignedInStandInClient client(7);
        storePeriodicProducts(periodicProductCount, 1);
        storePeriodicProducts(1, 500);
        preferences::Preferences::Instance().setFeatureCloudSaves(true);

        // The baseline: the same configuration request per product, nothing else.
        const auto roundTripsStart = std::chrono::steady_clock::now();
        // Requests go out one at a time from this thread, with ids 1 to 100 and the credentials
        // stored above, so the total is the sum of 100 sequential round trips.
        for (int index = 0; index < periodicProductCount; ++index) {
            backend_apis::RemoteConfigApi api(fundamentals::AbortSignal::nonAbortable_, client.sender());
            benchmark::DoNotOptimize(api.fetchConfiguration(fundamentals::ProductId(std::to_string(index + 1)),
                                                            "client-" + std::to_string(index + 1), "secret"));
        }
        const double roundTrips = periodicSecondsSince(roundTripsStart);

        TolvanClient::CoreNotificationQueue notifications;
        scheduling::OperationExecutor genericRunner("Generic runner", 10);
        scheduling::OperationExecutor cloudRunner("Cloud sync runner", 1);
        fundamentals::PauseSignal pause;
        scheduling::SubSystemController controller(pause);
        cloud_storage::CloudSavesSynchronizerFacade facade(std::make_unique<cloud_storage::CloudSavesSynchronizer>(),
                                                           cloudRunner,
                                                           TolvanClient::core_providers::cloudSavesProviders());
        PeriodicBenchOnline online;
        const fundamentals::StdChronoClock<std::chrono::steady_clock> clock;
        // The services are handed over from locals declared earlier, which are therefore destroyed
        // after this object.
        TolvanClient::ClientCoreGames games(TolvanClient::ClientCoreGames::Services{
            notifications, genericRunner, cloudRunner, client.sender(), controller, facade, online,
            fundamentals::SingleGameMode{false}, clock,
            [](const fundamentals::ProductId&, const std::string&,
               const std::function<void(TolvanClient::ClientCoreGames::OptionalDetails)>&) {}});

        auto products = product_management::InstalledProducts::Instance().products();
        // Takes product 500 out of the local list only. It stays installed for the writer's update
        // and the later setting change, and the synchronisation covers the same 100 products as
        // the baseline.
        products.erase(std::remove_if(products.begin(), products.end(),
                                      [](const auto& product) { return product.productId().str() == "500"; }),
                       products.end());
        std::atomic<bool> syncing{true};
        std::atomic<long long> longestWriteMicroseconds{0};
        std::thread writer([&] {
            while (syncing.load()) {
                // The clock starts before the connection is opened, so the measured wait covers
                // opening, writing and releasing, not the statement alone.
                const auto start = std::chrono::steady_clock::now();
                product_storage::tolvan_db::TolvanDb database("bench other writer");
                sql_fundamentals::WriteStatement statement(database.session());
                // Assigning the column to itself leaves the row's content unchanged, yet it is
                // still a write and has to compete with the synchronisation for the database.
                statement << "UPDATE ProductStates SET operation = operation WHERE productId = 500",
                    tolvan::sql_fundamentals::now;
                database.release();
                const auto waited =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                        .count();
                // Loading and then storing is enough here because this thread is the only one that
                // updates the maximum.
                longestWriteMicroseconds = std::max(longestWriteMicroseconds.load(), static_cast<long long>(waited));
                std::this_thread::yield();
            }
        });
        const auto syncStart = std::chrono::steady_clock::now();
        games.synchronizeSavesAsync(products);
        // The call above hands its work to the cloud runner, so the clock may stop only once that
        // runner is empty. The consumers run on this thread, and the 1 ms wait keeps the loop from
        // spinning at full speed.
        while (!cloudRunner.empty()) {
            cloudRunner.runConsumers(std::chrono::milliseconds(1));
        }
        const double sync = periodicSecondsSince(syncStart);
        syncing = false;
        // Joining comes before the maximum is read, so the last write is included, and before the
        // locals captured by reference go out of scope.
        writer.join();

        // One switch with a slow backend; the first fetch of product 500 waits for the answer.
        test_support::backendStandIn().onPrefix(
            std::string(test_support::RemoteConfigRoutes::productPathPrefix) + "client-500",
            [](const test_support::RecordedRequest&) {
                auto response =
                    test_support::ScriptedResponse::json(200, test_support::RemoteConfigRoutes::productDocumentText());
                response.delay = std::chrono::milliseconds(200);
                return response;
            });
        const auto switchStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(games.cloudStorageSettingChange(fundamentals::ProductId("500"), true));
        const double stall = periodicSecondsSince(switchStart);
        test_support::backendStandIn().offPrefix(std::string(test_support::RemoteConfigRoutes::productPathPrefix) +
                                                 "client-500");
        // Both runners are shut down while the games object, the facade and the other services
        // still exist, since remaining work could refer to them.
        cloudRunner.shutdown();
        genericRunner.shutdown();
        controller.requestShutdown();

        // A synchronisation of 300 ms against round trips of 200 ms gives 1.5, within the goal;
        // 500 ms would give 2.5 and miss it.
        const double ratio = sync / roundTrips;
        state.counters["sync/roundTrips"] = ratio;
        std::printf("periodic sync of %d products: %.1f ms (%.2f ms each), %d HTTPS round trips: %.1f ms, ratio %.2f "
                    "(goal <= 2)\n",
                    periodicProductCount, sync * 1000, sync * 1000 / periodicProductCount, periodicProductCount,
                    roundTrips * 1000, ratio);
        std::printf("longest wait of another writer during the sync: %.1f ms\n",
                    static_cast<double>(longestWriteMicroseconds.load()) / 1000);
        std::printf("cloudStorageSettingChange with a 200 ms backend: %.1f ms on the caller's thread (goal <= 300)\n",
                    stall * 1000);
    }
}

}  // namespace

// One iteration already covers 100 products. The time the framework reports also includes the
// setup inside the loop, so the printed lines and the counter carry the results.
BENCHMARK(periodicCloudSyncAgainstRoundTrips)->Unit(benchmark::kMillisecond)->Iterations(1);
