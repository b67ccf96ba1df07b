/*
 * Pins down how a download run is measured and reported, driving the tracker and the metrics on a
 * hand-moved clock so that every expected duration is exact. Sub-chunks pass through the tracker
 * (planned, host assigned, started, then finished or failed, retried or verified), and the tracker
 * passes bytes, failures and running time on to the record of the host concerned. The run object
 * adds start, pause, stop, bandwidth limit and result, and cdnMetricsData turns the whole into a
 * JSON document. Hosts must be added to the metrics before tracked work starts on them, except for
 * the placeholder host, which has no record. The remaining tests cover refused calls and their
 * messages, copies, registration from several threads, and the sharing of path and host texts
 * between tracker entries.
 */
#include "content_system/internals/CdnMetrics.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/ProductContents.h"
#include "content_system/internals/CdnMetricsOfDownload.h"
#include "content_system/internals/CdnMetricsReport.h"
#include "content_system/internals/DownloadTracker.h"
#include "test_support/ManualClock.h"

#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvan::content_system::internals {
namespace {

using namespace std::chrono_literals;

// Brings a document to one comparable text by printing it, parsing it and printing it again.
// Poco's parser by default stores keys sorted, so the order in which keys were inserted no longer
// matters, and both sides of a comparison get their numbers spelled by the same printer. Arrays
// keep their order, so the order of hosts and of failure items still counts.
std::string cdnMetricsCanonical(const Poco::JSON::Object& object)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::stringify(object, text);
    const Poco::JSON::Object::Ptr reparsed = Poco::JSON::Parser().parse(text.str()).extract<Poco::JSON::Object::Ptr>();
    std::ostringstream canonical;
    Poco::JSON::Stringifier::stringify(*reparsed, canonical);
    return canonical.str();
}

std::string cdnMetricsCanonical(const std::string& json)
{
    // The temporary pointer owns the parsed object until the end of this full expression, so the
    // reference handed to the other overload stays valid throughout the call.
    return cdnMetricsCanonical(*Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>());
}

// Turns a refusal into a string, so that a test can compare the exact message. Other exception
// types pass through and fail the test, and an action that does not throw yields "no error", which
// matches none of the expected messages.
std::string cdnMetricsErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const error_handling::TracedError& e) {
        return e.message();
    }
    return "no error";
}

// Ids built here share the path and chunk 0, so they differ only by sub-chunk and, when given, by
// downloader. The default downloader 1 is the one the tests later query with rawData(1) and
// knownCdns(1).
PhysicalDownloadId cdnMetricsSub(std::uint64_t subChunk, std::uint32_t downloader = 1)
{
    return {downloader, "game/file.bin", 0, subChunk};
}

class CdnMetricsFixture : public testing::Test {
protected:
    // A build id of 0 given directly is kept as a value and reported as "0". In contrast,
    // makeCdnMetrics leaves the id unset for contents whose build is 0.
    CdnMetrics::Build targetBuild{
        0ULL, fundamentals::language::Language("en-US"),
        std::vector<fundamentals::ProductId>{fundamentals::ProductId("2"), fundamentals::ProductId("3")}};
    // Members are initialised in declaration order, and metrics is built from both targetBuild and
    // clock, so these two must stay declared above it.
    test_support::ManualSteadyClock clock;
    CdnMetrics metrics = CdnMetrics::install(clock, fundamentals::ProductId("1207"), targetBuild, 1023ULL, 4);
    DownloadTracker tracker;
};

