#include "frontend_communication/OverlaysMessenger.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ProductId.h"
#include "service_message_interchange/CommServiceInterface.h"

#include <tolvan_overlay_for_client.pb.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

// Fifty overlays of one game ask for their start data at once, over a communication-service facade
// whose every send takes 10 ms. The messenger asks for the game's details once (fetches, goal 1)
// and answers all fifty (answers, goal 50). While the fifty answers go out, a probe thread keeps
// taking the messenger's lock (an overlay attaching) and records its longest wait; the baseline is
// one uncontended std::mutex lock in the same run. hold_vs_send is that longest wait against one
// send: goal far below 1, as no lock hold spans a send; hold_vs_uncontended shows the wait against
// the bare lock.
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;
using tolvan::process_launching::Pid;

constexpr int overlaysBenchOverlays = 50;
constexpr auto overlaysBenchSendCost = 10ms;

class SlowOverlaysCommService : public tolvan::service_message_interchange::CommServiceInterface {
public:
    void initializeOverlay(tolvan::service_message_interchange::SequenceNumberType, const std::string&) override
    {
        std::this_thread::sleep_for(overlaysBenchSendCost);
        answers.fetch_add(1);
    }
    std::atomic<int> answers{0};
};

double overlaysBenchUncontendedLockSeconds()
{
    std::mutex mutex;
    const auto start = Clock::now();
    mutex.lock();
    mutex.unlock();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_OverlaysStartDataUnderSlowSends(benchmark::State& state)
{
    double longestWait = 0;
    int fetches = 0;
    int answers = 0;
    for (auto _ : state) {
        SlowOverlaysCommService commService;
        tolvan::frontend_communication::OverlaysMessenger messenger(commService);
        std::atomic<int> fetchCount{0};
        QObject::connect(
            &messenger, &tolvan::frontend_communication::OverlaysMessenger::fetchProductDetailsForOverlayInit,
            &messenger, [&fetchCount](const ProductId&) { fetchCount.fetch_add(1); }, Qt::DirectConnection);
        for (int pid = 1; pid <= overlaysBenchOverlays; ++pid) {
            messenger.onAboutToAttachOverlay(Pid(pid), GameReleaseKey(ProductId("8")));
        }
        std::vector<std::thread> overlays;
        for (int pid = 1; pid <= overlaysBenchOverlays; ++pid) {
            overlays.emplace_back([&messenger, pid] {
                tolvan::protocols::overlay_for_client::OverlayFrontendInitDataRequest request;
                request.set_pid(static_cast<std::uint32_t>(pid));
                messenger.handleOverlayFrontendInitDataRequest(static_cast<unsigned int>(pid), request);
            });
        }
        for (auto& overlay : overlays) {
            overlay.join();
        }

        std::atomic<bool> answering{true};
        Clock::duration probeLongest{};
        std::thread probe([&messenger, &answering, &probeLongest] {
            int pid = 1000;
            while (answering.load()) {
                const auto start = Clock::now();
                messenger.onAboutToAttachOverlay(Pid(++pid), GameReleaseKey(ProductId("9")));
                probeLongest = std::max(probeLongest, Clock::now() - start);
                std::this_thread::yield();
            }
        });
        messenger.initializeOverlay(ProductId("8"), R"({"Config":{}})");
        answering.store(false);
        probe.join();
        longestWait = std::max(longestWait, std::chrono::duration<double>(probeLongest).count());
        fetches = fetchCount.load();
        answers = commService.answers.load();
    }
    const double uncontended = overlaysBenchUncontendedLockSeconds();
    state.counters["fetches"] = fetches;
    state.counters["answers"] = answers;
    state.counters["longest_wait_us"] = longestWait * 1e6;
    state.counters["uncontended_lock_us"] = uncontended * 1e6;
    state.counters["hold_vs_send"] = longestWait / std::chrono::duration<double>(overlaysBenchSendCost).count();
    state.counters["hold_vs_uncontended"] = uncontended > 0 ? longestWait / uncontended : 0;
}

BENCHMARK(BM_OverlaysStartDataUnderSlowSends)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
