#include "backend_apis/CachedItemsProviders.h"
#include "communication/ActionPublisherInterface.h"
#include "file_system/Path.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/PlatformSetup.h"
#include "http/internals/ThreadedHttpClient.h"
#include "preferences/ConfigurationProvider.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/ValueBinding.h"
#include "sql_fundamentals/WriteStatement.h"
#include "statistics/StatisticsActions.h"
#include "statistics/StatisticsSampleProvider.h"
#include "test_support/BackendRoutes.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "user_library/AllCachedItemsProviders.h"
#include "json/Object.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

// The statistics page's game times while the gameplay service takes 500 ms to answer: a writer of
// the main database writes one row after another beside the producer, and its longest wait for a
// write (lock, statement and commit) is measured, against the same writer's longest wait with no
// request running, in the same run. The producer asks the backend before it opens the database, so
// the writer never waits for the answer. Goal: the longest wait below 50 ms.
namespace {

using namespace tolvan;
using namespace std::chrono_literals;
using WriterBenchClock = std::chrono::steady_clock;

constexpr auto writerBenchAnswerDelay = 500ms;
constexpr double writerBenchGoalMs = 50;

void writerBenchApplication()
{
    // Qt allows one application object in a process, so an existing one is kept. The object and
    // its arguments are static because QCoreApplication keeps references to argc and argv for as
    // long as it lives.
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

// Reduces the published action to a number that the waiting loop can poll: 1 for the fetched
// histogram, 2 for anything else, with 0 set by the benchmark to mean nothing yet. It holds only a
// reference, so the atomic must outlive the provider that owns the publisher.
class WriterBenchPublisher : public communication::ActionPublisherInterface {
public:
    explicit WriterBenchPublisher(std::atomic<int>& published) : m_published(published) {}
    void publishAction(std::unique_ptr<communication::Action> action) override
    {
        m_published =
            dynamic_cast<const statistics::HistogramStatisticsFetchedAction*>(action.get()) != nullptr ? 1 : 2;
    }

private:
    std::atomic<int>& m_published;
};

// Writes rows one after another until told to stop; the longest single write in milliseconds.
double writerBenchLongestWrite(const std::atomic<bool>& stop, long long firstId)
{
    // Opened before the first clock reading, so the cost of opening is not counted as a wait.
    product_storage::tolvan_db::TolvanDb database("Statistics writer bench");
    double longest = 0;
    // The flag is looked at between writes only: a write under way when it is set still finishes
    // and counts.
    for (long long id = firstId; !stop; ++id) {
        const auto start = WriterBenchClock::now();
        {
            // The guard's scope closes before the second clock reading, so giving the lock back is
            // timed together with getting it.
            sql_fundamentals::DatabaseSessionLockGuard guard("statistics writer bench", database.session());
            using namespace Poco::Data::Keywords;
            sql_fundamentals::WriteStatement(database.session()) << "INSERT OR IGNORE INTO Users (id) VALUES (?);",
                bind(static_cast<Poco::Int64>(id)), tolvan::sql_fundamentals::now;
        }
        longest = std::max(longest, std::chrono::duration<double, std::milli>(WriterBenchClock::now() - start).count());
    }
    return longest;
}

void BM_StatisticsMainDatabaseWriterWaitDuringGameTimes(benchmark::State& state)
{
    writerBenchApplication();
    http::registerQtMetaTypes();
    http::loadSslCertificates(file_system::Path(test_support::HttpsStandIn::caCertificateFile()));
    // The process id keeps two runs of the benchmark at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("tolvan-writer-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    test_support::MainDatabaseTest::prepareMainDatabase(folder.string());

    test_support::HttpsStandIn standIn;
    test_support::BackendRoutes routes(standIn);
    routes.onArrival("gameTimeSumsPerPlatform",
                     [](const test_support::RecordedRequest&) { std::this_thread::sleep_for(writerBenchAnswerDelay); });
    preferences::ConfigurationProvider::initialize(
        json::Object::parse(R"({"end_points": {"gameplay": ")" + standIn.host() + R"("}})"),
        preferences::EndpointOverrides::Disabled);
    fundamentals::PauseSignal pause;
    http::internals::ThreadedHttpClient client(fundamentals::stdChronoClock, std::string("TolvanBench/1.0"), 1,
                                               fundamentals::nullOpt, pause, fundamentals::nullOpt, 2);
    test_support::PlainAuthenticatedSender sender(client.selectSender(http::HttpRequest::Type::Normal),
                                                  test_support::BackendRoutes::userId);
    backend_apis::CachedItemsProviders::Instance().removeAll();
    user_library::initializeAllCachedItemsProviders(
        sender, [] { return static_cast<std::uint64_t>(test_support::BackendRoutes::userId); }, fundamentals::nullOpt);

    scheduling::OperationExecutor executor("statistics writer bench", 1);
    std::atomic<int> published{0};
    statistics::StatisticsSampleProvider provider(
        sender, executor, std::make_unique<WriterBenchPublisher>(published),
        [](const fundamentals::AbortSignal&) { return std::vector<fundamentals::SupportedPlatform>(); },
        [] { return fundamentals::language::Language("en-US"); });

    double longestMs = 0;
    double idleMs = 0;
    long long firstId = 1000;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        double longest = 0;
        // The thread reads firstId through a reference, so the number may be changed only after
        // the join.
        std::thread writer([&] { longest = writerBenchLongestWrite(stop, firstId); });
        // Without this reset the 1 left by the previous iteration would end the waiting loop at
        // once.
        published = 0;
        const auto start = WriterBenchClock::now();
        provider.provideGameTimes(statistics::UnitType::GameTimes, statistics::SampleTime(std::chrono::seconds(0)));
        while (published == 0) {
            executor.runConsumers(std::chrono::milliseconds(1));
        }
        const auto requestTime = WriterBenchClock::now() - start;
        stop = true;
        writer.join();
        longestMs = longest;
        // Gives the next writer its own range of ids: 1,000, then 1,001,000, then 2,001,000. A
        // repeated id would be ignored by the INSERT and would measure a write that stores
        // nothing.
        firstId += 1000000;
        // A 2 means that some other action came, and a time under 500 ms means that the delayed
        // route was not waited for. Either way the figure would say nothing about a slow answer.
        // The writer is already joined, so leaving the loop here is possible.
        if (published != 1 || requestTime < writerBenchAnswerDelay) {
            state.SkipWithError("the game times were not fetched through the slow answer");
            break;
        }

        // The same writer for as long, with nothing else running.
        stop = false;
        std::thread idleWriter([&] { longest = writerBenchLongestWrite(stop, firstId); });
        std::this_thread::sleep_for(requestTime);
        stop = true;
        idleWriter.join();
        idleMs = longest;
        firstId += 1000000;
    }
    executor.shutdown();
    backend_apis::CachedItemsProviders::Instance().removeAll();
    std::filesystem::remove_all(folder);
    state.counters["longest_write_ms"] = longestMs;
    state.counters["idle_longest_write_ms"] = idleMs;
    // Zero stands for no idle figure and avoids a division by zero. With 20 ms beside the request
    // and 10 ms idle this gives 2, and the goal ratio below gives 20 / 50 = 0.4. The figures are
    // those of the last iteration.
    state.counters["longest_per_idle_ratio"] = idleMs > 0 ? longestMs / idleMs : 0;
    state.counters["longest_per_goal_ratio"] = longestMs / writerBenchGoalMs;
}
// Real time is used because an iteration is mostly waiting, which CPU time would hardly show.
BENCHMARK(BM_StatisticsMainDatabaseWriterWaitDuringGameTimes)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