// A whole run on a manual clock, reported as one document.
TEST_F(CdnMetricsFixture, TheReportOfARunWithPausesFailuresAndVerification)
{
    metrics.start();
    metrics.addCdn("a.cdn", 5, 10, {2});
    metrics.addCdn("b.cdn", 1, 3, {1, 2});
    // Sub-chunks 0 and 1 go to a.cdn, 2 and 3 to b.cdn, and all four start at 0 s. Assigning the
    // host must come before starting, because the tracker refuses to start an entry that is merely
    // planned.
    for (std::uint64_t sub = 0; sub < 4; ++sub) {
        tracker.downloadPlanned(cdnMetricsSub(sub), 100);
        tracker.cdnAssigned(cdnMetricsSub(sub), sub < 2 ? "a.cdn" : "b.cdn");
        tracker.downloadStarted(cdnMetricsSub(sub), metrics);
    }
    clock.advance(500ms);
    // At 0.5 s b.cdn loses one of its two sub-chunks. Sub-chunk 2 is still in progress there, so
    // the host's download time keeps running.
    tracker.downloadFailed(cdnMetricsSub(3), 0, metrics, CdnFailure::ErrorResponse, fundamentals::nullOpt);
    clock.advance(500ms);
    tracker.downloadFinished(cdnMetricsSub(0), 100, metrics);
    clock.advance(1000ms);
    // At 2 s the last sub-chunk in progress on a.cdn ends, which closes the host's first span at 2
    // s. The 40 bytes count towards the failures and not towards the fetched size.
    tracker.downloadFailed(cdnMetricsSub(1), 40, metrics, CdnFailure::ErrorResponse, http::HttpStatusCode::NotFound);
    EXPECT_FALSE(std::as_const(metrics)["a.cdn"].downloadTime().isTracking());
    tracker.downloadRetried(cdnMetricsSub(1));
    tracker.cdnAssigned(cdnMetricsSub(1), "a.cdn");
    // Restarting before the pause opens a second span on a.cdn, so both hosts are running when the
    // run is paused.
    tracker.downloadStarted(cdnMetricsSub(1), metrics);
    metrics.pause();
    clock.advance(1000ms);
    // Finishing during the pause closes b.cdn's span at 3 s. The fetched size comes from the 200
    // bytes passed here, not from the 100 that were planned.
    tracker.downloadFinished(cdnMetricsSub(2), 200, metrics);
    clock.advance(3000ms);
    metrics.unpause();
    tracker.downloadFinished(cdnMetricsSub(1), 60, metrics);
    // The chunk then fails verification: recorded against the CDN before the retry.
    tracker.downloadFailed(cdnMetricsSub(1), 60, metrics, CdnFailure::CrcMismatch, fundamentals::nullOpt);
    tracker.downloadRetried(cdnMetricsSub(1));
    // Nothing is in progress any more, so this last second lengthens the run but neither host's
    // time.
    clock.advance(1000ms);
    metrics.stop();
    metrics.setResult(DownloadResult::Failed, std::string("Hash mismatch count exceeded."));

    // Times: the run lasts 7 s with its 4 s pause included, whereas a host's time has the pause
    // taken off. For a.cdn that is 2 s plus 4 s (from 2 to 6) minus 4, giving 2.0; for b.cdn it is
    // 3 minus 4, giving -1.0; the total is their sum, 1.0. Sizes: a.cdn fetched 100 + 60 = 160 and
    // failed 40 + 60 = 100, because the 60 bytes that failed verification stay in the fetched
    // figure too. The limit of 1023 is divided by 1024 and rounded down, hence 0. Failures are
    // grouped by type together with response code, so the two error_response entries stay apart.
    EXPECT_EQ(cdnMetricsCanonical(cdnMetricsData(metrics)), cdnMetricsCanonical(R"({
        "platform": "qov", "release_key": "qov_1207",
        "target_build": {"build_id": "0", "language": "en-US", "dlcs": ["qov_2", "qov_3"]},
        "download_type": "install",
        "download_settings": {"bandwidth_limit_type": "limited", "bandwidth_limit_value_kbps": 0, "thread_count": 4},
        "download_status": {"result": "failed", "failure_reason": "Hash mismatch count exceeded."},
        "download_time_seconds": 7.0, "pause_time_seconds": 4.0,
        "cdn_info": {
            "totals": {"download_stats": {
                "fetched_subchunks": {"count": 3, "size_bytes": 360}, "time_seconds": 1.0,
                "failures": {"count": 3, "size_bytes": 100, "items": [
                    {"type": "error_response", "count": 1}, {"type": "crc_mismatch", "count": 1},
                    {"type": "error_response", "response_code": "404", "count": 1}]}}},
            "items": [
                {"cdn": "a.cdn", "config": {"priority": 5, "failure_max_count": 10, "supported_generations": [2]},
                 "download_stats": {"fetched_subchunks": {"count": 2, "size_bytes": 160}, "time_seconds": 2.0,
                                    "failures": {"count": 2, "size_bytes": 100, "items": [
                                        {"type": "crc_mismatch", "count": 1},
                                        {"type": "error_response", "response_code": "404", "count": 1}]}}},
                {"cdn": "b.cdn", "config": {"priority": 1, "failure_max_count": 3, "supported_generations": [1, 2]},
                 "download_stats": {"fetched_subchunks": {"count": 1, "size_bytes": 200}, "time_seconds": -1.0,
                                    "failures": {"count": 1, "size_bytes": 0, "items": [
                                        {"type": "error_response", "count": 1}]}}}]}})"));
}

