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

// Sixteen readers of the library service against one writer, on the loopback stand-in whose every
// answer takes the same fixed time. The readers share the library lock, so together they should
// read about sixteen times as fast as one reader alone (reader_ratio, goal at least 0.8); a writer
// waits only for the reads in flight, not for a stream of readers (writer_wait_ratio: its longest
// wait for the lock against one answer delay, goal at most 2).
namespace {

using namespace std::chrono_literals;
using tolvan::user_library::internals::GameInformationSource;
using tolvan::user_library::internals::GameReleaseInformation;
using tolvan::user_library::internals::TolvanLibraryApi;
using Clock = std::chrono::steady_clock;

constexpr auto libraryBenchDelay = 20ms;
constexpr int libraryBenchReaders = 16;
constexpr int libraryBenchReadsPerReader = 25;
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

void BM_LibraryReadersBesideOneWriter(benchmark::State& state)
{
    LibraryBenchSetUp setUp;
    for (auto _ : state) {
        setUp.read(2);  // connections made before anything is timed
        const auto alone = Clock::now();
        setUp.read(libraryBenchReadsPerReader);
        const double oneReaderSeconds = librarySecondsSince(alone);

        std::atomic<int> readersDone{0};
        std::vector<double> writeWaits;
        const auto together = Clock::now();
        std::vector<std::thread> readers;
        for (int reader = 0; reader < libraryBenchReaders; ++reader) {
            readers.emplace_back([&setUp, &readersDone] {
                setUp.read(libraryBenchReadsPerReader);
                ++readersDone;
            });
        }
        std::thread writer([&setUp, &readersDone, &writeWaits] {
            TolvanLibraryApi api(*setUp.sender, tolvan::fundamentals::AbortSignal::nonAbortable_);
            GameReleaseInformation information(tolvan::fundamentals::GameReleaseKey("steam_4"));
            information.hidden = {true, GameReleaseInformation::Action::Set};
            for (int write = 0; write < libraryBenchWrites && readersDone.load() < libraryBenchReaders; ++write) {
                const auto called = Clock::now();
                api.update(information, GameInformationSource::Manual);
                const std::lock_guard lock(setUp.mutex);
                writeWaits.push_back(std::chrono::duration<double>(setUp.writeArrivals.back() - called).count());
            }
        });
        for (std::thread& reader : readers) {
            reader.join();
        }
        const double readersSeconds = librarySecondsSince(together);
        writer.join();

        const double oneReaderRate = libraryBenchReadsPerReader / oneReaderSeconds;
        const double readersRate = libraryBenchReaders * libraryBenchReadsPerReader / readersSeconds;
        const double delaySeconds = std::chrono::duration<double>(libraryBenchDelay).count();
        const double longestWait = writeWaits.empty() ? 0 : *std::max_element(writeWaits.begin(), writeWaits.end());
        state.counters["one_reader_rps"] = oneReaderRate;
        state.counters["readers_rps"] = readersRate;
        state.counters["reader_ratio"] = readersRate / (libraryBenchReaders * oneReaderRate);
        state.counters["writes"] = static_cast<double>(writeWaits.size());
        state.counters["writer_longest_wait_ms"] = longestWait * 1000;
        state.counters["writer_wait_ratio"] = longestWait / delaySeconds;
    }
}

}  // namespace

BENCHMARK(BM_LibraryReadersBesideOneWriter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
