#include "communication/ClientMonitorRegistry.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/PlatformSetup.h"
#include "http/ResponseFetcher.h"
#include "http/SynchronousRequest.h"
#include "http/internals/ThreadedHttpClient.h"
#include "preferences/ConfigurationProvider.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "user_library/TolvanLibrary.h"
#include "user_library/internals/GameReleaseInformation.h"
#include "user_library/internals/library/LibraryRequests.h"
#include "json/Object.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The upload of 10,000 newly owned games to the library service on the loopback stand-in, as the
// library sends them (50 POSTs of 200 records, each body built with Poco JSON on a worker of its
// executor), against the bare round trips of the same 50 bodies built beforehand, in the same run.
// build_overhead is what building adds to the sending time (goal at most 0.25).
namespace {

using namespace std::chrono_literals;
using tolvan::user_library::internals::GameReleaseInformation;
using Clock = std::chrono::steady_clock;

constexpr int uploadBenchRecords = 10000;
constexpr std::size_t uploadBenchBatch = 200;

void uploadBenchApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

// The records the library makes of newly owned games: title, owned and no subscription.
tolvan::user_library::TolvanLibrary::AddPair uploadBenchRecordsPair()
{
    tolvan::user_library::TolvanLibrary::AddPair pair;
    for (int number = 1; number <= uploadBenchRecords; ++number) {
        const tolvan::fundamentals::GameReleaseKey key("steam_" + std::to_string(number));
        GameReleaseInformation record(key);
        record.title = {std::string("Game number ") + std::to_string(number), GameReleaseInformation::Action::Set};
        record.owned = {true, GameReleaseInformation::Action::Set};
        record.subscriptions = {std::vector<tolvan::external_platforms_fundamentals::SubscriptionName>{},
                                GameReleaseInformation::Action::Set};
        pair.first.push_back(key);
        pair.second.push_back(std::move(record));
    }
    return pair;
}

struct UploadBenchSetUp {
    tolvan::test_support::HttpsStandIn standIn;
    tolvan::fundamentals::PauseSignal pause;
    std::unique_ptr<tolvan::http::internals::ThreadedHttpClient> client;
    std::unique_ptr<tolvan::test_support::PlainAuthenticatedSender> sender;
    std::atomic<int> posts{0};

    UploadBenchSetUp()
    {
        uploadBenchApplication();
        tolvan::http::registerQtMetaTypes();
        tolvan::http::loadSslCertificates(
            tolvan::file_system::Path(tolvan::test_support::HttpsStandIn::caCertificateFile()));
        standIn.on("/users/31/platforms/steam/external_releases", [this](const tolvan::test_support::RecordedRequest&) {
            ++posts;
            return tolvan::test_support::ScriptedResponse::json(201, "{}");
        });
        const auto remote =
            tolvan::json::Object::parse(R"({"end_points": {"tolvan-library": ")" + standIn.host() + R"("}})");
        tolvan::preferences::ConfigurationProvider::initialize(remote,
                                                               tolvan::preferences::EndpointOverrides::Disabled);
        client = std::make_unique<tolvan::http::internals::ThreadedHttpClient>(
            tolvan::fundamentals::stdChronoClock, std::string("TolvanBench/1.0"), 1, tolvan::fundamentals::nullOpt,
            pause, tolvan::fundamentals::nullOpt, 1);
        sender = std::make_unique<tolvan::test_support::PlainAuthenticatedSender>(
            client->selectSender(tolvan::http::HttpRequest::Type::Normal), 31);
    }

    // The 50 requests of the records, built before anything is timed.
    std::vector<tolvan::http::HttpRequest> preparedRequests(const tolvan::user_library::TolvanLibrary::Records& records)
    {
        std::vector<tolvan::http::HttpRequest> requests;
        const tolvan::fundamentals::SupportedPlatform steam("steam");
        for (std::size_t start = 0; start < records.size(); start += uploadBenchBatch) {
            const std::vector<GameReleaseInformation> batch(
                records.begin() + static_cast<std::ptrdiff_t>(start),
                records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), start + uploadBenchBatch)));
            requests.push_back(tolvan::user_library::internals::library::createAddOwnershipRequest(31, steam, batch));
        }
        return requests;
    }

    void sendPrepared(std::vector<tolvan::http::HttpRequest>& requests)
    {
        tolvan::http::ResponseFetcher fetcher(*sender, tolvan::fundamentals::AbortSignal::nonAbortable_);
        for (auto& request : requests) {
            const auto response =
                fetcher.fetchResponse(request, tolvan::http::synchronous_request::RetryPolicy::ManyAttempts);
            if (!response.statusCode.hasValue() || static_cast<int>(*response.statusCode) != 201) {
                throw std::runtime_error("a prepared upload was refused");
            }
        }
    }

    // The library's own upload, its operations polled on this thread until they have ended.
    void uploadThroughLibrary(tolvan::user_library::TolvanLibrary& library,
                              const tolvan::user_library::TolvanLibrary::AddPair& pair)
    {
        auto& registry = tolvan::communication::ClientMonitorRegistry::Instance();
        library.addGamesToLibraryBackend(pair, nullptr, nullptr);
        do {
            library.processData();
            registry.serviceCalls();
        } while (!library.isIdle());
    }
};

double uploadSecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_LibraryUploadOfNewlyOwnedGames(benchmark::State& state)
{
    UploadBenchSetUp setUp;
    const auto pair = uploadBenchRecordsPair();
    tolvan::user_library::TolvanLibrary library(*setUp.sender);
    double libraryTime = 0;
    double preparedTime = 0;
    double buildingTime = 0;
    {
        auto warmUp = setUp.preparedRequests(pair.second);
        warmUp.erase(warmUp.begin() + 2, warmUp.end());
        setUp.sendPrepared(warmUp);  // the connection is made before anything is timed
    }
    for (auto _ : state) {
        const auto building = Clock::now();
        auto requests = setUp.preparedRequests(pair.second);
        buildingTime += uploadSecondsSince(building);
        const int postsBefore = setUp.posts.load();
        const auto prepared = Clock::now();
        setUp.sendPrepared(requests);
        preparedTime += uploadSecondsSince(prepared);

        const auto uploading = Clock::now();
        setUp.uploadThroughLibrary(library, pair);
        libraryTime += uploadSecondsSince(uploading);
        if (setUp.posts.load() - postsBefore != 100) {
            throw std::runtime_error("the upload did not send its 50 batches");
        }
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["library_upload_ms"] = libraryTime / passes * 1000;
    state.counters["prepared_round_trips_ms"] = preparedTime / passes * 1000;
    state.counters["body_building_ms"] = buildingTime / passes * 1000;
    state.counters["build_overhead"] = libraryTime / preparedTime - 1;
}

}  // namespace

BENCHMARK(BM_LibraryUploadOfNewlyOwnedGames)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
