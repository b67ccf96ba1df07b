/*
 * Measures how long two pullers take to fill catalog and price pieces for 3,000 products, and
 * divides that by the time plain Poco clients need against the same local HTTPS server.
 * StoreBenchSetUp holds the server's scripted routes, the HTTP client, the fakes and the puller
 * environment, and offers one method for each way of sending the requests. The benchmark function
 * first runs small warm rounds and a measurement of the pricing client alone, then times the
 * pullers and the plain clients one after the other. Requests from the pullers pass through
 * StoreBenchSender, whose set of thread ids gives the number of threads started.
 */
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/QovGameReleaseKey.h"
#include "fundamentals/StdChronoClock.h"
#include "http/PlatformSetup.h"
#include "http/internals/ThreadedHttpClient.h"
#include "preferences/ConfigurationProvider.h"
#include "product_management/InstalledProduct.h"
#include "scheduling/OperationExecutor.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "user_library/GamePiecesRequests.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePieceSynthesizer.h"
#include "user_library/internals/PiecesByPuller.h"
#include "user_library/internals/PullerEnvironment.h"
#include "user_library/pullers/CatalogPuller.h"
#include "user_library/pullers/PricesPuller.h"
#include "user_library/tests/PullerEnvironmentFakes.h"
#include "user_library/tests/StoreQueryIds.h"
#include "website_data/PricingApi.h"
#include "website_data/StoreLocale.h"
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

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

