#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "games_db_data/GamesDbIds.h"
#include "http/PlatformSetup.h"
#include "http/internals/ThreadedHttpClient.h"
#include "preferences/ConfigurationProvider.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "user_library/internals/TolvanLibraryApi.h"
#include "json/Object.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Sixteen readers of the library service, alone and beside one writer, on the loopback stand-in
// whose every answer takes the same fixed time, against one reader alone in the same run. The
// readers share the library lock, so together they read about sixteen times as fast as one reader
// (reader_ratio, goal at least 0.8). A waiting writer keeps new readers out, so it waits only for
// the reads in flight (writer_wait_ratio: its longest wait for the lock against one answer delay,
// goal at most 2). reader_ratio_beside_writer shows what back-to-back writes leave the readers.
namespace {

using namespace std::chrono_literals;
using tolvan::user_library::internals::GameInformationSource;
using tolvan::user_library::internals::GameReleaseInformation;
using tolvan::user_library::internals::TolvanLibraryApi;
using Clock = std::chrono::steady_clock;

// Long beside the synchronous request's own waiting steps, so that the answer time dominates.
constexpr auto libraryBenchDelay = 200ms;
constexpr int libraryBenchReaders = 16;
constexpr int libraryBenchReadsPerReader = 10;
constexpr int libraryBenchWrites = 10;

void libraryBenchApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

// Every answer closes its connection: an idle kept-alive connection of each of the client's
// seventeen processors would hold one of the stand-in's sixteen threads.
struct LibraryBenchSetUp {
    tolvan::test_support::HttpsStandIn standIn;
    tolvan::fundamentals::PauseSignal pause;
    std::unique_ptr<tolvan::http::internals::ThreadedHttpClient> client;
    std::unique_ptr<tolvan::test_support::PlainAuthenticatedSender> sender;
    std::mutex mutex;
    std::vector<Clock::time_point> writeArrivals;

    LibraryBenchSetUp()
    {
        libraryBenchApplication();
        tolvan::http::registerQtMetaTypes();
        tolvan::http::loadSslCertificates(
            tolvan::file_system::Path(tolvan::test_support::HttpsStandIn::caCertificateFile()));
        standIn.on("/users/31/games/g1/friends_owning_game", [](const tolvan::test_support::RecordedRequest&) {
            auto response = tolvan::test_support::ScriptedResponse::json(200, R"({"items":[{"user_id":"41"}]})");
            response.delay = libraryBenchDelay;
            response.headers.emplace_back("Connection", "close");
            return response;
        });
        standIn.on("/users/31/platforms/steam/external_releases/4",
                   [this](const tolvan::test_support::RecordedRequest&) {
                       {
                           const std::lock_guard lock(mutex);
                           writeArrivals.push_back(Clock::now());
                       }
                       auto response = tolvan::test_support::ScriptedResponse::text(204, "");
                       response.delay = libraryBenchDelay;
                       response.headers.emplace_back("Connection", "close");
                       return response;
                   });
        const auto remote =
            tolvan::json::Object::parse(R"({"end_points": {"tolvan-library": ")" + standIn.host() + R"("}})");
        tolvan::preferences::ConfigurationProvider::initialize(remote,
                                                               tolvan::preferences::EndpointOverrides::Disabled);
        // One processor per reader and one for the writer: the HTTP layer is not what is measured.
        client = std::make_unique<tolvan::http::internals::ThreadedHttpClient>(
            tolvan::fundamentals::stdChronoClock, std::string("TolvanBench/1.0"), 1, tolvan::fundamentals::nullOpt,
            pause, tolvan::fundamentals::nullOpt, libraryBenchReaders + 1);
        sender = std::make_unique<tolvan::test_support::PlainAuthenticatedSender>(
            client->selectSender(tolvan::http::HttpRequest::Type::Normal), 31);
    }

    void read(int count)
    {
        TolvanLibraryApi api(*sender, tolvan::fundamentals::AbortSignal::nonAbortable_);
        for (int index = 0; index < count; ++index) {
            benchmark::DoNotOptimize(api.fetchFriendsOwning(tolvan::games_db_data::GameId("g1")));
        }
    }
};

double librarySecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds for every reader to read its share, the writer (when asked) writing beside them until
// they are done or its writes are used up; the writer's waits for the lock are added to `waits`.
double libraryBenchReadersRun(LibraryBenchSetUp& setUp, bool withWriter, std::vector<double>& waits)
{
    std::atomic<int> readersDone{0};
    const auto start = Clock::now();
    std::vector<std::thread> readers;
    for (int reader = 0; reader < libraryBenchReaders; ++reader) {
        readers.emplace_back([&setUp, &readersDone] {
            setUp.read(libraryBenchReadsPerReader);
            ++readersDone;
        });
    }
    std::thread writer([&setUp, &readersDone, &waits, withWriter] {
        TolvanLibraryApi api(*setUp.sender, tolvan::fundamentals::AbortSignal::nonAbortable_);
        GameReleaseInformation information(tolvan::fundamentals::GameReleaseKey("steam_4"));
        information.hidden = {true, GameReleaseInformation::Action::Set};
        for (int write = 0; withWriter && write < libraryBenchWrites && readersDone.load() < libraryBenchReaders;
             ++write) {
            const auto called = Clock::now();
            api.update(information, GameInformationSource::Manual);
            const std::lock_guard lock(setUp.mutex);
            waits.push_back(std::chrono::duration<double>(setUp.writeArrivals.back() - called).count());
        }
    });
    for (std::thread& reader : readers) {
        reader.join();
    }
    const double seconds = librarySecondsSince(start);
    writer.join();
    return seconds;
}

void BM_LibraryReadersBesideOneWriter(benchmark::State& state)
{
    LibraryBenchSetUp setUp;
    for (auto _ : state) {
        setUp.read(2);  // connections made before anything is timed
        const auto alone = Clock::now();
        setUp.read(libraryBenchReadsPerReader);
        const double oneReaderRate = libraryBenchReadsPerReader / librarySecondsSince(alone);

        std::vector<double> writeWaits;
        const double reads = libraryBenchReaders * libraryBenchReadsPerReader;
        const double readersRate = reads / libraryBenchReadersRun(setUp, false, writeWaits);
        const double besideWriterRate = reads / libraryBenchReadersRun(setUp, true, writeWaits);

        const double delaySeconds = std::chrono::duration<double>(libraryBenchDelay).count();
        const double longestWait = writeWaits.empty() ? 0 : *std::max_element(writeWaits.begin(), writeWaits.end());
        state.counters["one_reader_rps"] = oneReaderRate;
        state.counters["readers_rps"] = readersRate;
        state.counters["reader_ratio"] = readersRate / (libraryBenchReaders * oneReaderRate);
        // Every write keeps all readers out for its whole request: this ratio falls with the writes.
        state.counters["reader_ratio_beside_writer"] = besideWriterRate / (libraryBenchReaders * oneReaderRate);
        state.counters["writes"] = static_cast<double>(writeWaits.size());
        state.counters["writer_longest_wait_ms"] = longestWait * 1000;
        state.counters["writer_wait_ratio"] = longestWait / delaySeconds;
    }
}

}  // namespace

BENCHMARK(BM_LibraryReadersBesideOneWriter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
