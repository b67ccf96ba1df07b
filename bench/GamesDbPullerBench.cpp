/*
 * Measures how long the puller takes to fill the titles of a large library from a local HTTPS
 * server, compared with plain Poco clients sending the same GETs. GamesDbPullerBenchSetUp wires up
 * the server, the configuration, the HTTP client, the sender and the process-wide item providers.
 * Each iteration runs the plain clients, empties the release provider, runs the puller against the
 * server, and runs it again with the releases already held. Request counters in the server's
 * handlers show whether the network was used.
 */
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/PlatformSetup.h"
#include "http/internals/ThreadedHttpClient.h"
#include "preferences/ConfigurationProvider.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "test_support/TemporaryDirectory.h"
#include "user_library/AllCachedItemsProviders.h"
#include "user_library/pullers/GamesDbPiecesPullerByRelease.h"
#include "user_library/tests/FakePullerEnvironmentServices.h"
#include "json/Object.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/StreamCopier.h>
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

// A library of 3,000 releases asks the games database for each one: the puller beside the same GETs
// from five plain HTTPS clients at once, against a stand-in that answers after 20 ms; then the
// same request with every release held in memory.
namespace {

using namespace tolvan;

constexpr int gamesDbPullerBenchReleases = 3000;
// Given both to the HTTP client behind the puller and to throughPoco as its number of threads, so
// the two sides are compared at the same width.
constexpr int gamesDbPullerBenchClients = 5;
// Sets a floor for the plain clients: 3,000 requests over five clients are 600 each, and 600 times
// 20 ms is 12 seconds.
constexpr std::chrono::milliseconds gamesDbPullerBenchLatency{20};
constexpr const char* gamesDbPullerBenchPath = "/platforms/steam/external_releases/";

// Creates the Qt application only if there is none. QCoreApplication keeps referring to argc and
// argv for as long as it lives, so they are static as well.
void gamesDbPullerBenchApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

std::string gamesDbPullerBenchRelease(const std::string& id)
{
    return R"({"platform_id": "steam", "external_id": ")" + id + R"(", "title": {"*": "Game )" + id +
           R"("}, "summary": {"*": "A summary."}, "genres": [{"name": {"*": "RPG"}}], "game": {"id": "g)" + id +
           R"(", "releases": [{"platform_id": "steam", "external_id": ")" + id + R"("}]}})";
}

// Counts the reports until every release came back.
class GamesDbPullerBenchListener : public user_library::internals::GamePiecesPullerListener {
public:
    // One report can cover several pieces, so the size of the collection is added, not 1. Filled
    // pieces count in both totals, unfilled ones only in reported.
    void onPiecesFilled(user_library::internals::GamePiecesCollection& collection, const std::type_index&) override
    {
        filled += collection.size();
        reported += collection.size();
    }
    void onPiecesNotFilled(user_library::internals::GamePiecesCollection& collection, const std::type_index&) override
    {
        reported += collection.size();
    }

    // Plain integers without a lock, so the reports have to arrive on the thread that reads them,
    // which is the one driving the puller.
    std::size_t filled = 0;
    std::size_t reported = 0;
};

// Members are destroyed from the last to the first, so the order of declaration matters: the
// session goes before the folder that holds its file, and the services and the sender go before
// the client they were built on.
struct GamesDbPullerBenchSetUp {
    test_support::HttpsStandIn standIn;
    std::atomic<int> releaseRequests{0};
    std::atomic<int> parentRequests{0};
    fundamentals::PauseSignal pause;
    std::unique_ptr<http::internals::ThreadedHttpClient> client;
    std::unique_ptr<test_support::PlainAuthenticatedSender> sender;
    std::unique_ptr<user_library::environment_test::FakePullerEnvironmentServices<>> services;
    test_support::TemporaryDirectory folder;
    std::unique_ptr<sql_fundamentals::DatabaseSession> session;
    Poco::Net::Context::Ptr pocoContext;

