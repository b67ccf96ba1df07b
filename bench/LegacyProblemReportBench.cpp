/*
 * Times the legacy reporter and a bare tail-and-Base64 loop over the same log files, and publishes
 * both times and their ratio as counters. Setup writes the logs, initialises the shared sender and
 * gives it a transport before the reporter is enabled. Reports then go through the reporter with
 * the list of log paths, while the baseline opens those paths directly. Teardown takes the test
 * clock and the transport back out of the shared objects before the locals behind them go away.
 */
#include "file_system/FileContents.h"
#include "file_system/Path.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/StringAlgorithms.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports_transport/ProblemReportPoster.h"
#include "test_support/ManualClock.h"
#include "test_support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// An older form-based problem report with five attached 1 MB log files, built and queued 1,000
// times on the raiser's thread (the cool-down moved past by the test clock each time), against
// reading the same five 5,120-byte tails and Base64-encoding them in the same run. The poster's
// event loop never turns, as a host that never answers: the raiser pays only for the report.
namespace {

using namespace tolvan;
using LegacyBenchClock = std::chrono::steady_clock;

constexpr int legacyBenchReports = 1000;
// Five files for each of 1,000 reports make 5,000 tail reads in the baseline, or 25,600,000 bytes
// before encoding.
constexpr int legacyBenchFiles = 5;
constexpr std::size_t legacyBenchFileBytes = 1024 * 1024;
constexpr long long legacyBenchTail = 5120;

double legacyBenchMilliseconds(LegacyBenchClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_LegacyReportWithFiveLogsAgainstTailsAndBase64(benchmark::State& state)
{
    const test_support::TemporaryDirectory folder;
    std::vector<std::string> logs;
    for (int index = 0; index < legacyBenchFiles; ++index) {
        logs.push_back((folder / ("bench-" + std::to_string(index) + ".log")).string());
        std::string line = "2026-12-28 06:00:00.000 [Info] a line of the log number " + std::to_string(index) + "\n";
        // The stream lives for one pass of the outer loop, so its destructor flushes and closes
        // the log before anything reads it.
        std::ofstream file(logs.back(), std::ios::binary);
        // Only whole lines are written, so a log ends slightly above the limit: a line has 58
        // bytes, and 18,079 of them give 1,048,582 bytes, 6 more than 1 MiB.
        for (std::size_t written = 0; written < legacyBenchFileBytes; written += line.size()) {
            file << line;
        }
    }
    auto& sender = problem_reports::ProblemReportSender::instance();
    sender.initialise(
        fundamentals::stdChronoClock, true, [] { return std::string("https://events.invalid"); }, "master",
        "QOV Tolvan", fundamentals::Version(2, 0, 0, 1), "bench-client");
    auto poster = std::make_shared<problem_reports_transport::ProblemReportPoster>(
        nullptr, [] { return std::string("https://problems.invalid"); });
    sender.setTransport(poster);
    test_support::ManualSteadyClock clock;
    auto& reporter = problem_reporter::legacy::ProblemReporter::Instance();
    reporter.setCoolDownClockForTesting(&clock);
    reporter.setEnabled(true);

    double reportsMs = 0;
    double baselineMs = 0;
    for (auto _ : state) {
        auto start = LegacyBenchClock::now();
        for (int report = 0; report < legacyBenchReports; ++report) {
            clock.advance(std::chrono::seconds(600));
            reporter.sendProblemReport(
                "Bench-Report",
                problem_reporter::legacy::ReportArguments().text("productId", "1207").signedNumber("code", report),
                logs, "details of the failure\n");
        }
        reportsMs = legacyBenchMilliseconds(LegacyBenchClock::now() - start);

        start = LegacyBenchClock::now();
        std::size_t encoded = 0;
        for (int report = 0; report < legacyBenchReports; ++report) {
            for (const auto& log : logs) {
                const auto tail =
                    file_system::reverseFilePartialContents(file_system::Path(log), legacyBenchTail, legacyBenchTail);
                // A tail that can't be read counts as an empty string and adds nothing, so the
                // loop goes on without an error. A full tail of 5,120 bytes makes 6,828 characters
                // of padded Base64.
                encoded += fundamentals::string_algorithms::toBase64(tail.hasValue() ? *tail : std::string()).size();
            }
        }
        benchmark::DoNotOptimize(encoded);
        baselineMs = legacyBenchMilliseconds(LegacyBenchClock::now() - start);
    }
    // The reporter was handed the address of a local clock, so that pointer has to be cleared
    // before this function returns.
    reporter.setCoolDownClockForTesting(nullptr);
    sender.setTransport(nullptr);
    poster.reset();
    sender.uninitialise();
    state.counters["reports_ms"] = reportsMs;
    state.counters["tails_and_base64_ms"] = baselineMs;
    // A baseline of zero reports a ratio of 0 instead of dividing by it.
    state.counters["report_per_tails_ratio"] = baselineMs > 0 ? reportsMs / baselineMs : 0;
}
BENCHMARK(BM_LegacyReportWithFiveLogsAgainstTailsAndBase64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
