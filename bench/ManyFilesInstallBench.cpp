#include "client_base/GameDataChangedEvent.h"
#include "client_core/tasks/InstallProductTask.h"
#include "client_core/tasks/UninstallProductTask.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/tests/CdnTestSupport.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "http/PlatformSetup.h"
#include "preferences/ConfigurationProvider.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "product_management/ProductOperationResults.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/SubSystemController.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/GameLikeBytes.h"
#include "test_support/HeapBytes.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/LocalCdn.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/PeakMemory.h"
#include "test_support/TestBuild.h"
#include "test_support/TestBuildGeneration1.h"

#ifdef TOLVAN_TEST_HEAP_OF_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <Poco/Net/NetSSL.h>
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "IsolatedBenchChild.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A game of 100,000 small files in 20,000 folders (TOLVAN_BENCH_MANY_FILES changes the count; the
// folders stay a fifth of it) installed by the install task from the local CDN into a game folder,
// beside a plain copy of the installed tree on the same disk (`cp -r --sparse=never`), then
// uninstalled by the uninstall task beside `rm -rf` of that copy. The task runs in a child of this
// program whose HOME and XDG folders point into a temporary folder; the CDN's objects are made
// before the measurement starts, so the peak printed is what the install added to the process at
// its most (VmHWM after a reset of the peak, and the heap's own count sampled meanwhile). Goals:
// the peak at most 300 MB ("peak/goal" at most 1) and the install at most three times the copy
// ("install/copy/goal" at most 1). Under the sanitizers (the test build) the resident peak carries
// their allocator's cost; the heap's count does not. Under AddressSanitizer,
// TOLVAN_BENCH_HEAP_PROFILE_MIB=N prints once where the heap is held when the install has added
// N MiB to it.
namespace {

using namespace tolvan;

constexpr const char* manyFilesBenchMarker = "TOLVAN_MANY_FILES_BENCH_ROOT";
constexpr const char* manyFilesBenchName = "BM_ManyFilesInstallBesideCopy";
// The goal is 300 MB of a million bytes; the figures are in MiB.
constexpr double manyFilesPeakGoalMib = 300e6 / (1 << 20);
constexpr double manyFilesCopyFactorGoal = 3;
const fundamentals::ProductId manyFilesProduct("1207");

std::size_t manyFilesBenchCount()
{
    const char* value = std::getenv("TOLVAN_BENCH_MANY_FILES");
    return value != nullptr && std::atoi(value) > 0 ? static_cast<std::size_t>(std::atoi(value)) : 100000;
}

double manyFilesSecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program of the system with its arguments and waits for it; true when it ended with 0.
bool manyFilesRun(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The highest count of heap bytes in use while it lives, sampled every few milliseconds. glibc's
// count walks every free block of every arena under the arena's lock, which on a heap of many
// small blocks takes milliseconds and holds up the install's own allocations meanwhile: the
// sampler waits twenty times as long as its last reading took (at least 5 ms), so that it holds
// the allocator a twentieth of the time at most.
class ManyFilesHeapPeak {
public:
    ManyFilesHeapPeak()
        : m_start(test_support::heapBytesInUse()), m_peak(m_start), m_sampler([this] {
              std::unique_lock lock(m_mutex);
              [[maybe_unused]] const char* profileAt = std::getenv("TOLVAN_BENCH_HEAP_PROFILE_MIB");
              while (!m_done) {
                  const auto readingStart = std::chrono::steady_clock::now();
                  m_peak = std::max(m_peak, test_support::heapBytesInUse());
                  const auto wait = std::max<std::chrono::steady_clock::duration>(
                      std::chrono::milliseconds(5), 20 * (std::chrono::steady_clock::now() - readingStart));
#ifdef TOLVAN_TEST_HEAP_OF_SANITIZER
                  // Where the heap went, once it passed the growth asked for: each place of
                  // allocation that holds much of it, with its bytes and count.
                  if (profileAt != nullptr && m_peak - m_start > std::size_t(std::atoi(profileAt)) << 20) {
                      __sanitizer_print_memory_profile(90, 40);
                      profileAt = nullptr;
                  }
#endif
                  m_wake.wait_for(lock, wait);
              }
          })
    {
    }
    ~ManyFilesHeapPeak()
    {
        stop();
    }
    ManyFilesHeapPeak(const ManyFilesHeapPeak&) = delete;
    ManyFilesHeapPeak& operator=(const ManyFilesHeapPeak&) = delete;

    // The growth over the heap at the start, in MiB.
    double stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_sampler.joinable()) {
            m_sampler.join();
        }
        return static_cast<double>(m_peak - std::min(m_peak, m_start)) / (1 << 20);
    }

private:
    std::size_t m_start;
    std::size_t m_peak;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_sampler;
};