TEST_F(CdnMetricsFixture, EmptyRunsAndBandwidthSettings)
{
    // The run was neither started nor given a result, and still yields a full document: an empty
    // host list, zero time and no failure_reason key.
    const Poco::JSON::Object empty = cdnMetricsData(metrics);
    EXPECT_EQ(empty.getObject("cdn_info")->getArray("items")->size(), 0U);
    EXPECT_EQ(empty.getValue<double>("download_time_seconds"), 0.0);
    EXPECT_FALSE(empty.getObject("download_status")->has("failure_reason"));

    // One bandwidth history and what it should report. nullOpt stands for "no limit" in initial
    // and in changes, and for an absent key in kbps.
    struct Case {
        fundamentals::Optional<std::uint64_t> initial;
        std::vector<fundamentals::Optional<std::uint64_t>> changes;
        std::string type;
        fundamentals::Optional<std::uint64_t> kbps;
    };
    // The reported value is the limit in force at the end, divided by 1024 and rounded down: 2048
    // gives 2, and 500000 gives 488 (488.28 before rounding). Once the limit was changed the type
    // is "changed", even when the change lifted it, and in that case the value key is left out.
    const std::vector<Case> cases = {
        {fundamentals::nullOpt, {}, "unlimited", fundamentals::nullOpt},
        {2048ULL, {}, "limited", 2ULL},
        {fundamentals::nullOpt, {500000ULL}, "changed", 488ULL},
        {4096ULL, {fundamentals::nullOpt}, "changed", fundamentals::nullOpt},
    };
    for (const Case& entry : cases) {
        CdnMetrics run =
            CdnMetrics::install(clock, fundamentals::ProductId("1"), CdnMetrics::Build{}, entry.initial, 2);
        for (const auto& change : entry.changes) {
            // Applied twice on purpose: repeating the limit already in force must leave the report
            // as it was after the first call.
            updateChangedBandwidthLimit(run, change);
            updateChangedBandwidthLimit(run, change);
        }
        // The pointer shares ownership of the nested object, so it outlives the temporary document
        // it is taken from.
        const Poco::JSON::Object::Ptr settings = cdnMetricsData(run).getObject("download_settings");
        EXPECT_EQ(settings->getValue<std::string>("bandwidth_limit_type"), entry.type);
        EXPECT_EQ(settings->has("bandwidth_limit_value_kbps"), entry.kbps.hasValue());
        if (entry.kbps) {
            EXPECT_EQ(settings->getValue<std::uint64_t>("bandwidth_limit_value_kbps"), *entry.kbps);
        }
    }
}

TEST_F(CdnMetricsFixture, ResultsAreSetOnceInTheCheckedOrder)
{
    // A failure needs a reason with text in it; an optional that holds an empty string is refused
    // just like a missing one.
    EXPECT_EQ(cdnMetricsErrorOf([&] { metrics.setResult(DownloadResult::Failed, std::string()); }),
              "The result of the CDN metrics failure must have a failure reason.");
    // A refused call must leave the result unset, otherwise the valid call further down would be
    // rejected as a reset.
    EXPECT_EQ(metrics.result().first, DownloadResult::Unknown);
    EXPECT_EQ(cdnMetricsErrorOf([&] { metrics.setResult(DownloadResult::Succeeded, std::string("x")); }),
              "The result of the CDN metrics success cannot have a failure reason.");
    metrics.setResult(DownloadResult::Aborted, fundamentals::nullOpt);
    EXPECT_EQ(cdnMetricsErrorOf([&] { metrics.setResult(DownloadResult::Succeeded, fundamentals::nullOpt); }),
              "Cannot reset the result of the CDN metrics.");
    // A result is already set here, yet the message is the one about "unknown", which shows that
    // this check runs before the one against resetting.
    EXPECT_EQ(cdnMetricsErrorOf([&] { metrics.setResult(DownloadResult::Unknown, fundamentals::nullOpt); }),
              "Cannot set the result of the CDN metrics to unknown.");
    EXPECT_FALSE(cdnMetricsData(metrics).getObject("download_status")->has("failure_reason"));
}

