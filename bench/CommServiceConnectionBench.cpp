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
// answered ACCEPTED by the stand-in, their round trips from queueing to success, beside the
// stand-in's own raw-client round trip of the same frame in the same run (goal: within 1.5 times).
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

void reportLinkRoundTrips(benchmark::State& state, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(micros.size()), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = micros.empty() ? 0 : micros[micros.size() / 2];
    state.counters["p99_us"] = micros.empty() ? 0 : micros[micros.size() * 99 / 100];
}

void BM_LinkRequestsAnsweredAccepted(benchmark::State& state)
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
    std::vector<double> micros;
    micros.reserve(linkBenchRequests);
    QObject::connect(&connection, &linkBench::internals::CommServiceConnection::requestSucceeded,
                     [&](std::uint32_t oseq, const std::string&) {
                         const auto now = LinkBenchClock::now();
                         const std::lock_guard lock(mutex);
                         micros.push_back(std::chrono::duration<double, std::micro>(now - started[oseq]).count());
                         answered.notify_all();
                     });
    const std::string clientId(190, 'c');
    for (auto _ : state) {
        for (int index = 0; index < linkBenchRequests; ++index) {
            const auto start = LinkBenchClock::now();
            const std::lock_guard lock(mutex);
            const std::uint32_t oseq =
                connection.queueAbortStorageSynchronizationRequest(clientId, std::chrono::minutes(1), 1);
            started[oseq] = start;
        }
        std::unique_lock lock(mutex);
        if (!answered.wait_for(lock, std::chrono::minutes(5),
                               [&] { return micros.size() == static_cast<std::size_t>(linkBenchRequests); })) {
            state.SkipWithError("answers missing");
        }
    }
    connection.stop(false);
    reportLinkRoundTrips(state, micros);
}

void BM_StandInRawRoundTripOfTheSameFrame(benchmark::State& state)
{
    tolvan::test_support::LocalServiceStandIn standIn;
    standIn.setAnswer(1, 56, {.code = 202});
    tolvan::test_support::RawFrameClient client(standIn.address(), standIn.port());
    tolvan::protocols::communication_service::AbortStorageSynchronizationRequest request;
    request.set_client_id(std::string(190, 'c'));
    const std::string frame = linkBench::internals::prepareMessageToSend(
        1, 77, std::nullopt, 56, request.SerializeAsString(), std::nullopt, "", nullptr);
    std::vector<double> micros;
    micros.reserve(linkBenchRequests);
    for (auto _ : state) {
        for (int index = 0; index < linkBenchRequests; ++index) {
            const auto start = LinkBenchClock::now();
            client.write(frame);
            if (!client.readFrame(std::chrono::minutes(1))) {
                state.SkipWithError("no answer");
                return;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(LinkBenchClock::now() - start).count());
        }
    }
    reportLinkRoundTrips(state, micros);
}

}  // namespace

BENCHMARK(BM_LinkRequestsAnsweredAccepted)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StandInRawRoundTripOfTheSameFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