// Waits for the finished event of one pushed task.
class ManyFilesTaskWaiter {
public:
    void onFinished(const void*, Poco::EventArgs&)
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_finished; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
};

bool manyFilesRunTask(scheduling::SubSystemController& controller, Poco::AutoPtr<scheduling::ClientTask> task)
{
    ManyFilesTaskWaiter waiter;
    task->taskFinished += Poco::delegate(&waiter, &ManyFilesTaskWaiter::onFinished);
    if (controller.pushUniqueTask(task) != scheduling::ETaskSchedulingResult::ScheduledOK) {
        return false;
    }
    waiter.wait();
    task->taskFinished -= Poco::delegate(&waiter, &ManyFilesTaskWaiter::onFinished);
    return true;
}

// The game: files of 1 to 8 KiB of game-like bytes, five to a folder, and the mini-manifest.
test_support::TestRepository manyFilesRepository(std::size_t count)
{
    test_support::TestRepository repository;
    repository.baseProductId = manyFilesProduct.str();
    repository.installDirectory = "Many Files Game";
    repository.products = {{manyFilesProduct.str(), "Many Files Game", "", ""}};
    test_support::TestDepot depot{manyFilesProduct.str(), {"*"}, {}, {}};
    depot.files.reserve(count + 1);
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t size = 1024 + (index * 2654435761U) % (7 * 1024);
        depot.files.push_back({fmt::format("data/{}/{}/file-{}.bin", index / 5 / 200, index / 5, index),
                               test_support::gameLikeBytes(size, static_cast<std::uint32_t>(index))});
    }
    depot.files.push_back(
        {"Contents/Resources/qovgame-1207.info",
         R"({"gameId": 1207, "rootGameId": 1207, "name": "Many Files Game", "language": "English", "playTasks": )"
         R"([{"type": "FileTask", "category": "game", "isPrimary": true, "name": "Play", "path": "data/0/0/file-0.bin"}]})"});
    repository.depots = {std::move(depot)};
    return repository;
}

struct ManyFilesFigures {
    double installSeconds = 0;
    double copySeconds = 0;
    double uninstallSeconds = 0;
    double removeSeconds = 0;
    double peakGrowthMib = 0;
    double heapGrowthMib = 0;
    double residentBeforeMib = 0;
    bool installed = false;
    bool uninstalled = false;
};