// The store data of a large own-store library: 3,000 products through the catalog puller (30
// catalog calls) and the prices puller (600 pairs of price requests, the two of a pair at once on
// a thread started for the pair), against a stand-in that answers after 20 ms; beside the same
// requests sent by two plain HTTPS clients on two long-lived threads, in one run.
namespace tolvan {
namespace {

constexpr int storeBenchProducts = 3000;
// The delay sets a floor for requests sent one after another on a connection: 600 of them take at
// least 12 seconds, whatever the client costs.
constexpr std::chrono::milliseconds storeBenchLatency{20};

void storeBenchApplication()
{
    // A process may have only one QCoreApplication, so an existing one is kept. The new one refers
    // to argc and argv for as long as it lives, which is why they are static too.
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

// Counts the kernel threads from which requests were sent.
class StoreBenchSender : public test_support::PlainAuthenticatedSender {
public:
    using PlainAuthenticatedSender::PlainAuthenticatedSender;

    // May run on two threads at once, since the two requests of a price pair overlap. The lock
    // covers only the set and is released before sending; held any longer, it would put the pair
    // in sequence.
    void sendRequest(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override
    {
        {
            const std::lock_guard lock(m_mutex);
            // A set counts a thread once however many requests it sends. Linux hands out kernel
            // ids in rising order, whereas a std::thread::id may come back at once for the next
            // thread, and successive threads would then count as one.
            m_threads.insert(static_cast<long>(::syscall(SYS_gettid)));
        }
        PlainAuthenticatedSender::sendRequest(request, std::move(listener));
    }
    std::size_t sendingThreads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_threads.size();
    }
    // Called before a measured run, so that threads from the warm rounds and the pricing client do
    // not count.
    void clearThreads()
    {
        const std::lock_guard lock(m_mutex);
        m_threads.clear();
    }

private:
    // Mutable so that the const sendingThreads can lock it.
    mutable std::mutex m_mutex;
    std::set<long> m_threads;
};

// Adds up the sizes of the collections reported to it. One listener serves both pullers, so filled
// is the sum of catalog and price pieces: 20 products give 40. The counters are plain integers, so
// callbacks must not overlap.
class StoreBenchListener : public user_library::internals::GamePiecesPullerListener {
public:
    void onPiecesFilled(user_library::internals::GamePiecesCollection& collection, const std::type_index&) override
    {
        filled += collection.size();
    }
    void onPiecesNotFilled(user_library::internals::GamePiecesCollection& collection, const std::type_index&) override
    {
        unfilled += collection.size();
    }
    std::size_t filled = 0;
    std::size_t unfilled = 0;
};

// Member order matters. The sender is made from the client, and the environment from the sender
// and the fakes; members are destroyed in reverse, so the environment goes before what it was
// given and the sender goes before the client.
struct StoreBenchSetUp {
    test_support::HttpsStandIn standIn;
    fundamentals::PauseSignal pause;
    std::unique_ptr<http::internals::ThreadedHttpClient> client;
    std::unique_ptr<StoreBenchSender> sender;
    Poco::Net::Context::Ptr pocoContext;
    std::atomic<std::size_t> answered{0};
    // Holds the catalog part of the latest throughPullers call and is overwritten by the next one.
    double catalogSeconds = 0;

    user_library::environment_test::FakeSubSystemController subSystems;
    user_library::environment_test::FakeGameTracker tracker;
    user_library::environment_test::FakeWebCacheDownloader downloader{"/web cache"};
    scheduling::OperationExecutor executor{"store data bench", 1};
    user_library::environment_test::FakeCloudSavesSynchronizer cloudSaves;
    user_library::environment_test::FakeOnlineState onlineState;
    user_library::environment_test::FakeJobStateMonitor jobs;
    user_library::internals::GamePieceFactory factory;
    // Built from the factory, which therefore has to be declared above it.
    user_library::internals::GamePieceSynthesizer synthesizer{user_library::internals::synthesizedPiecesByPullerType(),
                                                              factory};
    std::unique_ptr<user_library::internals::PullerEnvironment> environment;

    StoreBenchSetUp()
    {
        storeBenchApplication();
        http::registerQtMetaTypes();
        // The two TLS stacks are told about the server's certificate authority separately: the
        // pullers' client here, Poco through the context made further down.
        http::loadSslCertificates(file_system::Path(test_support::HttpsStandIn::caCertificateFile()));
        Poco::Net::initializeSSL();
        // The answer has one product for each id in the query, so the number of pieces filled
        // depends on the ids the puller really sent. The comma goes before each product but the
        // first.
        standIn.on("/v1/catalog", [this](const test_support::RecordedRequest& request) {
            std::string products;
            for (const auto& id : user_library::environment_test::storeQueryIds(request.query, "offerIds")) {
                products += (products.empty() ? "" : ",") + std::string(R"({"id":")") + id +
                            R"(","reviewsRating":42,"productState":"default","operatingSystems":["windows"],)"
                            R"("tags":[{"slug":"rpg","name":"RPG"}],"features":[{"slug":"single","name":"Single"}]})";
            }
            return delayed(R"({"pages":1,"products":[)" + products + "]}");
        });
        standIn.on("/v1/products/personalized_prices", [this](const test_support::RecordedRequest& request) {
            std::string prices;
            for (const auto& id : user_library::environment_test::storeQueryIds(request.query, "productIds")) {
                prices += (prices.empty() ? "" : ",") + std::string(R"({"productId":")") + id +
                          R"(","finalPrice":999,"basePrice":1999})";
            }
            return delayed(R"({"prices":[)" + prices + "]}");
        });
        // Unlike the other two routes, this one answers with an object keyed by product id and not
        // with an array: ids 1 and 2 give {"lowestPrice":{"1":1499,"2":1499}}.
        standIn.on("/v1/products/lowest_price_before_discount", [this](const test_support::RecordedRequest& request) {
            std::string lowest;
            for (const auto& id : user_library::environment_test::storeQueryIds(request.query, "productIds")) {
                lowest += (lowest.empty() ? "\"" : ",\"") + id + "\":1499";
            }
            return delayed(R"({"lowestPrice":{)" + lowest + "}}");
        });
        // Both endpoints lead to the one server, which tells the requests apart by path. The host
        // is known only once the server exists, so the configuration is put together here at run
        // time.
        const auto remote = json::Object::parse(R"({"end_points": {"catalog": ")" + standIn.host() +
                                                R"(", "pricing": ")" + standIn.host() + R"("}})");
        preferences::ConfigurationProvider::initialize(remote, preferences::EndpointOverrides::Disabled);
        // The last argument is the number of processors. Two let both requests of a price pair be
        // in flight at once; with one, the second would have to wait for the first.
        client = std::make_unique<http::internals::ThreadedHttpClient>(
            fundamentals::stdChronoClock, std::string("TolvanBench/1.0"), 1, fundamentals::nullOpt, pause,
            fundamentals::nullOpt, 2);
        sender = std::make_unique<StoreBenchSender>(client->selectSender(http::HttpRequest::Type::Normal), 31);
        // The smart pointer takes ownership of the new context. With strict verification a
        // handshake fails unless the server's certificate leads back to this authority file.
        pocoContext =
            new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "",
                                   test_support::HttpsStandIn::caCertificateFile(), Poco::Net::Context::VERIFY_STRICT);
        // Needs the sender to exist already, since it is dereferenced here. The language and store
        // locale are the ones written into the plain clients' paths, en-US, DE and EUR; a change
        // here has to be made there too, or the two sides no longer send the same requests.
        environment = std::make_unique<user_library::internals::PullerEnvironment>(
            subSystems, *sender, fundamentals::nullOpt,
            [] { return std::vector<product_management::InstalledProduct>(); }, [] { return true; }, tracker,
            downloader, executor, cloudSaves, onlineState, [] { return 31ULL; }, jobs, synthesizer,
            [] { return fundamentals::language::Language("en-US"); },
            []() -> fundamentals::Optional<website_data::StoreLocale> {
                return website_data::StoreLocale{website_data::CountryCode("DE"), website_data::CurrencyCode("EUR")};
            });
    }

    // Shared end of the three routes. It runs on the server's threads, which is why the counter is
    // atomic, and it sets the wait as a property of the response instead of sleeping here.
    test_support::ScriptedResponse delayed(std::string body)
    {
        ++answered;
        auto response = test_support::ScriptedResponse::json(200, std::move(body));
        response.delay = storeBenchLatency;
        return response;
    }

    // Builds an empty collection that asks for one piece for each of the keys qov_1 up to qov_ and
    // the product count. The pullers fill such a collection in place.
    user_library::internals::GamePiecesCollection request(const std::string& piece, int products)
    {
        user_library::internals::GamesPiecesPullRequest pull;
        for (int product = 1; product <= products; ++product) {
            pull.gameReleaseKeys.insert(fundamentals::GameReleaseKey("qov_" + std::to_string(product)));
        }
        pull.pieceIds = {piece};
        pull.querySource = data_pieces::DataPieceQuerySource::FrontendQuery;
        return factory.createEmpty(pull);
    }

    // Every product's catalog pieces and price through the two pullers; the pieces filled.
    std::size_t throughPullers(int products)
    {
        StoreBenchListener listener;
        auto catalog = request("storeTags", products);
        const auto start = std::chrono::steady_clock::now();
        // The puller is a temporary that ends with this statement, and the listener and the
        // collection are locals. getDataFor therefore has to be finished with all of them when it
        // returns, and the time taken below relies on that as well.
        user_library::internals::CatalogPuller(fundamentals::AbortSignal::nonAbortable_, *environment)
            .getDataFor(catalog, listener);
        catalogSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto prices = request("price", products);
        user_library::internals::PricesPuller(fundamentals::AbortSignal::nonAbortable_, *environment)
            .getDataFor(prices, listener);
        return listener.filled;
    }

    // The mean time of one price pair (the lowest prices on a thread started for it) and of one
    // personalized request alone, in milliseconds, over `rounds` of each.
    std::pair<double, double> throughPricingClient(int rounds)
    {
        website_data::PricingApi api(*sender, fundamentals::AbortSignal::nonAbortable_);
        const website_data::StoreLocale locale{website_data::CountryCode("DE"), website_data::CurrencyCode("EUR")};
        std::vector<fundamentals::QovGameReleaseKey> keys;
        // Five keys match the chunk size of the plain clients' price requests, so the times per
        // request can be compared.
        for (int product = 1; product <= 5; ++product) {
            keys.emplace_back(fundamentals::GameReleaseKey("qov_" + std::to_string(product)));
        }
        auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < rounds; ++round) {
            // The launch policy forces a thread of its own. Without it the call could be deferred
            // until get, and the pair would run one after the other. The captured references stay
            // valid because the future is waited for within the round.
            auto lowest =
                std::async(std::launch::async, [&api, &keys, &locale] { return api.lowestPrices(keys, locale); });
            // Runs on the calling thread while the other request is under way, so a pair takes
            // about as long as its slower half plus the cost of the thread.
            benchmark::DoNotOptimize(api.personalizedPrices(keys, locale));
            benchmark::DoNotOptimize(lowest.get());
        }
        const double pairs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (int round = 0; round < rounds; ++round) {
            benchmark::DoNotOptimize(api.personalizedPrices(keys, locale));
        }
        const double singles = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Total seconds become milliseconds per round: 2.2 seconds over 100 rounds give 22. The
        // number of rounds must be above zero.
        return {pairs * 1000.0 / rounds, singles * 1000.0 / rounds};
    }

    // Reads the whole body before returning, which leaves the kept-alive connection ready for the
    // next request. Parsing makes the plain side's time include the JSON work, and extract throws
    // when the answer is not a JSON object.
    static std::string get(Poco::Net::HTTPSClientSession& session, const std::string& path)
    {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::string content;
        Poco::StreamCopier::copyToString(session.receiveResponse(response), content);
        Poco::JSON::Parser parser;
        parser.parse(content).extract<Poco::JSON::Object::Ptr>();
        return content;
    }

    // The same requests on two kept-alive connections, each on a thread of its own: the catalog
    // and the personalized prices on one, the lowest prices on the other.
    void throughPlainClients(int products)
    {
        std::vector<std::vector<std::string>> hundreds;
        std::vector<std::vector<std::string>> fives;
        std::vector<std::string> ids;
        for (int product = 1; product <= products; ++product) {
            ids.push_back(std::to_string(product));
        }
        // Sorts as text, not as numbers: for 3,000 products the first five are 1, 10, 100, 1000
        // and 1001.
        std::sort(ids.begin(), ids.end());
        // The upper end is capped, so a last chunk may be shorter. 3,000 ids give 30 chunks of a
        // hundred and 600 of five; the 20 ids of the warm round give one chunk of 20 and four of
        // five.
        for (std::size_t at = 0; at < ids.size(); at += 100) {
            hundreds.emplace_back(ids.begin() + at, ids.begin() + std::min(ids.size(), at + 100));
        }
        for (std::size_t at = 0; at < ids.size(); at += 5) {
            fives.emplace_back(ids.begin() + at, ids.begin() + std::min(ids.size(), at + 5));
        }
        // Sends 30 + 600 requests in sequence, so at 20 ms each it needs at least 12.6 seconds.
        // The other thread needs at least 12, and as they run side by side the longer one decides
        // the total.
        std::thread personalized([this, &hundreds, &fives] {
            Poco::Net::HTTPSClientSession session("127.0.0.1", standIn.port(), pocoContext);
            session.setKeepAlive(true);
            for (const auto& chunk : hundreds) {
                get(session, "/v1/catalog?countryCode=DE&currencyCode=EUR&locale=en-US&offerIds=in:" +
                                 user_library::environment_test::joinedStoreIds(chunk));
            }
            for (const auto& chunk : fives) {
                get(session, "/v1/products/personalized_prices?countryCode=DE&currencyCode=EUR&productIds=" +
                                 user_library::environment_test::joinedStoreIds(chunk));
            }
        });
        // Has a session of its own because a session carries one request at a time.
        std::thread lowest([this, &fives] {
            Poco::Net::HTTPSClientSession session("127.0.0.1", standIn.port(), pocoContext);
            session.setKeepAlive(true);
            for (const auto& chunk : fives) {
                get(session, "/v1/products/lowest_price_before_discount?countryCode=DE&currencyCode=EUR&productIds=" +
                                 user_library::environment_test::joinedStoreIds(chunk));
            }
        });
        // Both threads read the chunk lists of this function by reference, so they must end before
        // it returns.
        personalized.join();
        lowest.join();
    }
};

