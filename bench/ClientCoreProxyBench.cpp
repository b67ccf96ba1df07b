/*
 * Measures what one call of the proxy's serviceCalls costs, first with nothing added to the queue
 * and then with a full batch of notifications. A core is started on a temporary database and
 * pumped until it is initialised; only then do the rounds collect their samples. Each round takes
 * an idle sample, a loaded one and a baseline one, and the medians are printed at the end. The
 * core is pumped again until it is gone before the proxy is destroyed and the database serialiser
 * is shut down.
 */
#include "client_application/MessageQueuesHolder.h"
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"
#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/CoreStatusListener.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "client_core/tests/ClientCoreTestSupport.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/SingleGameMode.h"
#include "scheduling/SleepController.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"
#include "ui/UpdateModeProduct.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

// The proxy's main-thread step as the application runs it every 0.1 s, with an initialised core on a
// main database of its own: idle, and with 10,000 core notifications queued. Beside it, in the same
// run, a loop of 10,000 calls of a std::function.
namespace {

using ProxyBenchClock = std::chrono::steady_clock;
constexpr int proxyBenchNotifications = 10'000;
constexpr int proxyBenchRounds = 20;

void proxyBenchApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tolvan_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

// Takes its values by copy, so sorting leaves the caller's samples in order. For 20 samples it
// returns index 10, the upper of the two middle values. The list must not be empty.
double proxyBenchMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Takes the callable as its own type rather than as a std::function, so the timer adds no indirect
// call of that kind to a workload that is itself compared with such calls.
template <typename Work>
double proxyBenchMicroseconds(Work work)
{
    const auto start = ProxyBenchClock::now();
    work();
    return std::chrono::duration<double, std::micro>(ProxyBenchClock::now() - start).count();
}

void clientCoreProxyServiceCalls(benchmark::State& state)
{
    proxyBenchApplication();
    const tolvan::test_support::TemporaryDirectory folder;
    tolvan::test_support::MainDatabaseTest::prepareMainDatabase(folder.path().string());
    // Started once the database is prepared and shut down only after the inner block has destroyed
    // the proxy.
    TolvanClient::StorageDBSerializer::Start();
    // The process's message queues, registered before any core as the application's entry does: the
    // core's game-data observer listens on one, and its service call drains the disk-size imports of
    // another (without it, every call would fail to find the queue and throw).
    const tolvan::client_application::MessageQueuesHolder messageQueues;
    auto http = TolvanClient::core_test::makeSignedOutManager();
    tolvan::fundamentals::PauseSignal pauseSignal;
    TolvanClient::CoreNotificationQueue queue;
    tolvan::fundamentals::SingleGameMode singleGameMode;
    tolvan::service_message_interchange::CommServiceInterface commService;
    tolvan::fundamentals::Optional<tolvan::fundamentals::StreamingPlatform> streamingPlatform;
    TolvanClient::ClientCoreProxyParts parts;
    // The parts are handed to the proxy's constructor, so these settings have to be made before it
    // is built.
    parts.keepCommServiceAlive = [] { return false; };
    parts.coreParts.startFatalErrorHandler = false;
    std::vector<double> idle;
    std::vector<double> loaded;
    std::vector<double> baseline;
    {
        TolvanClient::ClientCoreProxy proxy(
            {}, {}, tolvan::scheduling::SleepController::nonSleepable_, tolvan::connectivity::ApiStatus::Online, {},
            singleGameMode, commService, streamingPlatform, [] { return tolvan::presence::PresenceInformation{}; },
            [] { return tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>(); }, parts);
        // The core is not ready when this returns: the pump below keeps calling serviceCalls until
        // the proxy reports it initialised, which keeps the startup out of the samples.
        proxy.startClientCore(*http, pauseSignal, queue);
        TolvanClient::core_test::pumpUntil([&proxy] { proxy.serviceCalls(); },
                                           [&proxy] { return proxy.isCoreInitialized(); });
        // Counts the calls of the baseline loop, not the notifications. DoNotOptimize keeps the
        // increments from being folded into one addition.
        int delivered = 0;
        std::function<void()> call = [&delivered] { benchmark::DoNotOptimize(++delivered); };
        for (auto _ : state) {
            for (int round = 0; round < proxyBenchRounds; ++round) {
                // Taken before this round's notifications are queued, so the sample shows the step
                // without the batch.
                idle.push_back(proxyBenchMicroseconds([&proxy] { proxy.serviceCalls(); }));
                for (int index = 0; index < proxyBenchNotifications; ++index) {
                    // Queueing happens outside the timer, so building 10,000 notifications does
                    // not count towards the loaded sample.
                    queue.enqueue(TolvanClient::makeCoreNotification<TolvanClient::CoreStatusListener>(
                        [](TolvanClient::CoreStatusListener* listener) {
                            listener->onInternetConnectionStateChanged(true);
                        }));
                }
                loaded.push_back(proxyBenchMicroseconds([&proxy] { proxy.serviceCalls(); }));
                baseline.push_back(proxyBenchMicroseconds([&call] {
                    for (int index = 0; index < proxyBenchNotifications; ++index) {
                        call();
                    }
                }));
            }
        }
        // Only asks for the shutdown. The pump that follows goes on calling serviceCalls until the
        // core no longer exists, so the proxy is not destroyed around a live core.
        proxy.handleRequestShutdown();
        TolvanClient::core_test::pumpUntil([&proxy] { proxy.serviceCalls(); },
                                           [&proxy] { return !proxy.isCoreConstructed(); });
    }
    TolvanClient::StorageDBSerializer::Shutdown();
    // Medians keep a single slow round, for instance one interrupted by the system, from shifting
    // the result.
    const double idleUs = proxyBenchMedian(idle);
    const double loadedUs = proxyBenchMedian(loaded);
    const double baselineUs = proxyBenchMedian(baseline);
    // At one step every 0.1 s, the goal of 1000 us comes to 1 % of the main thread's time.
    std::printf("\nproxy serviceCalls idle: %.1f us (goal < 1000 us)\n", idleUs);
    std::printf("proxy serviceCalls with %d notifications: %.1f us; %d std::function calls: %.1f us\n",
                proxyBenchNotifications, loadedUs, proxyBenchNotifications, baselineUs);
    // Both sides cover 10,000 items, so the quotient is also the cost of one notification in
    // std::function calls: 600 us against 200 us gives 3.00.
    std::printf("ratio serviceCalls with notifications / std::function loop: %.2f (goal <= 3)\n",
                loadedUs / baselineUs);
}

// Real time is reported rather than CPU time, so waiting during startup and shutdown is included
// in the figure for the whole run; the printed medians are measured separately.
BENCHMARK(clientCoreProxyServiceCalls)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
