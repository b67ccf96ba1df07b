/*
 * Times the same 4,000 HTTPS downloads twice in one benchmark iteration, first through the
 * downloader and then through blocking Poco threads, and reports both rates, their ratio and the
 * growth in threads. Both passes take their paths from one helper and their bodies from one local
 * server object, so the load is equal. The downloader pass is driven from the benchmark's own
 * thread: it queues the requests, then turns serviceCalls() until a signal has come for each
 * release. The Poco threads share out the files through an atomic counter. The passes run one
 * after the other, so neither time contains the other.
 */
#include "file_system/Path.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/PlatformSetup.h"
#include "http/internals/ThreadedHttpClient.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "test_support/TemporaryDirectory.h"
#include "website_data/WebCacheDownloader.h"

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
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The web-cache downloader fetching 1,000 releases of 4 pictures of 16 KiB from the loopback CDN,
// against 12 plain Poco HTTPS clients fetching the same files, in one run.
namespace {

constexpr int downloaderBenchReleases = 1000;
constexpr int downloaderBenchPictures = 4;
constexpr int downloaderBenchPocoClients = 12;

// Qt allows one application object per process, so an instance that already exists is kept. Qt
// also holds on to argc and argv for the life of the application, which is why they are static and
// not locals.
void downloaderBenchApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

int downloaderBenchThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The match at position 0 accepts the label only at the start of a line. The label is 8
        // characters long, so substr(8) leaves the tab and the number, and stoi skips the tab:
        // "Threads:\t19" gives 19. Without such a line the result is 0.
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return 0;
}

// Release 3, picture 2 gives "/r/3/p2.png". The leading "/r/" has to stay equal to the prefix
// registered on the server object in the benchmark.
std::string downloaderBenchPath(int release, int picture)
{
    return "/r/" + std::to_string(release) + "/p" + std::to_string(picture) + ".png";
}