// In the child: the whole measurement, written to the figures file.
void manyFilesMeasure(const std::filesystem::path& root)
{
    static int argc = 1;
    static char name[] = "tolvan_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    http::registerQtMetaTypes();
    http::loadSslCertificates(file_system::Path(test_support::HttpsStandIn::caCertificateFile()));
    Poco::Net::initializeSSL();

    const std::size_t count = manyFilesBenchCount();
    const std::filesystem::path storage = root / "storage";
    std::filesystem::create_directories(storage);
    test_support::MainDatabaseTest::prepareMainDatabase(storage.string());
    product_management::InstalledProducts::Instance().resetForTesting();
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};
    communication::MessageQueueRegisteringGuard<Poco::JSON::Object> metricsQueue{
        communication::MessageQueueId::Metrics};

    // The endpoints keep no log of the 100,000 requests: it would count as the install's heap.
    // The install fetches over as many connections as the client opens for game downloads, and
    // each endpoint serves them all at once, as a CDN does: an endpoint with fewer threads leaves
    // the connections beyond them waiting, and the figure would be the stand-in's. Twice as many,
    // so that a connection the client opens anew never waits for the thread of the one it replaced.
    const unsigned long connections = preferences::ConfigurationProvider::instance().downloadParallelization();
    test_support::LocalCdn::Options cdnOptions;
    cdnOptions.endpointsRecordRequests = false;
    cdnOptions.endpointMaxThreads = static_cast<int>(2 * connections);
    test_support::LocalCdn cdn(cdnOptions);
    const test_support::TestBuild build(cdn, manyFilesRepository(count));
    const std::string item = fmt::format(R"({{"product_id": "1207", "build_id": 5117, "generation": 2, )"
                                         R"("version_name": "v2", "public": true, "tags": [], "urls": [{}]}})",
                                         cdn.cdnEntryJson(0, build.path(), 1, 3));
    const std::string buildsList = test_support::TestBuildGeneration1::buildsListJson({item});
    cdn.contentService().on("/products/1207/os/osx/builds", [buildsList](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(200, buildsList);
    });
    const std::string urls = cdn.cdnEntryJson(0, test_support::testStoreRoot("1207"), 1, 50);
    cdn.contentService().on("/products/1207/secure_link", [urls](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(200, "{\"urls\": [" + urls + "]}");
    });

    const std::string game = (root / "Games" / "Many Files Game").string();
    const fundamentals::language::Language english("en-US");
    {
        namespace pm = product_management;
        product_storage::tolvan_db::TolvanDb db("many files bench");
        db.session() << pm::ProductSettings(fundamentals::GameReleaseKey(manyFilesProduct));
        db.session() << product_modification::ProductState(manyFilesProduct,
                                                           product_modification::ProductInstallationState::None,
                                                           product_modification::ProductOperationState::InstallPending);
        {
            sql_fundamentals::WriteStatement statement(db.session());
            statement << "INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT 1207, "
                         "5117, id FROM Languages WHERE code = 'en-US'",
                tolvan::sql_fundamentals::now;
        }
        db.session() << pm::ProductModificationTarget(pm::ProductBuildIdentification(manyFilesProduct, 5117ULL, {},
                                                                                     english, fundamentals::nullOpt,
                                                                                     fundamentals::nullOpt),
                                                      game);
        db.release();
    }

    content_system::testing_support::SignedInCdnSender sender{cdn, connections};
    fundamentals::PauseSignal pause;
    scheduling::SubSystemController controller{pause};
    cloud_storage::CloudSavesSynchronizer synchronizer;
    ManyFilesFigures figures;

    // Just after the reset the peak is what the process holds now.
    test_support::resetPeakResidentBytes();
    figures.residentBeforeMib = static_cast<double>(test_support::peakResidentBytes()) / (1 << 20);
    {
        Poco::AutoPtr<task::InstallProductTask> install(
            new task::InstallProductTask(manyFilesProduct, false, sender, controller.paused(), synchronizer, 7, 250));
        QObject::connect(
            install.get(), &task::InstallProductTask::installFinishedEvent, install.get(),
            [&figures](const product_management::ProductOperationResultWithParam& result) {
                figures.installed = result.result == product_management::ProductOperationResult::Success;
            },
            Qt::DirectConnection);
        ManyFilesHeapPeak heap;
        const auto start = std::chrono::steady_clock::now();
        manyFilesRunTask(controller, Poco::AutoPtr<scheduling::ClientTask>(install));
        figures.installSeconds = manyFilesSecondsSince(start);
        figures.heapGrowthMib = heap.stop();
        figures.peakGrowthMib =
            static_cast<double>(test_support::peakResidentBytes()) / (1 << 20) - figures.residentBeforeMib;
    }

    const std::string copy = (root / "Copy").string();
    auto start = std::chrono::steady_clock::now();
    manyFilesRun({"cp", "-r", "--sparse=never", game, copy});
    figures.copySeconds = manyFilesSecondsSince(start);

    {
        Poco::AutoPtr<TolvanClient::UninstallProductTask> uninstall(new TolvanClient::UninstallProductTask(
            manyFilesProduct, synchronizer, false, sender,
            std::make_unique<service_message_interchange::ClientServiceInterface>()));
        QObject::connect(
            uninstall.get(), &TolvanClient::UninstallProductTask::gameUninstallSuccess, uninstall.get(),
            [&figures](const fundamentals::ProductId&) { figures.uninstalled = true; }, Qt::DirectConnection);
        start = std::chrono::steady_clock::now();
        manyFilesRunTask(controller, Poco::AutoPtr<scheduling::ClientTask>(uninstall));
        figures.uninstallSeconds = manyFilesSecondsSince(start);
    }
    start = std::chrono::steady_clock::now();
    manyFilesRun({"rm", "-rf", copy});
    figures.removeSeconds = manyFilesSecondsSince(start);
    figures.uninstalled = figures.uninstalled && !std::filesystem::exists(game);
    controller.requestShutdown();

    std::ofstream(root / "figures") << figures.installSeconds << ' ' << figures.copySeconds << ' '
                                    << figures.uninstallSeconds << ' ' << figures.removeSeconds << ' '
                                    << figures.peakGrowthMib << ' ' << figures.heapGrowthMib << ' '
                                    << figures.residentBeforeMib << ' ' << figures.installed << ' '
                                    << figures.uninstalled << '\n';
    product_management::InstalledProducts::Instance().resetForTesting();
}