void libraryStoreData(benchmark::State& state)
{
    StoreBenchSetUp setUp;
    // A small warm round each: connections and the stand-in's threads are up before anything counts.
    if (setUp.throughPullers(20) < 40) {
        // Twenty products mean 20 catalog pieces and 20 prices; with fewer than 40 filled, the
        // timings would describe failed requests.
        throw std::runtime_error("The store stand-in did not answer every product.");
    }
    setUp.throughPlainClients(20);
    // The floor the pullers stand on: one pair and one request straight through the pricing client.
    const auto [clientPairMs, clientRequestMs] = setUp.throughPricingClient(100);
    state.counters["client_pair_ms"] = clientPairMs;
    state.counters["client_request_ms"] = clientRequestMs;
    double pullerSeconds = 0;
    double plainSeconds = 0;
    std::size_t filled = 0;
    std::size_t threadStarts = 0;
    for (auto _ : state) {
        setUp.sender->clearThreads();
        auto start = std::chrono::steady_clock::now();
        // Overwritten in each iteration, so the check after the loop judges the last run.
        filled = setUp.throughPullers(storeBenchProducts);
        pullerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Every sending thread but the one the pullers ran on was started for a pair.
        threadStarts = setUp.sender->sendingThreads() - 1;
        start = std::chrono::steady_clock::now();
        setUp.throughPlainClients(storeBenchProducts);
        plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Two pieces for each product make 6,000. The check comes before the timing counters are set,
    // so an incomplete run ends with an exception and reports no ratio.
    if (filled < 2 * static_cast<std::size_t>(storeBenchProducts)) {
        throw std::runtime_error("Not every catalog piece and price was filled.");
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["pullers_ms"] = pullerSeconds * 1000.0 / iterations;
    state.counters["plain_ms"] = plainSeconds * 1000.0 / iterations;
    // A ratio of times, so a value above 1 means that the pullers are slower: 15.12 seconds
    // against 12.6 give 1.2.
    state.counters["pullers/plain"] = pullerSeconds / plainSeconds;
    // Shown next to the ratio for comparison; nothing here fails when it is exceeded.
    state.counters["goal"] = 1.2;
    // Comes from the last pullers run alone and is not divided by the iterations, unlike the two
    // times above.
    state.counters["pullers_catalog_ms"] = setUp.catalogSeconds * 1000.0;
    state.counters["puller_thread_starts"] = static_cast<double>(threadStarts);
    // The two threads that throughPlainClients starts, written as a constant; it has to follow any
    // change there.
    state.counters["plain_thread_starts"] = 2;
}

}  // namespace
}  // namespace tolvan

// Wall time is what counts here, because the work is spread over several threads and consists
// largely of waiting, which the CPU time of the calling thread would not show.
BENCHMARK(tolvan::libraryStoreData)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
