/*
 * Compares the time of a first cloud-save upload with that of a plain loop of HTTPS PUTs to the
 * same storage. The save files are written to a temporary folder, the loop runs first, and only
 * then is the link started and pumped until it is connected. The synchroniser blocks on a thread
 * of its own, while the main thread keeps calling the link's serviceCalls until the result is
 * ready. The blocked thread measures its own CPU time, which is set against the wall time of the
 * synchronisation.
 */
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/AbortSignal.h"
#include "product_management/CloudSavesConfiguration.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "test_support/CloudStorageStandIn.h"
#include "test_support/CommServiceStandInLink.h"
#include "test_support/FileContents.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/TemporaryDirectory.h"
#include "website_data/ProductAuthorization.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/StreamCopier.h>

#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

// A first cloud-save synchronisation of 1,000 files of 64 KiB: synchroniser, communication-service
// stand-in and its storage over TLS on loopback, against the plain loop of HTTPS PUTs of the same
// files to the same storage in the same run (goal: at most 1.5 times the loop). The main thread
// ticks the link every 10 ms as the client's main loop does; the CPU of the thread that waits in
// the synchroniser is printed against the wall time (goal: under 5 %).
namespace {

using namespace tolvan;

// Together these make 62.5 MiB of content for each side of the comparison.
constexpr int firstSyncFileCount = 1000;
constexpr std::size_t firstSyncFileSize = 64 * 1024;

double firstSyncSecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The clock counts only the CPU time of the calling thread, so both readings of a difference must
// be taken on the thread being measured. Seconds and nanoseconds are joined: 2 s and 500,000,000
// ns give 2.5.
double firstSyncThreadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The files on disk, the paths of the baseline and the final lookup all take their names from
// here, so they stay in step.
std::string firstSyncFileName(int index)
{
    return "save-" + std::to_string(index) + ".sav";
}

// The baseline: one TLS session and one PUT per file, as the storage stand-in's own client does.
void firstSyncPutAll(test_support::CloudStorageStandIn& cloud, const std::string& bytes)
{
    static const Poco::Net::Context::Ptr context =
        new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "",
                               test_support::HttpsStandIn::caCertificateFile(), Poco::Net::Context::VERIFY_STRICT);
    for (int index = 0; index < firstSyncFileCount; ++index) {
        // The session is local to the pass, so the cost of connecting is paid for each of the
        // files.
        Poco::Net::HTTPSClientSession session("127.0.0.1", cloud.storage().port(), context);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_PUT,
                                       "/storage/baseline/saves/" + firstSyncFileName(index),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("Authorization", cloud.storageCredential());
        // Announces the exact length of the body, which has to equal the number of bytes written
        // to the stream below.
        request.setContentLength(static_cast<std::streamsize>(bytes.size()));
        session.sendRequest(request) << bytes;
        Poco::Net::HTTPResponse response;
        std::string answer;
        // Reads the answer to its end before the session closes, so each PUT is a full round trip
        // and the loop never has two in flight.
        Poco::StreamCopier::copyToString(session.receiveResponse(response), answer);
        benchmark::DoNotOptimize(answer);
    }
}

void cloudSavesFirstSyncAgainstPuts(benchmark::State& state)
{
    const std::string bytes(firstSyncFileSize, 's');
    for (auto _ : state) {
        test_support::TemporaryDirectory root;
        const auto saves = root / "saves";
        for (int index = 0; index < firstSyncFileCount; ++index) {
            test_support::writeFileContents(saves / firstSyncFileName(index), bytes);
        }
        test_support::CommServiceStandInLink service;

        // Runs before the link is started, so the baseline does not share its time with the link's
        // work. Its files go to a path of their own under baseline.
        const auto putsStart = std::chrono::steady_clock::now();
        firstSyncPutAll(service.storage, bytes);
        const double puts = firstSyncSecondsSince(putsStart);

        service.link.start("", "", "");
        // Connecting needs the calls of serviceCalls made here, and it lies outside both measured
        // spans.
        while (!service.link.isConnected()) {
            service.link.serviceCalls();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cloud_storage::CloudSavesSynchronizer synchronizer(
            std::make_unique<service_message_interchange::ClientServiceInterface>(), service.link, service.online);
        product_management::CloudSavesLocationSet locations;
        locations.insert(product_management::CloudSavesLocation("saves", saves.string(), QRegularExpression()));
        // The product id 5 recurs in the configuration, the authorisation and the call, and the
        // names client-5 and saves are used again to look up the uploaded file.
        const product_management::CloudSavesConfiguration configuration(fundamentals::ProductId("5"), locations, true);
        const website_data::ProductAuthorization authorization(fundamentals::ProductId("5"), "client-5", "secret-5",
                                                               std::chrono::system_clock::now());
        fundamentals::AbortSignal abort;
        double waitingCpu = 0;
        const auto syncStart = std::chrono::steady_clock::now();
        // The explicit launch policy forces a separate thread; a deferred task would never become
        // ready in the loop below. The lambda works on locals by reference, which stay valid
        // because the function collects the result before they go out of scope.
        auto result = std::async(std::launch::async, [&] {
            const double cpuStart = firstSyncThreadCpuSeconds();
            const auto outcome = synchronizer.syncIfPossible(
                static_cast<cloud_storage::CloudSyncAttribute>(0x4F),
                service_message_interchange::CloudSyncContext::GameEnd, fundamentals::ProductId("5"), 77ULL,
                authorization, configuration, (root / "game").string(),
                protocols::communication_service::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT,
                protocols::communication_service::SYNCHRONIZATION_MODIFIER_NONE, true, std::chrono::minutes(10), abort,
                {}, 7500, 1000);
            waitingCpu = firstSyncThreadCpuSeconds() - cpuStart;
            return outcome;
        });
        // The wait is both the tick of the link and the test for completion. It returns as soon as
        // the result is ready, so the last tick does not add a full 10 ms to the time.
        while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            service.link.serviceCalls();
        }
        // Hands on an exception from the thread, if there was one, and makes its write to
        // waitingCpu visible here, so that value is read only afterwards.
        const auto outcome = result.get();
        // Taken before the link is stopped, so the shutdown is not charged to the synchronisation.
        const double sync = firstSyncSecondsSince(syncStart);
        service.link.stop(false);

        const double ratio = sync / puts;
        state.counters["sync/puts"] = ratio;
        // The lookup uses 999, the index of the last file, which is firstSyncFileCount minus 1, so
        // the two numbers go together.
        std::printf("first cloud sync of %d files of %zu KiB: %.1f ms (result %d, %s), %d HTTPS PUTs: %.1f ms, ratio "
                    "%.2f (goal <= 1.5)\n",
                    firstSyncFileCount, firstSyncFileSize / 1024, sync * 1000, static_cast<int>(outcome),
                    service.storage.remoteFile("client-5", "saves", firstSyncFileName(999)) ? "all up" : "NOT UP",
                    firstSyncFileCount, puts * 1000, ratio);
        // With 0.2 s of CPU in a synchronisation of 10 s, this prints 200.00 ms and 2.00 %.
        std::printf("CPU of the waiting thread: %.2f ms, %.2f %% of the wall time (goal < 5 %%)\n", waitingCpu * 1000,
                    waitingCpu / sync * 100);
    }
}

}  // namespace

// A single iteration already moves every file twice, once for each side.
BENCHMARK(cloudSavesFirstSyncAgainstPuts)->Unit(benchmark::kMillisecond)->Iterations(1);
