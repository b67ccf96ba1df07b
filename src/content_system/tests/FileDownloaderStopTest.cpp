#include "content_system/tests/FileDownloaderTestSupport.h"

#include "content_system/ProgressUpdate.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/Constants.h"
#include "service_library/LogCapture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace tolvan::content_system::testing_support {
namespace {

using test_support::CdnFault;
using test_support::ScriptedResponse;
using Clock = std::chrono::steady_clock;

constexpr const char* removedFromPoolReport = "CDN-Removed-From-MultiCDN-Pool";

// How the network fails under a download.
enum class FailingNetwork {
    // Every object request stalls until it times out, with CDNs that may fail once.
    StalledObjects,
    // The same, with CDNs that stay in the pool however often they fail.
    StalledObjectsOfLastingCdns,
    // Every object request is answered at once with a server error; the CDNs stay in the pool.
    ServerErrors,
    // The content service holds the signed link: the first requests wait for their address.
    StalledSignedLink,
};

// The state at which the client stops.
enum class StopAt {
    // The CDNs hold a first object request.
    FirstObjectRequest,
    // Forty object requests were answered.
    FortyObjectRequests,
    // A request that timed out is asked for again.
    TimedOutRequestRetried,
    // Every CDN stalls, and the download waits for the network.
    WaitingForTheNetwork,
    // The content service was asked for the signed link.
    SignedLinkAsked,
    // No stop: the download ends by its own failure.
    Never,
};

struct StopCase {
    const char* name;
    FailingNetwork network;
    StopAt stopAt;
    // Whether the network's failure alone ends the download, possibly before the stop comes.
    bool failsByItself;
};

// Three CDNs that may fail once (a second counted failure takes one out of the pool), a download of several files from
// them, and the client's stop as it makes it: every request of its sender aborted, then the download's abort signal
// raised. A stalled request ends at a receive time-out of one second.
class FileDownloaderStop : public FileDownloaderRunFixture, public testing::WithParamInterface<StopCase> {
protected:
    FileDownloaderStop()
    {
        std::filesystem::create_directories(
            std::filesystem::path(fundamentals::constants::globalConfigurationFilePath).parent_path());
        std::ofstream(fundamentals::constants::globalConfigurationFilePath) << R"({"downloadRecieveTimeout": 1})";
        ranges.answerSecureLink({{0, 1, 1, false}, {1, 1, 1, false}, {2, 1, 1, false}}, build.storeRoot());
        for (std::uint32_t index = 0; index < 4; ++index) {
            build.addFile("data/level" + std::to_string(index) + ".pak", gameLikeBytes(65536, 61 + index), 65536);
        }
    }
    ~FileDownloaderStop() override
    {
        cdn.releaseStalls();
        std::filesystem::remove(fundamentals::constants::globalConfigurationFilePath);
    }

    void failNetwork(FailingNetwork network)
    {
        switch (network) {
        case FailingNetwork::StalledObjects:
            cdn.scriptFaultOfRequestsFrom(1, CdnFault::Stall);
            return;
        case FailingNetwork::StalledObjectsOfLastingCdns:
            ranges.answerSecureLink({{0, 1, 100000, false}, {1, 1, 100000, false}, {2, 1, 100000, false}},
                                    build.storeRoot());
            cdn.scriptFaultOfRequestsFrom(1, CdnFault::Stall);
            return;
        case FailingNetwork::ServerErrors:
            ranges.answerSecureLink({{0, 1, 100000, false}, {1, 1, 100000, false}}, build.storeRoot());
            cdn.scriptFaultOfRequestsFrom(1, CdnFault::Status500);
            return;
        case FailingNetwork::StalledSignedLink:
            cdn.contentService().on("/products/1207/secure_link", [](const test_support::RecordedRequest&) {
                ScriptedResponse stalled;
                stalled.fault = test_support::TransportFault::Stall;
                return stalled;
            });
            return;
        }
    }

    bool reached(StopAt state)
    {
        switch (state) {
        case StopAt::FirstObjectRequest:
            return objectRequests() > 0;
        case StopAt::FortyObjectRequests:
            return objectRequests() >= 40;
        case StopAt::TimedOutRequestRetried:
            return log.contains("Timeout occurred. Trying again.");
        case StopAt::WaitingForTheNetwork:
            return log.contains("Waiting for the network: no CDN answered for");
        case StopAt::SignedLinkAsked:
            return cdn.contentService().hits("/products/1207/secure_link") > 0;
        case StopAt::Never:
            return false;
        }
        return false;
    }

