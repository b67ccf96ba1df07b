#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/StdChronoClock.h"
#include "http/PlatformSetup.h"
#include "http/internals/ThreadedHttpClient.h"
#include "preferences/ConfigurationProvider.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "website_data/CatalogApi.h"
#include "json/Object.h"

#include <Poco/JSON/Array.h>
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

#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// The store tiles of the library ask the catalog for up to a hundred products at once, page by
// page: the whole call beside the same GETs made with a plain Poco client and parsed with Poco's
// own JSON parser, in one run.
namespace {

// The warm-up check derives its expected counts from these: 100 distinct products for the client,
// 100 * 10 = 1000 listings for the plain reader.
constexpr int catalogBenchProducts = 100;
constexpr int catalogBenchPages = 10;
constexpr int catalogBenchRounds = 20;

// Qt allows one application object per process, so one that already exists is kept. The locals are
// static because QCoreApplication holds on to argc by reference and to argv for its whole life,
// well past this call.
void catalogBenchApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

// A listing as the catalog gives it, with every member the client reads.
std::string catalogBenchListing(int product, int page)
{
    // Ids run from 1000 to 1099 and have to match the set of products the client asks for.
    const std::string id = std::to_string(1000 + product);
    // The rating depends on the page too and stays within 0 to 50, so copies of one product differ
    // between pages: product 50 is rated 50 on page 0 and 51 % 51 = 0 on page 1.
    return R"({"id":")" + id + R"(","title":"Game )" + id + R"(","slug":"game-)" + id + R"(","reviewsRating":)" +
           std::to_string((product + page) % 51) +
           R"(,"productState":"default","userPreferredLanguage":{"code":"en-US","inAudio":true},)"
           R"("coverHorizontal":"https://images.test/)" +
           id + R"(_cover.jpg","operatingSystems":["windows","osx","linux"],"screenshots":["https://images.test/)" +
           id + R"(_1.jpg","https://images.test/)" + id +
           R"(_2.jpg"],"tags":[{"slug":"rpg","name":"RPG"},{"slug":"action","name":"Action"},)"
           R"({"slug":"open-world","name":"Open World"}],"features":[{"slug":"single","name":"Single-player"},)"
           R"({"slug":"achievements","name":"Achievements"}]})";
}

// Every page lists all the products again: the first listing of a product wins.
std::string catalogBenchPage(int page)
{
    // The page count is written into every body, so a reader can learn from the first answer how
    // many pages there are.
    std::string body = R"({"pages":)" + std::to_string(catalogBenchPages) + R"(,"products":[)";
    for (int product = 0; product < catalogBenchProducts; ++product) {
        body += (product == 0 ? "" : ",") + catalogBenchListing(product, page);
    }
    return body + "]}";
}

struct CatalogBenchSetUp {
    tolvan::test_support::HttpsStandIn standIn;
    tolvan::fundamentals::PauseSignal pause;
    std::unique_ptr<tolvan::http::internals::ThreadedHttpClient> client;
    std::unique_ptr<tolvan::test_support::PlainAuthenticatedSender> sender;
    Poco::Net::Context::Ptr pocoContext;
    std::set<tolvan::fundamentals::ProductId> products;
    // Sum over all page bodies, used only for the average page size in the report.
    std::size_t bodyBytes = 0;

    CatalogBenchSetUp()
    {
        catalogBenchApplication();
        tolvan::http::registerQtMetaTypes();
        tolvan::http::loadSslCertificates(
            tolvan::file_system::Path(tolvan::test_support::HttpsStandIn::caCertificateFile()));
        Poco::Net::initializeSSL();
        std::vector<std::string> pages;
        for (int page = 0; page < catalogBenchPages; ++page) {
            pages.push_back(catalogBenchPage(page));
            bodyBytes += pages.back().size();
        }
        // The handler keeps its own copy of the pages, since the local vector is gone once the
        // constructor returns while requests arrive later.
        standIn.on("/v1/catalog", [pages](const tolvan::test_support::RecordedRequest& request) {
            std::size_t index = 0;
            // Pages count from zero and a query without a page number means the first one:
            // "page=3" picks pages[3]. The number conversion stops at the first character that is
            // not a digit, so further parameters may follow it.
            if (const auto at = request.query.find("page="); at != std::string::npos) {
                index = std::stoul(request.query.substr(at + 5));
            }
            // An index past the last page gets an empty object rather than a read beyond the
            // vector.
            return tolvan::test_support::ScriptedResponse::json(200, index < pages.size() ? pages[index] : "{}");
        });
        // Each benchmark of the process sets the hosts it talks to before it runs.
        const auto remote = tolvan::json::Object::parse(R"({"end_points": {"catalog": ")" + standIn.host() + R"("}})");
        tolvan::preferences::ConfigurationProvider::initialize(remote,
                                                               tolvan::preferences::EndpointOverrides::Disabled);
        client = std::make_unique<tolvan::http::internals::ThreadedHttpClient>(
            tolvan::fundamentals::stdChronoClock, std::string("TolvanBench/1.0"), 1, tolvan::fundamentals::nullOpt,
            pause, tolvan::fundamentals::nullOpt, 1);
        sender = std::make_unique<tolvan::test_support::PlainAuthenticatedSender>(
            client->selectSender(tolvan::http::HttpRequest::Type::Normal), 31);
        pocoContext = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "",
                                             tolvan::test_support::HttpsStandIn::caCertificateFile(),
                                             Poco::Net::Context::VERIFY_STRICT);
        for (int product = 0; product < catalogBenchProducts; ++product) {
            products.insert(tolvan::fundamentals::ProductId(std::to_string(1000 + product)));
        }
    }

