#include "service_message_interchange/CommProtocolWriter.h"
#include "service_message_interchange/CommServiceLauncher.h"
#include "service_message_interchange/internals/CommServiceConnection.h"
#include "service_message_interchange/internals/GenericQovPbWriter.h"

#include "authentication/UserOnlineState.h"
#include "fundamentals/StdChronoClock.h"
#include "test_support/InProcessCommService.h"
#include "test_support/LocalServiceStandIn.h"

#include <benchmark/benchmark.h>

#include <qov_pb.pb.h>
#include <tolvan_communication_service.pb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The link under a load of requests: 10,000 requests of 200 bytes queued from one thread and
// answered ACCEPTED by the stand-in, beside the stand-in's own raw-client round trip of the same
// frame, 10,000 times one after the other, in the same run. Printed: requests per second and the
// median and p99 round trip of each, and link_per_raw_ratio, the link's time per request over the
// raw client's (goal: at most 1.5). The link's round trips run from queueing to success, so they
// include the wait behind the requests queued before; only the time per request compares like
// with like.
namespace {

namespace linkBench = tolvan::service_message_interchange;
using LinkBenchClock = std::chrono::steady_clock;
constexpr int linkBenchRequests = 10'000;

class LinkBenchOnlineState : public tolvan::authentication::UserOnlineState {
public:
    bool isUserLoggedIn() override { return true; }
    bool isUserLoggedInAndOnline() override { return true; }
    bool isOffline() override { return false; }
};

struct LinkBenchRun {
    std::vector<double> micros;
    double seconds = 0;
};

void reportLinkRoundTrips(benchmark::State& state, const std::string& prefix, LinkBenchRun& run)
{
    std::sort(run.micros.begin(), run.micros.end());
    state.counters[prefix + "_requests_per_s"] =
        run.seconds > 0 ? static_cast<double>(run.micros.size()) / run.seconds : 0;
    state.counters[prefix + "_p50_us"] = run.micros.empty() ? 0 : run.micros[run.micros.size() / 2];
    state.counters[prefix + "_p99_us"] = run.micros.empty() ? 0 : run.micros[run.micros.size() * 99 / 100];
}

// The link's run: every request queued at once, then waited for.
bool linkBenchQueuedRequests(LinkBenchRun& run)
{
    tolvan::test_support::LocalServiceStandIn standIn;
    standIn.setAnswer(1, 56, {.code = 202});
    LinkBenchOnlineState online;
    linkBench::internals::CommServiceConnection connection(
        std::make_unique<linkBench::CommServiceLauncher>(
            std::make_unique<tolvan::test_support::InProcessCommServiceController>()),
        online, standIn.port(), std::chrono::milliseconds(10), 1, tolvan::fundamentals::stdChronoClock);
    connection.start();
    std::mutex mutex;
    std::condition_variable answered;
    std::unordered_map<std::uint32_t, LinkBenchClock::time_point> started;
    run.micros.reserve(linkBenchRequests);
    QObject::connect(&connection, &linkBench::internals::CommServiceConnection::requestSucceeded,
                     [&](std::uint32_t oseq, const std::string&) {
                         const auto now = LinkBenchClock::now();
                         const std::lock_guard lock(mutex);
                         run.micros.push_back(std::chrono::duration<double, std::micro>(now - started[oseq]).count());
                         answered.notify_all();
                     });
    if (!connection.isConnected() || !standIn.waitForConnection(std::chrono::minutes(1))) {
        return false;
    }
    const std::string clientId(190, 'c');
    const auto begin = LinkBenchClock::now();
    for (int index = 0; index < linkBenchRequests; ++index) {
        const auto start = LinkBenchClock::now();
        const std::lock_guard lock(mutex);
        const std::uint32_t oseq =
            connection.queueAbortStorageSynchronizationRequest(clientId, std::chrono::minutes(1), 1);
        if (oseq == 0) {
            return false;
        }
        started[oseq] = start;
    }
    std::unique_lock lock(mutex);
    const bool all = answered.wait_for(lock, std::chrono::minutes(5), [&] {
        return run.micros.size() == static_cast<std::size_t>(linkBenchRequests);
    });
    run.seconds = std::chrono::duration<double>(LinkBenchClock::now() - begin).count();
    lock.unlock();
    connection.stop(false);
    return all;
}

// The raw client's run: one frame written and its answer read, one after the other.
bool linkBenchRawRoundTrips(LinkBenchRun& run)
{
    tolvan::test_support::LocalServiceStandIn standIn;
    standIn.setAnswer(1, 56, {.code = 202});
    tolvan::test_support::RawFrameClient client(standIn.address(), standIn.port());
    tolvan::protocols::communication_service::AbortStorageSynchronizationRequest request;
    request.set_client_id(std::string(190, 'c'));
    const std::string frame = linkBench::internals::prepareMessageToSend(
        1, 77, std::nullopt, 56, request.SerializeAsString(), std::nullopt, "", nullptr);
    run.micros.reserve(linkBenchRequests);
    const auto begin = LinkBenchClock::now();
    for (int index = 0; index < linkBenchRequests; ++index) {
        const auto start = LinkBenchClock::now();
        client.write(frame);
        if (!client.readFrame(std::chrono::minutes(1))) {
            return false;
        }
        run.micros.push_back(std::chrono::duration<double, std::micro>(LinkBenchClock::now() - start).count());
    }
    run.seconds = std::chrono::duration<double>(LinkBenchClock::now() - begin).count();
    return true;
}

void BM_LinkRequestsAgainstRawRoundTrips(benchmark::State& state)
{
    LinkBenchRun link;
    LinkBenchRun raw;
    for (auto _ : state) {
        link = LinkBenchRun();
        raw = LinkBenchRun();
        if (!linkBenchQueuedRequests(link)) {
            state.SkipWithError("answers missing");
            return;
        }
        if (!linkBenchRawRoundTrips(raw)) {
            state.SkipWithError("no answer");
            return;
        }
    }
    reportLinkRoundTrips(state, "link", link);
    reportLinkRoundTrips(state, "raw", raw);
    state.counters["link_per_raw_ratio"] = raw.seconds > 0 ? link.seconds / raw.seconds : 0;
}

}  // namespace

BENCHMARK(BM_LinkRequestsAgainstRawRoundTrips)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