    std::size_t removedFromPool() const
    {
        const auto all = reports->reports();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [](const auto& report) { return report.type() == removedFromPoolReport; }));
    }

    int objectRequests() const
    {
        int count = 0;
        for (const auto& [key, served] : cdn.servedCounts()) {
            count += served;
        }
        return count;
    }

    std::optional<Clock::time_point> stoppedAt;
    service_library::LogCapture log;
};

TEST_P(FileDownloaderStop, TheDownloaderIsGoneSoonAfterTheStopOrItsFailureAndTheNextRunCompletesTheFiles)
{
    failNetwork(GetParam().network);
    std::atomic<bool> runOver{false};
    std::thread stopper;
    if (GetParam().stopAt != StopAt::Never) {
        stopper = std::thread([this, &runOver] {
            // A bound only against a hung run; the state comes within seconds.
            const auto giveUp = Clock::now() + std::chrono::minutes(2);
            while (!runOver && !reached(GetParam().stopAt) && Clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (runOver) {
                return;
            }
            stoppedAt = Clock::now();
            sender.abortAllRequests();
            abort.signal(fundamentals::AbortReason::ClientShutdown);
        });
    }
    std::string failure;
    Clock::time_point returnedAt;
    {
        auto downloader = makeDownloader();
        // A wait for the network a few receive time-outs long, so that one that runs out comes soon.
        downloader->setNetworkWaitPolicy(
            {std::chrono::milliseconds(200), std::chrono::milliseconds(1000), std::chrono::seconds(4)});
        try {
            downloader->retrieve(build.contents(), metrics);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        returnedAt = Clock::now();
        if (GetParam().stopAt == StopAt::Never) {
            EXPECT_THAT(failure, testing::HasSubstr("the download gave up waiting for the network"));
        }
    }
    const Clock::time_point destroyedAt = Clock::now();
    runOver = true;
    if (stopper.joinable()) {
        stopper.join();
    }

    if (!GetParam().failsByItself) {
        ASSERT_TRUE(stoppedAt.has_value()) << "the download ended before the state of the stop: " << failure;
    }
    // The end of the run: the stop, or the failure when that came first.
    const Clock::time_point ended = stoppedAt && *stoppedAt < returnedAt ? *stoppedAt : returnedAt;
    // The downloader waits for no request: every one of them was answered or given up, so its
    // wait for the outstanding requests ended without its own time-out of ten seconds. A bound at
    // half of that, from the stop (or from the failure, without one) to the downloader gone,
    // leaves a busy machine its room.
    EXPECT_TRUE(log.contains("OutstandingRequests finished."));
    EXPECT_FALSE(log.contains("The waiting timeout was triggered.")) << failure;
    EXPECT_LT(destroyedAt - ended, std::chrono::seconds(5)) << failure;
    if (GetParam().network == FailingNetwork::StalledObjects) {
        // Every CDN stalled at once: the network did, and none of them left the pool for it.
        EXPECT_EQ(removedFromPool(), 0U);
    }

    // The next start, with a network that answers, completes every file.
    cdn.clearFaults();
    cdn.releaseStalls();
    ranges.answerSecureLink({{0, 1, 50, false}, {1, 1, 50, false}, {2, 1, 50, false}}, build.storeRoot());
    abort.reset();
    CdnTestSender nextSender{cdn};
    auto nextMetrics = internals::CdnMetrics::install(fundamentals::stdChronoClock, fundamentals::ProductId(productId),
                                                      internals::CdnMetrics::Build{}, fundamentals::nullOpt, 4);
    internals::FileDownloader next(fundamentals::ProductId(productId), 77, downloadFolder(), nextSender, abort, pause,
                                   std::string(), nullptr, 0.55F, calculator());
    next.retrieve(build.contents(), nextMetrics);
    expectFilesAsBuilt();
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, FileDownloaderStop,
    testing::Values(
        // The client stops while the stalled requests are outstanding.
        StopCase{"StalledRequestsOutstanding", FailingNetwork::StalledObjectsOfLastingCdns, StopAt::FirstObjectRequest,
                 false},
        // The client stops once the stalled requests have timed out and are asked for again.
        StopCase{"StalledRequestsRetried", FailingNetwork::StalledObjectsOfLastingCdns, StopAt::TimedOutRequestRetried,
                 false},
        // The stalled requests time out at every CDN: the download waits for the network, and the
        // client stops while it does.
        StopCase{"StalledWhileWaitingForTheNetwork", FailingNetwork::StalledObjects, StopAt::WaitingForTheNetwork,
                 false},
        // The same without a stop: no CDN answers for the wait's limit, and the download fails by
        // that, with requests still stalled.
        StopCase{"StalledUntilTheWaitForTheNetworkRunsOut", FailingNetwork::StalledObjects, StopAt::Never, true},
        // The requests that failed are asked for again at once, and the client stops among them.
        StopCase{"ServerErrorsRetried", FailingNetwork::ServerErrors, StopAt::FortyObjectRequests, false},
        // The client stops while the first requests wait for their signed link.
        StopCase{"WaitingForTheSignedLink", FailingNetwork::StalledSignedLink, StopAt::SignedLinkAsked, false}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A state file that turns up at a file's place only after the planning found none to keep (another
// writer's, put into a folder the allocation had just made for the file) speaks of no byte this run
// wrote. The run that is cut after its first chunk and the run that resumes it must not take its
// marks: the resumed file is the build's, whatever the stranger's file said was complete.
class FileDownloaderForeignStateFile : public FileDownloaderRunFixture {};

TEST_F(FileDownloaderForeignStateFile, TheResumeOfACutRunTakesNoMarkOfAStateFileThatCameAfterItsPlanning)
{
    secureLinkToAllEndpoints();
    const content_system_base::GameFile& file =
        build.addFile("made/by/allocation/big.bin", gameLikeBytes(4 * subChunkSize, 17), subChunkSize);
    ASSERT_EQ(file.chunks().size(), 4U);
    // The first chunk is answered, the others stall until the stop.
    for (std::uint32_t index = 1; index < 4; ++index) {
        cdn.scriptFaultOfPathsEnding(build.objectPath(file.chunks()[index]), CdnFault::Stall);
    }
    service_library::LogCapture log;
    const fundamentals::ProductId product(productId);
    const internals::SubChunkCalculator chunks = calculator();
    const auto chunkComplete = [&](std::uint32_t index) {
        try {
            DownloadStatePersistence reader(product, downloadFolder(), chunks);
            return isWholeChunkPresent(reader.read(product, file), index);
        } catch (const std::exception&) {
            return false;
        }
    };

    auto downloader = makeDownloader();
    bool forged = false;
    QObject::connect(downloader.get(), &internals::FileDownloader::progressEvent, [&](const ProgressUpdate& update) {
        if (forged || update.phase != scheduling::ProductOperationPhase::DownloadingFiles) {
            return;
        }
        // Planned, nothing asked yet: a stranger's state file, of the file's layout, that marks
        // every chunk but the first complete.
        forged = true;
        DownloadStatePersistence stranger(product, downloadFolder(), chunks);
        for (std::uint32_t index = 1; index < 4; ++index) {
            stranger.persistChunk(product, file, file.chunks()[index]);
        }
    });
    std::atomic<bool> runOver{false};
    std::thread stopper([&] {
        // A bound only against a hung run; the first chunk comes within a second.
        const auto giveUp = Clock::now() + std::chrono::minutes(1);
        while (!runOver && !chunkComplete(0) && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sender.abortAllRequests();
        abort.signal(fundamentals::AbortReason::ClientShutdown);
    });
    try {
        downloader->retrieve(build.contents(), metrics);
    } catch (const std::exception&) {
        // The stop's end of the run.
    }
    runOver = true;
    stopper.join();
    downloader.reset();
    ASSERT_TRUE(forged);
    ASSERT_TRUE(chunkComplete(0));
    EXPECT_FALSE(chunkComplete(1));
    EXPECT_TRUE(log.contains("after its planning; it is started afresh"));

    cdn.clearFaults();
    cdn.releaseStalls();
    abort.reset();
    CdnTestSender nextSender{cdn};
    auto nextMetrics = internals::CdnMetrics::install(fundamentals::stdChronoClock, product,
                                                      internals::CdnMetrics::Build{}, fundamentals::nullOpt, 4);
    internals::FileDownloader next(product, 77, downloadFolder(), nextSender, abort, pause, std::string(), nullptr,
                                   0.55F, calculator());
    next.retrieve(build.contents(), nextMetrics);
    expectFilesAsBuilt();
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
}

}  // namespace
}  // namespace tolvan::content_system::testing_support