    std::size_t throughClient()
    {
        // A new API object per call, over the shared sender: connections can be reused between
        // rounds, while nothing held in the API object itself carries over.
        tolvan::website_data::CatalogApi api(*sender, tolvan::fundamentals::AbortSignal::nonAbortable_);
        const auto listings = api.catalog(products,
                                          tolvan::website_data::StoreLocale{tolvan::website_data::CountryCode("PL"),
                                                                            tolvan::website_data::CurrencyCode("PLN")},
                                          *tolvan::fundamentals::language::Language::tryFromCode("en-US"));
        // One entry per distinct product, so the ten repeated listings of each collapse and the
        // result is 100, not 1000.
        return listings.size();
    }

    // The same ten GETs on one kept-alive connection, each body parsed whole.
    std::size_t throughPoco(Poco::Net::HTTPSClientSession& session)
    {
        std::size_t listed = 0;
        for (int page = 0; page < catalogBenchPages; ++page) {
            std::string path = "/v1/catalog?countryCode=PL&currencyCode=PLN&locale=en-US&offerIds=in:1000";
            if (page > 0) {
                path += "&page=" + std::to_string(page);
            }
            Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
            session.sendRequest(request);
            Poco::Net::HTTPResponse response;
            std::string content;
            // The body is read to its end before the next request goes out, as reuse of the
            // connection requires.
            Poco::StreamCopier::copyToString(session.receiveResponse(response), content);
            Poco::JSON::Parser parser;
            const auto document = parser.parse(content).extract<Poco::JSON::Object::Ptr>();
            // Repeats are counted, not merged: ten pages of 100 listings give 1000.
            listed += document->getArray("products")->size();
        }
        return listed;
    }
};

void catalog(benchmark::State& state)
{
    CatalogBenchSetUp setUp;
    Poco::Net::HTTPSClientSession session("127.0.0.1", setUp.standIn.port(), setUp.pocoContext);
    // Without keep-alive the plain reader could pay for a new connection and TLS handshake on each
    // GET, which would flatter the client in the quotient.
    session.setKeepAlive(true);
    // One warm round each: connections and the stand-in's threads are up before anything counts.
    if (setUp.throughClient() != catalogBenchProducts ||
        setUp.throughPoco(session) != std::size_t{catalogBenchProducts} * catalogBenchPages) {
        throw std::runtime_error("The catalog stand-in did not answer every listing.");
    }
    double clientSeconds = 0;
    double pocoSeconds = 0;
    for (auto _ : state) {
        // The readers alternate within a round, so a change in the machine's load tends to fall on
        // both.
        for (int round = 0; round < catalogBenchRounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(setUp.throughClient());
            clientSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(setUp.throughPoco(session));
            pocoSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    // Each sum covers rounds times iterations, here 20 * 1: half a second in total is reported as
    // 500 / 20 = 25 ms per whole call of ten pages.
    const double rounds = static_cast<double>(catalogBenchRounds) * static_cast<double>(state.iterations());
    state.counters["client_ms"] = clientSeconds * 1000.0 / rounds;
    state.counters["poco_ms"] = pocoSeconds * 1000.0 / rounds;
    state.counters["client/poco"] = clientSeconds / pocoSeconds;
    state.counters["page_kib"] = static_cast<double>(setUp.bodyBytes) / catalogBenchPages / 1024.0;
}

}  // namespace

// One iteration is enough because the rounds are repeated inside it. Wall time is reported, since
// a reader spends part of its time waiting on other threads.
BENCHMARK(catalog)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