    GamesDbPullerBenchSetUp()
    {
        gamesDbPullerBenchApplication();
        http::registerQtMetaTypes();
        http::loadSslCertificates(file_system::Path(test_support::HttpsStandIn::caCertificateFile()));
        Poco::Net::initializeSSL();
        // Answers any release id without a table, by cutting it from the path: a path ending in
        // /100007 yields the body for 100007.
        standIn.onPrefix(gamesDbPullerBenchPath, [this](const test_support::RecordedRequest& request) {
            ++releaseRequests;
            auto response = test_support::ScriptedResponse::json(
                200, gamesDbPullerBenchRelease(request.path.substr(request.path.find_last_of('/') + 1)));
            response.delay = gamesDbPullerBenchLatency;
            return response;
        });
        // Requests for a release by its own id are counted and answered with 404. The count
        // appears at the end as blocking_parent_fetches.
        standIn.onPrefix("/releases/", [this](const test_support::RecordedRequest&) {
            ++parentRequests;
            return test_support::ScriptedResponse::json(404, "");
        });
        const auto remote = json::Object::parse(R"({"end_points": {"gamesdb": ")" + standIn.host() + R"("}})");
        preferences::ConfigurationProvider::initialize(remote, preferences::EndpointOverrides::Disabled);
        client = std::make_unique<http::internals::ThreadedHttpClient>(
            fundamentals::stdChronoClock, std::string("TolvanBench/1.0"), 1, fundamentals::nullOpt, pause,
            fundamentals::nullOpt, gamesDbPullerBenchClients);
        sender = std::make_unique<test_support::PlainAuthenticatedSender>(
            client->selectSender(http::HttpRequest::Type::Normal), 31);
        services = std::make_unique<user_library::environment_test::FakePullerEnvironmentServices<>>(31, *sender);
        session = std::make_unique<sql_fundamentals::DatabaseSession>(
            "games database bench", folder.string() + "/bench.db", std::chrono::milliseconds(1000));
        // The providers are shared by the whole process, so leftovers are dropped before new ones
        // are set up with this object's sender. The destructor drops them again while that sender
        // still exists.
        backend_apis::CachedItemsProviders::Instance().removeAll();
        user_library::initializeAllCachedItemsProviders(
            *sender, [] { return std::uint64_t{31}; }, fundamentals::nullOpt);
        pocoContext =
            new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "",
                                   test_support::HttpsStandIn::caCertificateFile(), Poco::Net::Context::VERIFY_STRICT);
    }

    ~GamesDbPullerBenchSetUp() { backend_apis::CachedItemsProviders::Instance().removeAll(); }

    // The title of every release through the puller, its turns run on this thread.
    std::size_t throughPuller()
    {
        using namespace user_library::internals;
        // A new puller for every call, so releases held from one call to the next live outside it.
        GamesDbPiecesPullerByRelease puller(fundamentals::AbortSignal::nonAbortable_, services->environment, *session);
        GamesDbPullerBenchListener listener;
        GamePiecesCollection collection;
        for (int index = 0; index < gamesDbPullerBenchReleases; ++index) {
            collection.add(services->factory.createEmpty(
                "title", fundamentals::GameReleaseKey("steam_" + std::to_string(100000 + index))));
        }
        GamePiecesPullerRequest request(listener, std::move(collection));
        puller.pull(request);
        // Both conditions are needed. The puller may have nothing to process while answers are
        // still on their way, and it may still have work when the last piece has been reported.
        while (listener.reported < std::size_t{gamesDbPullerBenchReleases} || puller.anythingToProcess()) {
            puller.processData();
            std::this_thread::yield();
        }
        return listener.filled;
    }

    // The same GETs from five clients at once, each body parsed whole.
    void throughPoco()
    {
        std::vector<std::thread> clients;
        for (int client = 0; client < gamesDbPullerBenchClients; ++client) {
            clients.emplace_back([this, client] {
                // One session per thread with keep-alive on, so the TLS handshake is not repeated
                // for every request.
                Poco::Net::HTTPSClientSession plain("127.0.0.1", standIn.port(), pocoContext);
                plain.setKeepAlive(true);
                // Deals the releases out in strides: client 0 takes 0, 5, 10 and so on, client 4
                // takes 4, 9 up to 2999. Each release is asked for exactly once.
                for (int index = client; index < gamesDbPullerBenchReleases; index += gamesDbPullerBenchClients) {
                    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET,
                                                   gamesDbPullerBenchPath + std::to_string(100000 + index),
                                                   Poco::Net::HTTPMessage::HTTP_1_1);
                    plain.sendRequest(request);
                    Poco::Net::HTTPResponse response;
                    std::string content;
                    // The body has to be read to its end before the same connection can carry the
                    // next request.
                    Poco::StreamCopier::copyToString(plain.receiveResponse(response), content);
                    benchmark::DoNotOptimize(Poco::JSON::Parser().parse(content));
                }
            });
        }
        // Every thread is joined before the vector goes, since destroying a joinable std::thread
        // ends the program.
        for (std::thread& client : clients) {
            client.join();
        }
    }
};

void gamesDbPuller(benchmark::State& state)
{
    GamesDbPullerBenchSetUp setUp;
    double pullerSeconds = 0;
    double pocoSeconds = 0;
    double heldSeconds = 0;
    int fetchedRequests = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        setUp.throughPoco();
        pocoSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        // Empties the provider, so the puller has to fetch each release again instead of finding
        // it in memory.
        games_db::gamesDbReleaseCachedItemProvider().invalidateAll();
        // The plain clients raise the same counter, so only the difference from here on belongs to
        // the puller.
        const int before = setUp.releaseRequests.load();
        start = std::chrono::steady_clock::now();
        if (setUp.throughPuller() != std::size_t{gamesDbPullerBenchReleases}) {
            throw std::runtime_error("The games-database puller did not fill every title.");
        }
        pullerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fetchedRequests += setUp.releaseRequests.load() - before;

        // Now the shared collection holds every release: nothing is asked.
        const int held = setUp.releaseRequests.load();
        start = std::chrono::steady_clock::now();
        setUp.throughPuller();
        heldSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (setUp.releaseRequests.load() != held) {
            throw std::runtime_error("A held release was asked for again.");
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["puller_ms"] = pullerSeconds * 1000.0 / iterations;
    state.counters["five_clients_ms"] = pocoSeconds * 1000.0 / iterations;
    state.counters["puller/five_clients(goal<=1.25)"] = pullerSeconds / pocoSeconds;
    state.counters["requests_per_run"] = fetchedRequests / iterations;
    // Microseconds for one release served from memory: 0.03 seconds for 3,000 pieces gives 10.
    state.counters["held_us_per_piece"] = heldSeconds * 1e6 / iterations / gamesDbPullerBenchReleases;
    state.counters["blocking_parent_fetches"] = setUp.parentRequests.load();
}

}  // namespace

// Wall time is the measure that counts here, because the requests run on other threads and much of
// the time is spent waiting.
BENCHMARK(gamesDbPuller)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