TEST_F(CdnMetricsFixture, ConstructionRulesRecordsAndCopies)
{
    const CdnMetrics::Build build;
    // Each entry breaks one construction rule and lists the message it must produce. The builds
    // are default ones with no field set, so a build merely has to be present to satisfy the rule.
    const std::vector<std::pair<std::function<void()>, std::string>> refused = {
        {[&] {
             CdnMetrics(clock, DownloadType::Update, fundamentals::ProductId("1"), fundamentals::nullOpt, build,
                        fundamentals::nullOpt, 1, fundamentals::nullOpt);
         },
         "A(n) update download must have a source build."},
        {[&] {
             CdnMetrics(clock, DownloadType::Install, fundamentals::ProductId(""), fundamentals::nullOpt, build,
                        fundamentals::nullOpt, 1, fundamentals::nullOpt);
         },
         "A(n) install download must have a non-empty Product ID."},
        {[&] {
             // The extra belongs to product 2 while the run is for product 1. The missing target
             // build is not what gets refused here, as the goody created further down has none
             // either.
             CdnMetrics(clock, DownloadType::Goodies, fundamentals::ProductId("1"), fundamentals::nullOpt,
                        fundamentals::nullOpt, fundamentals::nullOpt, 1,
                        client_base::ExtrasId(fundamentals::ProductId("2"), "g"));
         },
         "A goody's Product ID must match the CDN metrics Product ID."},
        {[&] {
             // A value outside the enumerators has no name to print, so the message carries its
             // number.
             CdnMetrics(clock, static_cast<DownloadType>(9), fundamentals::ProductId("1"), fundamentals::nullOpt, build,
                        fundamentals::nullOpt, 1, fundamentals::nullOpt);
         },
         "Unknown download type supplied, 9."},
    };
    for (const auto& [action, message] : refused) {
        EXPECT_EQ(cdnMetricsErrorOf(action), message);
    }
    // The source build is required for updates only; an install that does have one is still
    // accepted.
    EXPECT_NO_THROW(CdnMetrics(clock, DownloadType::Install, fundamentals::ProductId("1"), build, build,
                               fundamentals::nullOpt, 1, fundamentals::nullOpt));
    EXPECT_NO_THROW(
        CdnMetrics::goody(clock, client_base::ExtrasId(fundamentals::ProductId("5"), "art"), fundamentals::nullOpt, 1));

    metrics.addCdn("a", 1, 2, {2});
    // A second add under the same name throws and changes nothing, so the priority stays 1 rather
    // than becoming 9.
    EXPECT_EQ(cdnMetricsErrorOf([&] { metrics.addCdn("a", 9, 9, {1}); }), "The CDN 'a' has already been added.");
    EXPECT_EQ(std::as_const(metrics)["a"].priority(), 1U);
    // Unlike std::map, indexing an unknown host does not create a record for it; it throws.
    EXPECT_EQ(cdnMetricsErrorOf([&] { metrics["missing"]; }), "CDN metric access failure for 'missing'.");
    EXPECT_TRUE(metrics.hasCdn("a"));  // the failed access left the object unlocked

    metrics.pause();
    // Pausing while already paused must not open a second span, so exactly one start is recorded.
    metrics.pause();
    clock.advance(1s);
    metrics.unpause();
    EXPECT_EQ(metrics.pausedTime().starts().size(), 1U);
    // The host has not been started yet, so pausing the run leaves its paused time untouched.
    EXPECT_FALSE(std::as_const(metrics)["a"].pausedTime().isTracking());
    EXPECT_TRUE(std::as_const(metrics)["a"].pausedTime().starts().empty());

    metrics["a"]->start();
    // The copy is a snapshot taken while "a" is running. Later calls on the original do not reach
    // it, which the comparisons after pause() and stop() rely on.
    const CdnMetrics copy(metrics);
    EXPECT_EQ(copy, metrics);
    metrics.pause();
    EXPECT_EQ(std::as_const(metrics)["a"], copy["a"]);  // paused time does not take part
    // Stopping the run also closes the time of hosts still running, even though start() was not
    // called on the run itself. In the copy "a" goes on running, so the two now differ.
    metrics.stop();
    EXPECT_FALSE(std::as_const(metrics)["a"].downloadTime().isTracking());
    EXPECT_NE(copy, metrics);
}