void BM_WebCacheDownloaderAgainstPoco(benchmark::State& state)
{
    downloaderBenchApplication();
    tolvan::http::registerQtMetaTypes();
    tolvan::http::loadSslCertificates(
        tolvan::file_system::Path(tolvan::test_support::HttpsStandIn::caCertificateFile()));
    Poco::Net::initializeSSL();
    tolvan::test_support::HttpsStandIn cdn(tolvan::test_support::HttpsStandIn::Options{"127.0.0.2", false});
    cdn.onPrefix("/r/", [](const tolvan::test_support::RecordedRequest&) {
        tolvan::test_support::ScriptedResponse response;
        // 4,000 bodies of 16,384 bytes make 62.5 MiB for each pass.
        response.generatedBodySize = 16 * 1024;
        return response;
    });
    for (auto _ : state) {
        // Declared before the downloader, so the directory outlives the object that is given a
        // cache path inside it.
        tolvan::test_support::TemporaryDirectory directory;
        tolvan::fundamentals::PauseSignal pause;
        // The last argument is the same constant that sets the number of Poco threads, so changing
        // it changes both passes.
        tolvan::http::internals::ThreadedHttpClient client(
            tolvan::fundamentals::stdChronoClock, std::string("TolvanBench/1.0"), 1, tolvan::fundamentals::nullOpt,
            pause, tolvan::fundamentals::nullOpt, downloaderBenchPocoClients);
        tolvan::test_support::PlainAuthenticatedSender sender(
            client.selectSender(tolvan::http::HttpRequest::Type::Normal), 7);
        tolvan::service_message_interchange::ClientServiceInterface service;
        // The count covers the whole process. Taking it after the client and sender are built puts
        // the threads already running by then into the baseline, not into the extra ones.
        const int threadsBefore = downloaderBenchThreadCount();
        int peakThreads = threadsBefore;
        int finishedReleases = 0;
        int downloaded = 0;
        double downloaderSeconds = 0;
        {
            tolvan::website_data::WebCacheDownloader downloader(service, (directory.path() / "cache").string(), sender,
                                                                [] { return std::set<std::string>{}; });
            // The status is ignored here: a release counts as finished whatever its outcome, and
            // missing pictures show up in the separate sum. The counters are plain ints, so the
            // signal has to come from the thread that polls them; a functor connected without a
            // context object runs directly in the emitting thread.
            QObject::connect(
                &downloader, &tolvan::website_data::WebCacheDownloader::resourceDownloaded,
                [&finishedReleases, &downloaded](const tolvan::fundamentals::GameReleaseKey&,
                                                 tolvan::website_data::WebCacheDownloaderRequestStatus,
                                                 const std::vector<tolvan::website_data::ResourceInfo>& resources) {
                    ++finishedReleases;
                    downloaded += static_cast<int>(resources.size());
                });
            downloader.setDownloadsEnabled(true);
            const auto start = std::chrono::steady_clock::now();
            for (int release = 0; release < downloaderBenchReleases; ++release) {
                std::map<std::string, std::string> pictures;
                for (int picture = 0; picture < downloaderBenchPictures; ++picture) {
                    pictures["p" + std::to_string(picture)] = cdn.url(downloaderBenchPath(release, picture));
                }
                downloader.requestProductResources(
                    7, tolvan::fundamentals::GameReleaseKey("qov_" + std::to_string(release)), pictures,
                    tolvan::fundamentals::nullOpt);
            }
            // Nothing else drives the downloader from this thread, so the loop calls it without
            // sleeping. The thread count is a sample per turn: a thread that starts and ends
            // between two samples is not seen.
            while (finishedReleases < downloaderBenchReleases) {
                downloader.serviceCalls();
                peakThreads = std::max(peakThreads, downloaderBenchThreadCount());
            }
            // Read before the block closes, so tearing down the downloader is not part of its
            // time.
            downloaderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }

        Poco::Net::Context::Ptr context = new Poco::Net::Context(
            Poco::Net::Context::TLS_CLIENT_USE, "", "", tolvan::test_support::HttpsStandIn::caCertificateFile(),
            Poco::Net::Context::VERIFY_STRICT);
        // Hands out file numbers: next++ gives each number to one thread. Item 7 becomes release 7
        // / 4 = 1, picture 7 % 4 = 3. A thread stops at its first number of 4,000 or more.
        std::atomic<int> next{0};
        std::atomic<long long> pocoBytes{0};
        const auto pocoStart = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (int index = 0; index < downloaderBenchPocoClients; ++index) {
            clients.emplace_back([&cdn, &context, &next, &pocoBytes] {
                // One session per thread, kept alive, so the TLS handshake need not be repeated
                // for each file. The connection is made after the clock has started and is
                // therefore timed.
                Poco::Net::HTTPSClientSession session("127.0.0.2", cdn.port(), context);
                session.setKeepAlive(true);
                for (int item = next++; item < downloaderBenchReleases * downloaderBenchPictures; item = next++) {
                    Poco::Net::HTTPRequest request(
                        Poco::Net::HTTPRequest::HTTP_GET,
                        downloaderBenchPath(item / downloaderBenchPictures, item % downloaderBenchPictures),
                        Poco::Net::HTTPMessage::HTTP_1_1);
                    session.sendRequest(request);
                    Poco::Net::HTTPResponse response;
                    std::ostringstream body;
                    // Reads the body to its end, which a kept-alive connection needs before the
                    // next request can go out on it.
                    Poco::StreamCopier::copyStream(session.receiveResponse(response), body);
                    std::ofstream("/dev/null") << body.str();
                    pocoBytes += static_cast<long long>(body.str().size());
                }
            });
        }
        for (std::thread& thread : clients) {
            thread.join();
        }
        const double pocoSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pocoStart).count();
        // Catches releases that were reported finished with fewer than 4 resources, which the
        // waiting loop lets through.
        if (downloaded != downloaderBenchReleases * downloaderBenchPictures) {
            state.SkipWithError("the downloader missed pictures");
        }
        const double files = downloaderBenchReleases * downloaderBenchPictures;
        state.counters["downloader_files_per_s"] = files / downloaderSeconds;
        state.counters["poco_files_per_s"] = files / pocoSeconds;
        // Above 1 the downloader was faster: 6 s for Poco against 3 s for the downloader gives 2.
        state.counters["throughput_ratio"] = pocoSeconds / downloaderSeconds;
        state.counters["peak_extra_threads"] = peakThreads - threadsBefore;
    }
}

}  // namespace

BENCHMARK(BM_WebCacheDownloaderAgainstPoco)->Iterations(1)->Unit(benchmark::kSecond);
