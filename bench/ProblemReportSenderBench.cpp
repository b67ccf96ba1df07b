/*
 * Times handing distinct reports to the process-wide sender from several threads and, in a second
 * benchmark, generating such bodies on one thread. Both set the sender up through
 * initialiseSenderBench and uninitialise it at the end, as they share the one instance. The first
 * fails its run if any send was not accepted. No ratio is computed here: the two reported times
 * are to be read side by side.
 */
#include "fundamentals/StdChronoClock.h"
#include "problem_reports/InitializationFailedType.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports_transport/ProblemReportPoster.h"

#include <Poco/JSON/Object.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// 1,000 problem reports of distinct kinds raised from 8 threads through the sender, with the poster
// as its transport, beside building the same 1,000 JSON bodies alone. The poster's thread never
// turns its event loop here, as a service that never answers: a raiser must still only pay for the
// body and the hand-over.
namespace {

using namespace tolvan;

constexpr int senderBenchReports = 1000;
constexpr int senderBenchThreads = 8;

// Everything but the subtype is fixed, so the subtype alone makes one report a different kind from
// another.
class SenderBenchReport : public problem_reports::InitializationFailedType {
public:
    explicit SenderBenchReport(std::string subtype)
        : InitializationFailedType(std::move(subtype), std::string("3"), std::string("failed"), fundamentals::nullOpt)
    {
    }
};

const std::string senderBenchClientId = "bench-client";

// The transport may be null, as in the benchmark that builds bodies and sends nothing.
void initialiseSenderBench(std::shared_ptr<problem_reports::ProblemReportTransport> transport)
{
    auto& sender = problem_reports::ProblemReportSender::instance();
    // The host lies under a reserved top-level name that does not resolve, so no report can reach
    // a real service.
    sender.initialise(
        fundamentals::stdChronoClock, true, [] { return std::string("https://events.invalid"); }, "master",
        "QOV Tolvan", fundamentals::Version(2, 0, 0, 1), senderBenchClientId);
    sender.registerProviderForKey("User-Agent", [] { return fundamentals::Optional<std::string>("bench/1"); });
    sender.setTransport(std::move(transport));
}

void BM_ProblemReportsRaisedFromEightThreads(benchmark::State& state)
{
    auto poster = std::make_shared<problem_reports_transport::ProblemReportPoster>();
    initialiseSenderBench(poster);
    int round = 0;
    for (auto _ : state) {
        // The round becomes part of the subtype, which keeps kinds distinct across iterations as
        // well as within one.
        ++round;
        std::atomic<int> handedOver{0};
        std::vector<std::thread> raisers;
        for (int thread = 0; thread < senderBenchThreads; ++thread) {
            // The thread number is copied because the loop goes on changing it. The counter is
            // shared by reference, which holds because the threads are joined before it goes out
            // of scope.
            raisers.emplace_back([thread, round, &handedOver] {
                // Thread 3 takes reports 3, 11, 19 and so on up to 995. That is 125 for each
                // thread, with no report taken twice.
                for (int report = thread; report < senderBenchReports; report += senderBenchThreads) {
                    // A kind never raised before, so no cool-down drops it.
                    handedOver += problem_reports::ProblemReportSender::instance().send<SenderBenchReport>(
                                      "bench_" + std::to_string(round) + "_" + std::to_string(report))
                                      ? 1
                                      : 0;
                }
            });
        }
        for (auto& raiser : raisers) {
            raiser.join();
        }
        if (handedOver != senderBenchReports) {
            state.SkipWithError("a report was not handed over");
        }
    }
    // The local pointer keeps the poster alive while the sender lets go of it and is
    // uninitialised.
    problem_reports::ProblemReportSender::instance().setTransport(nullptr);
    problem_reports::ProblemReportSender::instance().uninitialise();
}
// The raising happens on other threads, whose processor time the main thread's own figure would
// miss.
BENCHMARK(BM_ProblemReportsRaisedFromEightThreads)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ProblemReportBodiesAlone(benchmark::State& state)
{
    initialiseSenderBench(nullptr);
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int report = 0; report < senderBenchReports; ++report) {
            // The subtypes follow the same pattern as in the threaded benchmark, so the bodies are
            // alike in size.
            const SenderBenchReport built("bench_" + std::to_string(round) + "_" + std::to_string(report));
            benchmark::DoNotOptimize(built.generateData());
        }
    }
    problem_reports::ProblemReportSender::instance().uninitialise();
}
BENCHMARK(BM_ProblemReportBodiesAlone)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