// The downloads of several files register their links' hosts from their own threads at once:
// each host is added exactly once and no thread sees a "has already been added" failure.
TEST_F(CdnMetricsFixture, HostsRegisteredFromManyThreadsAtOnceAreAddedOnce)
{
    constexpr int threadCount = 8;
    // A start gate: every thread counts itself in and yields until the count reaches zero, so that
    // the registrations really overlap instead of running one thread after another.
    std::atomic<int> waiting{threadCount};
    std::atomic<int> added{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        // The index is captured by value because the loop changes it while the threads run. The
        // rest is captured by reference, which holds since all threads are joined before the
        // locals go away.
        threads.emplace_back([&, index] {
            --waiting;
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            // An exception that leaves a thread's function ends the whole process, so it is caught
            // here and counted for the main thread to check.
            try {
                for (int host = 0; host < 50; ++host) {
                    // All 8 threads try the same 50 names, 400 calls in total, and just the call
                    // that really adds a host returns true. The sum must therefore be exactly 50,
                    // whichever thread wins each name.
                    if (metrics.addCdnIfMissing("cdn-" + std::to_string(host), static_cast<std::uint32_t>(index), 3,
                                                {2})) {
                        ++added;
                    }
                }
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(added.load(), 50);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(metrics.hasCdn("cdn-49"));
    // The winning thread is not known, so the priority of "cdn-0" may be anything from 0 to 7. The
    // value 99 lies outside that range and would show up if a later call overwrote the settings.
    EXPECT_FALSE(metrics.addCdnIfMissing("cdn-0", 99, 9, {1}));
    EXPECT_NE(std::as_const(metrics)["cdn-0"].priority(), 99U) << "a known host keeps its first settings";
}

TEST(CdnMetricsCreation, InstallUpdateAndTheQueue)
{
    test_support::ManualSteadyClock clock;
    ProductContents installed(fundamentals::ProductId("1207"), 2, 11ULL, fundamentals::language::Language("de-DE"),
                              "1.0");
    ProductContents target(fundamentals::ProductId("1207"), 2, 0ULL, fundamentals::language::Language("en-US"), "2.0");
    // For an install the installed contents are passed in but not recorded as the source build.
    // The target's build 0 becomes an unset id.
    const CdnMetrics install = makeCdnMetrics(clock, fundamentals::ProductId("1207"), BuildSelectionStrategy::Install,
                                              installed, target, fundamentals::nullOpt, 8);
    EXPECT_EQ(install.type(), DownloadType::Install);
    EXPECT_FALSE(install.sourceBuild().hasValue());
    EXPECT_FALSE(install.targetBuild()->buildId.hasValue());
    EXPECT_EQ(install.targetBuild()->language->code(), "en-US");
    // The list of DLCs is present but empty here, whereas the update below, which is given no
    // target contents, has no list at all.
    EXPECT_TRUE(install.targetBuild()->selectedDlcs->empty());
    EXPECT_EQ(install.threadCount(), 8);

    // A repair is recorded as an update, with the installed contents as its source. A target build
    // exists even though none was supplied.
    CdnMetrics update = makeCdnMetrics(clock, fundamentals::ProductId("1207"), BuildSelectionStrategy::Repair,
                                       installed, fundamentals::nullOpt, fundamentals::nullOpt, 8);
    EXPECT_EQ(update.type(), DownloadType::Update);
    EXPECT_EQ(*update.sourceBuild()->buildId, 11U);
    EXPECT_FALSE(update.targetBuild()->selectedDlcs.hasValue());
    updateChangedBandwidthLimit(update, 500000ULL);
    EXPECT_TRUE(update.isBandwidthLimitChanged());
    // The limit is kept as given; the division by 1024 takes place only when the report is made.
    EXPECT_EQ(*update.bandwidthLimit(), 500000U);

    // No queue: nothing happens.
    EXPECT_NO_THROW(enqueueSendCdnMetricData(update));
    // The queue is registered for as long as the guard lives, so the guard has to exist before the
    // next send and until the document has been popped.
    communication::MessageQueueRegisteringGuard<Poco::JSON::Object> guard(communication::MessageQueueId::Metrics);
    enqueueSendCdnMetricData(update);
    const auto queue = communication::MessageQueuesRegistry::Instance()
                           .queue<Poco::JSON::Object>(communication::MessageQueueId::Metrics)
                           .lock();
    // The document was enqueued on this same thread, so there is nothing to wait for and a zero
    // timeout is enough.
    const auto document = queue->tryPop(0ms);
    ASSERT_TRUE(document.hasValue());
    EXPECT_EQ(document->getValue<std::string>("download_type"), "update");
}

TEST(DownloadTrackerStates, TransitionsAndRefusals)
{
    test_support::ManualSteadyClock clock;
    CdnMetrics metrics =
        CdnMetrics::install(clock, fundamentals::ProductId("1"), CdnMetrics::Build{}, fundamentals::nullOpt, 1);
    DownloadTracker tracker;
    tracker.downloadPlanned(cdnMetricsSub(0), 10);
    EXPECT_EQ(cdnMetricsErrorOf([&] { tracker.downloadPlanned(cdnMetricsSub(0), 10); }),
              "Same id cannot be planned again");
    tracker.downloadPlanned(cdnMetricsSub(1), 10);
    // An entry that is merely planned has no host assigned, so it cannot start. The message spells
    // out the id and both states.
    EXPECT_EQ(cdnMetricsErrorOf([&] { tracker.downloadStarted(cdnMetricsSub(0), metrics); }),
              "Invalid transition of 'PhysicalDownloadId(Download ID: 1, File Path: game/file.bin, Chunk ID: 0, "
              "Sub-chunk ID: 0)' from 'Planned' to 'InProgress'.");
    // The placeholder host touches no metric (there is no record for it).
    tracker.cdnAssigned(cdnMetricsSub(0), DownloadTrackingInfo::hostNotSet_);
    tracker.downloadStarted(cdnMetricsSub(0), metrics);
    tracker.downloadFailed(cdnMetricsSub(0), 5, metrics, CdnFailure::Timeout, fundamentals::nullOpt);
    EXPECT_TRUE(metrics.metrics().empty());
    EXPECT_THAT(cdnMetricsErrorOf([&] { tracker.downloadFinished(cdnMetricsSub(0), 1, metrics); }),
                testing::HasSubstr("from 'Failed' to 'Finished'"));
    // A retried entry keeps its host, so it can start again without a new assignment. The retry
    // count returns to 0 after 256 retries: it runs up to 255 and then wraps round.
    for (int retry = 0; retry < 256; ++retry) {
        tracker.downloadRetried(cdnMetricsSub(0));
        tracker.downloadStarted(cdnMetricsSub(0), metrics);
        tracker.downloadFailed(cdnMetricsSub(0), 0, metrics, CdnFailure::Aborted, fundamentals::nullOpt);
    }
    const auto infos = tracker.rawData(1);
    const auto first =
        std::find_if(infos.begin(), infos.end(), [](const auto& info) { return info->id.subChunkIndex == 0; });
    EXPECT_EQ((*first)->retries, 0);

    // A verified entry is let go: every later step of it is refused, and the other entries stay.
    tracker.downloadFinished(cdnMetricsSub(1), 10, metrics);
    // Sub-chunk 1 got here straight from planned to finished, a step the tracker accepts, although
    // it refuses the one from failed to finished. Verifying removes the entry.
    tracker.downloadVerified(cdnMetricsSub(1));
    for (const auto& step : std::vector<std::function<void()>>{
             [&] { tracker.downloadRetried(cdnMetricsSub(1)); },
             [&] { tracker.downloadVerified(cdnMetricsSub(1)); },
             [&] { tracker.downloadFailed(cdnMetricsSub(1), 0, metrics, CdnFailure::CrcMismatch, {}); },
         }) {
        EXPECT_THAT(cdnMetricsErrorOf(step), testing::HasSubstr("Sub-chunk ID: 1)' was never planned or is verified"));
    }
    EXPECT_EQ(tracker.rawData(1).size(), 1U);
    EXPECT_FALSE(tracker.isTracked(cdnMetricsSub(1)));
    EXPECT_TRUE(tracker.isTracked(cdnMetricsSub(0)));
    // The downloader is part of the id, so the same sub-chunk under downloader 7 is a different
    // entry.
    EXPECT_FALSE(tracker.isTracked(cdnMetricsSub(0, 7)));

    metrics.addCdn("x.cdn", 1, 1, {2});
    tracker.downloadPlanned(cdnMetricsSub(2), 10);
    tracker.cdnAssigned(cdnMetricsSub(2), "x.cdn");
    // Giving sub-chunk 0 a new host takes it out of the placeholder's set. As sub-chunk 1 was
    // verified and removed, that set is now empty.
    tracker.downloadRetried(cdnMetricsSub(0));
    tracker.cdnAssigned(cdnMetricsSub(0), "x.cdn");
    EXPECT_EQ(tracker.knownCdns(1), (std::vector<std::string>{DownloadTrackingInfo::hostNotSet_, "x.cdn"}));
    // The name stays known once its last entry (the verified one) went.
    EXPECT_TRUE(tracker.rawData(1, DownloadTrackingInfo::hostNotSet_).empty());
    // Unknown keys are treated differently: an unknown host of a known downloader throws a traced
    // error, an unknown downloader makes knownCdns throw std::out_of_range, and rawData returns an
    // empty set for it.
    EXPECT_EQ(cdnMetricsErrorOf([&] { tracker.rawData(1, "nowhere"); }), "Trying to access non-existent CDN.");
    EXPECT_THROW(tracker.knownCdns(99), std::out_of_range);
    EXPECT_TRUE(tracker.rawData(99).empty());
    tracker.cleanupDownloadId(1);
    EXPECT_TRUE(tracker.knownDownloadIds().empty());
}

// The ids of a file's sub-chunks share one text of its path, and the entries of a CDN one text of
// its name; the ids order and compare as their texts, so that the sets and maps keyed by them keep
// their order.
TEST(DownloadTrackerStates, IdsShareTheirPathAndOrderAsTheirTexts)
{
    // Listed in ascending byte order, with an empty path, prefixes of one another, both kinds of
    // slash and bytes above 0x7f, which std::string compares as unsigned and so sorts last. Every
    // pair is tried in both directions.
    const std::vector<std::string> paths = {"", "a", "a/b", "a/b.bin", "a\\b", "b", "game/file.bin", "\xc3\xa9"};
    for (const std::string& left : paths) {
        for (const std::string& right : paths) {
            const PhysicalDownloadId one{1, left, 2, 3};
            const PhysicalDownloadId other{1, right, 2, 3};
            EXPECT_EQ(one == other, left == right) << left << " " << right;
            EXPECT_EQ(one < other, left < right) << left << " " << right;
            EXPECT_EQ(fmt::format("{}", one.filePath), left);
        }
    }
    const PhysicalDownloadId first{1, "game/file.bin", 0, 0};
    PhysicalDownloadId second = first;
    second.subChunkIndex = 1;
    // Addresses are compared, not contents: copying an id must reuse the stored path text rather
    // than duplicate it.
    EXPECT_EQ(&first.filePath.str(), &second.filePath.str());
    EXPECT_LT(first, second);

    DownloadTracker tracker;
    tracker.downloadPlanned(first, 10);
    tracker.downloadPlanned(second, 10);
    tracker.cdnAssigned(first, "x.cdn");
    // The name arrives in a separate temporary string, so the two entries can share one address
    // below only if the tracker maps equal names to a single stored text.
    tracker.cdnAssigned(second, std::string("x.cdn"));
    const auto infos = tracker.rawData(1);
    // Fatal on failure, because the lines below dereference both the first and the second element.
    ASSERT_EQ(infos.size(), 2U);
    EXPECT_EQ((*infos.begin())->cdn(), "x.cdn");
    EXPECT_EQ(&(*infos.begin())->cdn(), &(*std::next(infos.begin()))->cdn());
    EXPECT_EQ(&(*infos.begin())->id.filePath.str(), &first.filePath.str());
}

TEST(DownloadTrackerTimes, ACdnRunsWhileAnyOfItsSubChunksIsInProgress)
{
    test_support::ManualSteadyClock clock;
    CdnMetrics metrics =
        CdnMetrics::install(clock, fundamentals::ProductId("1"), CdnMetrics::Build{}, fundamentals::nullOpt, 1);
    metrics.addCdn("x.cdn", 1, 1, {2});
    DownloadTracker tracker;
    for (std::uint64_t sub = 0; sub < 2; ++sub) {
        tracker.downloadPlanned(cdnMetricsSub(sub), 10);
        tracker.cdnAssigned(cdnMetricsSub(sub), "x.cdn");
        tracker.downloadStarted(cdnMetricsSub(sub), metrics);
    }
    // The two downloads overlap, and the host's time counts the overlap once: 2 s together plus 1
    // s for the one left makes 3000 ms, not the 5 s their separate durations add up to.
    clock.advance(2s);
    tracker.downloadFinished(cdnMetricsSub(0), 10, metrics);
    EXPECT_TRUE(std::as_const(metrics)["x.cdn"].downloadTime().isTracking());
    clock.advance(1s);
    tracker.downloadFailed(cdnMetricsSub(1), 3, metrics, CdnFailure::Aborted, fundamentals::nullOpt);
    EXPECT_FALSE(std::as_const(metrics)["x.cdn"].downloadTime().isTracking());
    // An aborted download stops the host's time but is not recorded as one of its failures.
    EXPECT_TRUE(std::as_const(metrics)["x.cdn"].failures().empty());
    EXPECT_EQ(std::as_const(metrics)["x.cdn"].downloadTime().elapsed(), 3000ms);
}

// The count of sub-chunks in progress follows each one from CDN to CDN through its retries.
TEST(DownloadTrackerTimes, ASubChunkRetriedOnAnotherCdnMovesItsTimeThere)
{
    test_support::ManualSteadyClock clock;
    CdnMetrics metrics =
        CdnMetrics::install(clock, fundamentals::ProductId("1"), CdnMetrics::Build{}, fundamentals::nullOpt, 1);
    metrics.addCdn("a.cdn", 1, 1, {2});
    metrics.addCdn("b.cdn", 2, 1, {2});
    DownloadTracker tracker;
    const auto runs = [&metrics](const char* cdn) { return std::as_const(metrics)[cdn].downloadTime().isTracking(); };
    for (std::uint64_t sub = 0; sub < 2; ++sub) {
        tracker.downloadPlanned(cdnMetricsSub(sub), 10);
        tracker.cdnAssigned(cdnMetricsSub(sub), "a.cdn");
        tracker.downloadStarted(cdnMetricsSub(sub), metrics);
    }
    // Assigned, never started: b is known, and idle.
    tracker.downloadPlanned(cdnMetricsSub(2), 10);
    // Asking the tracker about a host it does not know throws, so b.cdn needs this entry for the
    // check after the first step, when nothing has been started on it yet.
    tracker.cdnAssigned(cdnMetricsSub(2), "b.cdn");
    // Steps build on one another: the expected flags describe the state after this step and all
    // those before it, so their order cannot be changed.
    struct Step {
        const char* name;
        std::function<void()> apply;
        bool aRuns;
        bool bRuns;
    };
    // The number in progress on a.cdn goes 2, 1, 1, 0, 0, 1, 0 from the start through the six
    // steps, and on b.cdn 0, 0, 1, 1, 0, 0, 0. In the verification step the entry has already left
    // progress by finishing, so the failure that follows must not take it off a second time.
    const std::vector<Step> steps = {
        {"first fails on a", [&] { tracker.downloadFailed(cdnMetricsSub(0), 0, metrics, CdnFailure::Timeout, {}); },
         true, false},
        {"first retried on b",
         [&] {
             tracker.downloadRetried(cdnMetricsSub(0));
             tracker.cdnAssigned(cdnMetricsSub(0), "b.cdn");
             tracker.downloadStarted(cdnMetricsSub(0), metrics);
         },
         true, true},
        {"second finishes on a", [&] { tracker.downloadFinished(cdnMetricsSub(1), 10, metrics); }, false, true},
        {"first fails verification on b",
         [&] {
             tracker.downloadFinished(cdnMetricsSub(0), 10, metrics);
             tracker.downloadFailed(cdnMetricsSub(0), 0, metrics, CdnFailure::CrcMismatch, {});
         },
         false, false},
        {"first retried on a again",
         [&] {
             tracker.downloadRetried(cdnMetricsSub(0));
             tracker.cdnAssigned(cdnMetricsSub(0), "a.cdn");
             tracker.downloadStarted(cdnMetricsSub(0), metrics);
         },
         true, false},
        {"first finishes on a", [&] { tracker.downloadFinished(cdnMetricsSub(0), 10, metrics); }, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.apply();
        EXPECT_EQ(runs("a.cdn"), step.aRuns);
        EXPECT_EQ(runs("b.cdn"), step.bRuns);
        // The tracker's own answer must agree with the host's clock after every step, since both
        // describe whether anything is in progress there.
        EXPECT_EQ(tracker.isCdnInProgress(1, "a.cdn"), step.aRuns);
        EXPECT_EQ(tracker.isCdnInProgress(1, "b.cdn"), step.bRuns);
    }
    EXPECT_EQ(cdnMetricsErrorOf([&] { (void)tracker.isCdnInProgress(1, "nowhere"); }),
              "Trying to access non-existent CDN.");
}

}  // namespace
}  // namespace tolvan::content_system::internals
