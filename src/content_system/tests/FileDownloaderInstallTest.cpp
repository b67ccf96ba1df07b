#include "content_system/tests/FileDownloaderTestSupport.h"

#include "content_system/internals/downloader/FileDownloaderSupport.h"
#include "content_system/internals/downloader/RequestFlowControl.h"
#include "content_system_base/FileChunk.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/Constants.h"
#include "fundamentals/ScopeExecutor.h"
#include "hashing/Hashing.h"
#include "scheduling/OperationExecutor.h"
#include "threads/UsableCores.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tolvan::content_system::testing_support {
namespace {

using test_support::CdnFault;

using FileDownloaderInstall = FileDownloaderRunFixture;

TEST_F(FileDownloaderInstall, AFreshSecondGenerationInstallPlacesEveryFileWithItsManifestHash)
{
    secureLinkToAllEndpoints();
    build.addFile("empty.txt", "", 65536);
    // Chunks of several sub-chunks each, written to disk as they arrive and inflated in place.
    build.addFile("data/level.pak", gameLikeBytes(3 * 65536 + 1000, 1), 65536);
    // One chunk whose stored form is larger than the file: held in memory until complete.
    build.addFile("bin/random.dat", randomBytes(3 * subChunkSize - 100, 2), 65536);
    // One chunk of one sub-chunk: never recorded in a state file.
    build.addFile("bin/small.dat", gameLikeBytes(2000, 3), 65536);
    const ProductContents& contents = build.contents();

    retrieve(contents);

    for (const auto& file : contents.base()) {
        EXPECT_EQ(md5Of(file->installPathFileName()), file->md5()) << file->installPathFileName();
    }
    EXPECT_EQ(std::filesystem::file_size(finalPath("empty.txt")), 0U);
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
    EXPECT_THAT(filesEndingWith(".download"), testing::IsEmpty());
    expectEachRangeServedOnce(contents);

    ASSERT_FALSE(sizesEvents.empty());
    EXPECT_EQ(sizesEvents.back().uncompressed, contents.filesSize());
    EXPECT_EQ(sizesEvents.back().download, contents.compressedFilesSize());
    EXPECT_EQ(sizesEvents.back().diffPatch, 0U);

    ASSERT_FALSE(progressEvents.empty());
    const auto planned = [](const ProgressUpdate& update) {
        return update == ProgressUpdate{scheduling::ProductOperationPhase::DownloadingFiles, 0, 0, 0};
    };
    for (std::size_t index = 0; index < progressEvents.size(); ++index) {
        const ProgressUpdate& update = progressEvents[index].update;
        EXPECT_LE(update.downloadProgress, 1.0F);
        EXPECT_LE(update.patchingProgress, 1.0F);
        EXPECT_LE(update.verificationProgress, 1.0F);
        // The update after planning is sent at once; every other one waits for the interval.
        if (index > 0 && !planned(update)) {
            EXPECT_GE(progressEvents[index].at - progressEvents[index - 1].at, std::chrono::milliseconds(299));
        }
    }
}

// A verification backlog above its bound holds requests back, and the verifiers that finish wake
// the run again: with the bound at a byte every chunk after the first waits for the backlog to
// drain, and the run still ends with every file in place. Verified chunks are flushed per file in
// groups of at least eight before they are marked, but for the last group of each file.
TEST_F(FileDownloaderInstall, AFullVerificationBacklogHoldsRequestsBackAndTheRunStillCompletes)
{
    secureLinkToAllEndpoints();
    constexpr std::size_t chunkSize = 16384;
    build.addFile("data/first.pak", gameLikeBytes(40 * chunkSize + 100, 4), chunkSize);
    build.addFile("data/second.pak", gameLikeBytes(24 * chunkSize, 5), chunkSize);
    const ProductContents& contents = build.contents();
    std::uint64_t largestChunk = 0;
    std::size_t mostFlushes = 0;
    for (const auto& file : contents.base()) {
        const auto& chunks = dynamic_cast<const content_system_base::PhysicalFile&>(*file).chunks();
        mostFlushes += chunks.size() / internals::FileDownloader::chunksPerFlush + 1;
        for (const auto& chunk : chunks) {
            largestChunk = std::max(largestChunk, chunk.compressedSize());
        }
    }

    for (const std::uint64_t limit : {std::uint64_t{1}, internals::FileDownloader::defaultVerificationBacklogLimit}) {
        SCOPED_TRACE(limit);
        std::filesystem::remove_all(downloadFolder());
        std::filesystem::create_directories(downloadFolder());
        auto downloader = makeDownloader();
        downloader->setVerificationBacklogLimit(limit);
        downloader->setChunkFlushDelayForTesting(std::chrono::hours(1));
        downloader->retrieve(contents, metrics);

        expectFilesAsBuilt();
        EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
        EXPECT_THAT(filesEndingWith(".download"), testing::IsEmpty());
        EXPECT_GT(downloader->peakVerificationBacklog(), 0U);
        // Past the bound only the answers already on their way are let in.
        EXPECT_LE(downloader->peakVerificationBacklog(),
                  limit + internals::RequestFlowControl::maximumLimit * largestChunk);
        EXPECT_GE(downloader->chunkFlushCount(), 2U);
        EXPECT_LE(downloader->chunkFlushCount(), mostFlushes);
    }
}

// The main loop waits only for what posts to it: an answer of a request outstanding or the end of
// a busy worker, and no longer than until a waiting group of chunks falls due for its flush. With
// the loop's poll made far longer than any of these takes, a wait for anything else runs its whole
// time and shows as a timed-out wait or a run that does not get on.
constexpr std::chrono::seconds longLoopPoll{30};

// A run whose last flush leaves a verified file to move, and whose last move leaves nothing: both
// are done in the pass that finds them. With the verification backlog bounded at a byte every
// answer holds the requests back until its chunk is verified, and the chunk then waits for its
// group's flush while nothing is in flight: the held requests go out in that pass, not once the
// group falls due (with the delay made long, a wait for it would run out too).
TEST_F(FileDownloaderInstall, TheLoopDoesNotWaitOutItsPollWhenNothingIsInFlight)
{
    secureLinkToAllEndpoints();
    constexpr std::size_t chunkSize = 16384;
    // More chunks than the first window of requests holds.
    build.addFile("data/first.pak", gameLikeBytes(41 * chunkSize + 10, 6), chunkSize);
    build.addFile("data/second.pak", gameLikeBytes(3 * chunkSize, 7), chunkSize);
    build.addFile("bin/small.dat", gameLikeBytes(2000, 8), chunkSize);
    struct Case {
        const char* name;
        std::uint64_t backlogLimit;
        std::chrono::milliseconds flushDelay;
    };
    const std::vector<Case> cases = {
        {"as the client runs", internals::FileDownloader::defaultVerificationBacklogLimit,
         internals::FileDownloader::chunkFlushDelay},
        {"every answer held back by the backlog", 1, std::chrono::seconds(20)},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::filesystem::remove_all(downloadFolder());
        std::filesystem::create_directories(downloadFolder());
        auto downloader = makeDownloader();
        downloader->setCallbackWaitForTesting(longLoopPoll);
        downloader->setVerificationBacklogLimit(entry.backlogLimit);
        downloader->setChunkFlushDelayForTesting(entry.flushDelay);

        downloader->retrieve(build.contents(), metrics);

        expectFilesAsBuilt();
        EXPECT_THAT(filesEndingWith(".download"), testing::IsEmpty());
        EXPECT_EQ(downloader->stages().loopTimeouts, 0U);
    }
}

// Three of a file's four chunks verified while the fourth one's answer is held: nothing posts, and
// the three are flushed and marked once their delay has passed, not when the held answer comes.
TEST_F(FileDownloaderInstall, AGroupOfChunksIsFlushedAfterItsDelayWhileNothingElseAnswers)
{
    ranges.answerSecureLink({{0, 1, 50, false}}, build.storeRoot());
    constexpr std::size_t chunkSize = 16384;
    const auto& file = build.addFile("data/level.pak", gameLikeBytes(4 * chunkSize, 9), chunkSize);
    ASSERT_EQ(file.chunks().size(), 4U);
    const auto& held = file.chunks().back();
    const std::vector<std::string> heldRanges = CdnChunkRanges::ranges(0, held.compressedSize(), subChunkSize);
    for (const std::string& range : heldRanges) {
        cdn.scriptFault(0, build.objectPath(held), range, 1, CdnFault::Stall);
    }
    // The held request is not given up by the client's receive time-out within the watcher's wait:
    // its error would post too.
    const fundamentals::ScopeExecutor receiveTimeout = scopedReceiveTimeout(120);
    auto downloader = makeDownloader();
    downloader->setCallbackWaitForTesting(longLoopPoll);
    downloader->setChunkFlushDelayForTesting(std::chrono::milliseconds(20));

    // The watcher lets the held answers go once the flush came and each of the held chunk's
    // requests is stalled, or once the loop's poll would have brought it. A release before a stall
    // began would not let that one go (on a slow machine the three can be flushed before the
    // fourth chunk's requests arrive), and the run would wait for the receive time-out.
    std::atomic<bool> flushedWhileHeld{false};
    std::atomic<bool> allHeldStalled{false};
    std::thread watcher([&] {
        const auto giveUpAt = std::chrono::steady_clock::now() + longLoopPoll - std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < giveUpAt) {
            if (downloader->stages().flushes.load() > 0) {
                flushedWhileHeld = true;
                if (cdn.stalledAnswers() >= heldRanges.size()) {
                    allHeldStalled = true;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        cdn.releaseStalls();
    });
    const fundamentals::ScopeExecutor joinWatcher("join the watcher", [&watcher] { watcher.join(); });

    downloader->retrieve(build.contents(), metrics);

    EXPECT_TRUE(flushedWhileHeld);
    // Else the watcher waited its whole time for requests that were never stalled at once.
    EXPECT_TRUE(allHeldStalled) << heldRanges.size() << " requests of the held chunk";
    expectFilesAsBuilt();
}

TEST(FileDownloaderWorkers, WatchForTheirNextTaskOnlyWithFourCoresOrMore)
{
    using Idle = scheduling::OperationExecutor::Idle;
    const std::vector<std::pair<unsigned, Idle>> cases = {
        {1, Idle::Sleeps}, {2, Idle::Sleeps}, {3, Idle::Sleeps}, {4, Idle::WatchesFirst}, {64, Idle::WatchesFirst}};
    for (const auto& [cores, expected] : cases) {
        EXPECT_EQ(internals::fileDownloaderWorkersIdle(cores), expected) << cores << " cores";
    }
    EXPECT_EQ(internals::fileDownloaderWorkersIdle(), internals::fileDownloaderWorkersIdle(threads::usableCores()));
}

TEST(FileDownloaderWorkers, OnePerUsableCoreWithinTheConfiguredLimitButNeverFewerThanTwo)
{
    struct Case {
        unsigned cores;
        fundamentals::Optional<std::uint16_t> limit;
        unsigned expected;
    };
    const std::vector<Case> cases = {
        {1, fundamentals::nullOpt, 2}, {2, fundamentals::nullOpt, 2},    {8, fundamentals::nullOpt, 8},
        {8, std::uint16_t{3}, 3},      {8, std::uint16_t{1}, 2},         {8, std::uint16_t{0}, 2},
        {2, std::uint16_t{16}, 2},     {200, fundamentals::nullOpt, 64}, {200, std::uint16_t{100}, 64},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(internals::fileDownloaderWorkerCount(entry.cores, entry.limit), entry.expected)
            << entry.cores << " cores, limit " << (entry.limit ? std::to_string(*entry.limit) : "none");
    }

    // A run takes the cores the process may use and the limit of the machine-wide configuration.
    const std::filesystem::path file(fundamentals::constants::globalConfigurationFilePath);
    ASSERT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(internals::fileDownloaderWorkerCount(),
              internals::fileDownloaderWorkerCount(threads::usableCores(), fundamentals::nullOpt));
    std::filesystem::create_directories(file.parent_path());
    // Gone at the end whatever happens, so that no later case of the process reads the limit.
    const fundamentals::ScopeExecutor removeFile("remove the worker limit", [&file] {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    });
    std::ofstream(file) << R"({"downloadWorkerThreadsLimit": 3})";
    EXPECT_EQ(internals::fileDownloaderWorkerCount(),
              internals::fileDownloaderWorkerCount(threads::usableCores(), std::uint16_t{3}));
}

}  // namespace
}  // namespace tolvan::content_system::testing_support