void BM_ManyFilesInstallBesideCopy(benchmark::State& state)
{
    if (const char* root = std::getenv(manyFilesBenchMarker)) {
        for (auto _ : state) {
            manyFilesMeasure(root);
        }
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-many-files-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root(pattern);
    ManyFilesFigures figures;
    bool measured = false;
    for (auto _ : state) {
        measured = runBenchInIsolatedChild(manyFilesBenchMarker, manyFilesBenchName, root);
        std::ifstream file(root / "figures");
        measured = measured && static_cast<bool>(file >> figures.installSeconds >> figures.copySeconds >>
                                                 figures.uninstallSeconds >> figures.removeSeconds >>
                                                 figures.peakGrowthMib >> figures.heapGrowthMib >>
                                                 figures.residentBeforeMib >> figures.installed >> figures.uninstalled);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (!measured || !figures.installed || !figures.uninstalled) {
        state.SkipWithError("the measuring child failed, or its install or uninstall did");
        return;
    }
    const double files = static_cast<double>(manyFilesBenchCount());
    state.counters["files"] = files;
    state.counters["install_s"] = figures.installSeconds;
    state.counters["copy_s"] = figures.copySeconds;
    state.counters["install/copy"] = figures.installSeconds / figures.copySeconds;
    state.counters["install/copy/goal"] = figures.installSeconds / figures.copySeconds / manyFilesCopyFactorGoal;
    state.counters["install_ms_per_file"] = figures.installSeconds * 1000 / files;
    state.counters["peak_growth_MiB"] = figures.peakGrowthMib;
    state.counters["peak/goal"] = figures.peakGrowthMib / manyFilesPeakGoalMib;
    state.counters["peak_KiB_per_file"] = figures.peakGrowthMib * 1024 / files;
    state.counters["heap_peak_growth_MiB"] = figures.heapGrowthMib;
    state.counters["heap_peak/goal"] = figures.heapGrowthMib / manyFilesPeakGoalMib;
    state.counters["resident_before_MiB"] = figures.residentBeforeMib;
    state.counters["uninstall_s"] = figures.uninstallSeconds;
    state.counters["rm_s"] = figures.removeSeconds;
    state.counters["uninstall/rm"] = figures.uninstallSeconds / figures.removeSeconds;
}
BENCHMARK(BM_ManyFilesInstallBesideCopy)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
