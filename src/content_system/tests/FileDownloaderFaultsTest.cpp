#include "content_system/tests/FileDownloaderTestSupport.h"

#include "content_system/ProgressUpdate.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system_base/ContentSystemErrors.h"
#include "service_library/LogCapture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace tolvan::content_system::testing_support {
namespace {

using test_support::CdnFault;

// What a run against a primary that flips a byte in every range it serves left behind.
struct FlippingPrimaryOutcome {
    std::uint32_t mismatches = 0;
    bool completed = false;
    std::vector<std::string> removedCdns;
    std::vector<std::string> reportTypes;
};

// Endpoint 0 is the only primary CDN and endpoint 1 its fallback, so first attempts go to 0 and a
// retry after a failure reported against 0 goes to 1.
class FileDownloaderFaultRun : public FileDownloaderRunFixture {
protected:
    void primaryAndFallback(std::uint32_t maxFails = 50)
    {
        ranges.answerSecureLink({{0, 1, maxFails, false}, {1, 1, maxFails, true}}, build.storeRoot());
    }

    // One file of one chunk of several sub-chunks, written to disk as they arrive.
    const content_system_base::GameFile& multiSubChunkFile()
    {
        const auto& file = build.addFile("data/level.pak", gameLikeBytes(65536, 21), 65536);
        EXPECT_GE(calculator().numberOfSubChunksInChunk(file.chunks().front()), 3U);
        return file;
    }

    std::string subChunkRange(const content_system_base::FileChunk& chunk, std::uint32_t index) const
    {
        return CdnChunkRanges::ranges(0, chunk.compressedSize(), subChunkSize).at(index);
    }

    int secureLinkHits() { return static_cast<int>(cdn.contentService().hits("/products/1207/secure_link")); }

    // A state file beside the file that marks every chunk complete, as a run ended between the
    // file's rename and the removal of its state file leaves it.
    void leaveCompleteState(const content_system_base::PhysicalFile& file) const
    {
        const internals::SubChunkCalculator subChunks = calculator();
        DownloadStatePersistence states(fundamentals::ProductId(productId), downloadFolder(), subChunks);
        for (const auto& chunk : file.chunks()) {
            states.persistChunk(fundamentals::ProductId(productId), file, chunk);
        }
    }

    FlippingPrimaryOutcome
    flippingPrimaryRun(const std::vector<std::tuple<std::size_t, std::uint32_t, std::uint32_t, bool>>& endpoints,
                       int files, int flippedAttempts, std::uint32_t seed);
};

struct FaultCase {
    const char* name;
    CdnFault fault;
    // Requests of the faulty range on the primary and the fallback.
    int faultyOnPrimary;
    int faultyOnFallback;
    // Requests of every other range of the chunk on the fallback (the primary serves each once).
    int othersOnFallback;
    int secureLinkHits;
    std::uint32_t hashMismatches;
};

class FileDownloaderFaultPerAnswer : public FileDownloaderFaultRun, public testing::WithParamInterface<FaultCase> {};

TEST_P(FileDownloaderFaultPerAnswer, TheFaultyAnswerIsRequestedAgainAndTheFileCompletes)
{
    const FaultCase& entry = GetParam();
    primaryAndFallback();
    const auto& file = multiSubChunkFile();
    const auto& chunk = file.chunks().front();
    const std::string path = build.objectPath(chunk);
    cdn.scriptFault(0, path, subChunkRange(chunk, 1), 1, entry.fault);

    auto downloader = makeDownloader();
    downloader->retrieve(build.contents(), metrics);

    expectFilesAsBuilt();
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
    EXPECT_EQ(cdn.served(0, path, subChunkRange(chunk, 1)), entry.faultyOnPrimary);
    EXPECT_EQ(cdn.served(1, path, subChunkRange(chunk, 1)), entry.faultyOnFallback);
    const auto count = calculator().numberOfSubChunksInChunk(chunk);
    for (std::uint32_t index = 0; index < count; ++index) {
        if (index != 1) {
            EXPECT_EQ(cdn.served(0, path, subChunkRange(chunk, index)), 1) << index;
            EXPECT_EQ(cdn.served(1, path, subChunkRange(chunk, index)), entry.othersOnFallback) << index;
        }
    }
    EXPECT_EQ(secureLinkHits(), entry.secureLinkHits);
    EXPECT_EQ(downloader->hashMismatchCount(), entry.hashMismatches);
    // The progress said so while the range was asked for again, and no longer once it came.
    ASSERT_FALSE(progressEvents.empty());
    EXPECT_TRUE(std::any_of(progressEvents.begin(), progressEvents.end(),
                            [](const auto& event) { return event.update.retrying; }));
    EXPECT_FALSE(progressEvents.back().update.retrying);
}

INSTANTIATE_TEST_SUITE_P(Faults, FileDownloaderFaultPerAnswer,
                         testing::Values(
                             // A transfer that ends one byte short is broken off: the range is asked
                             // for again, and a broken transfer does not count against the CDN.
                             FaultCase{"OneByteShort", CdnFault::OneByteShort, 2, 0, 0, 1, 0},
                             // A redirect means the signed link expired: a new secure link, and the same CDN again.
                             FaultCase{"TemporaryRedirect", CdnFault::Status307, 2, 0, 0, 2, 0},
                             // A server error counts against the CDN; the fallback answers.
                             FaultCase{"ServerError", CdnFault::Status500, 1, 1, 0, 1, 0},
                             FaultCase{"NotFound", CdnFault::Status404, 1, 1, 0, 1, 0},
                             // A flipped byte only shows in the joined chunk's compressed MD5: one failed verification,
                             // and the whole chunk again from the fallback.
                             FaultCase{"FlippedByte", CdnFault::OneByteFlipped, 1, 1, 1, 1, 1}),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(FileDownloaderFaultRun, ServerErrorsOfThePrimaryAreFinishedFromTheFallback)
{
    primaryAndFallback(2);
    build.addFile("data/a.pak", gameLikeBytes(130000, 31), 65536);
    build.addFile("data/b.pak", randomBytes(9000, 32), 65536);
    build.addFile("data/c.pak", gameLikeBytes(3000, 33), 65536);
    std::vector<std::pair<std::string, std::string>> objectRanges;
    for (const auto& file : build.contents().base()) {
        for (const auto& chunk : dynamic_cast<const content_system_base::PhysicalFile&>(*file).chunks()) {
            for (const std::string& range : CdnChunkRanges::ranges(0, chunk.compressedSize(), subChunkSize)) {
                objectRanges.emplace_back(build.objectPath(chunk), range);
                cdn.scriptFault(0, build.objectPath(chunk), range, 1, CdnFault::Status500);
            }
        }
    }

    retrieve(build.contents());

    expectFilesAsBuilt();
    for (const auto& [path, range] : objectRanges) {
        // Once the primary failed more often than it may, it is out of the pool and never asked.
        EXPECT_LE(cdn.served(0, path, range), 1) << range;
        EXPECT_EQ(cdn.served(1, path, range), 1) << range;
    }
    std::vector<std::string> types;
    for (const auto& report : reports->reports()) {
        types.push_back(report.type());
    }
    EXPECT_THAT(types, testing::Contains("Received-MultiCDN-Response"));
    EXPECT_THAT(types, testing::Contains("CDN-Removed-From-MultiCDN-Pool"));
}

TEST_F(FileDownloaderFaultRun, AChunkWhoseManifestHashIsWrongEndsTheRunAfterTwentyTries)
{
    secureLinkToAllEndpoints(500);
    const std::string bytes = gameLikeBytes(3000, 41);
    const auto& stored = build.addFile("stored.bin", bytes, 65536).chunks().front();
    // The same stored chunk, listed with an MD5 its bytes never have.
    ProductContents wrong(fundamentals::ProductId(productId), 2, 77ULL, fundamentals::language::Language("en-US"),
                          "1.0");
    auto file = std::make_unique<content_system_base::GameFile>("data/wrong.bin", hashing::md5StringHasher(bytes),
                                                                fundamentals::nullOpt, fundamentals::nullOpt,
                                                                content_system_base::InstallFileAttributes::None);
    file->addChunk(stored.downloadUrl(), stored.compressedHash(), stored.compressedSize(),
                   hashing::md5StringHasher("something else"), stored.size(), 0, 0);
    wrong.addBaseContent(std::move(file));

    auto downloader = makeDownloader();
    service_library::LogCapture log;
    try {
        downloader->retrieve(wrong, metrics);
        ADD_FAILURE() << "no error";
    } catch (const content_system_base::UnrecoverableHashMismatch& error) {
        EXPECT_EQ(error.message(), "Hash mismatch count exceeded.");
    }
    EXPECT_EQ(downloader->hashMismatchCount(), internals::FileDownloader::hashMismatchLimit);
    EXPECT_EQ(cdn.servedAnywhere(build.objectPath(stored)), 20);
    EXPECT_EQ(log.count("failed verification"), 20U);
    EXPECT_FALSE(std::filesystem::exists(finalPath("data/wrong.bin")));
}

// CDNs that break off every answer in its middle (the body announced whole, cut short): a range
// broken off once is asked for again at once, but broken off again it brought no whole answer, as
// a time-out: while the other CDNs deliver whole it counts against the CDN and goes to another,
// and the others complete the file. When every CDN does so nothing comes whole: the cuts are the
// network's, no CDN leaves the pool, the download waits for the network up to the wait's limit
// and fails with a reason that names the broken answers, instead of asking again for ever.
TEST_F(FileDownloaderFaultRun, CdnsThatCutEveryAnswerShortAreLeftAndCutsEverywhereAreWaitedOutThenFail)
{
    for (const bool everyOne : {false, true}) {
        SCOPED_TRACE(everyOne ? "every CDN" : "the first CDN");
        test_support::TemporaryDirectory runFolder;
        test_support::LocalCdn localCdn;
        CdnTestSender localSender{localCdn};
        DownloadTestBuild localBuild{localCdn, fundamentals::ProductId(productId)};
        CdnChunkRanges localRanges{localCdn, productId};
        localRanges.answerSecureLink({{0, 1, 3, false}, {1, 1, 3, false}, {2, 1, 3, false}}, localBuild.storeRoot());
        const auto& chunk = localBuild.addFile("data/cut.pak", randomBytes(65536, 71), 65536).chunks().front();
        if (everyOne) {
            localCdn.scriptFaultOfRequestsFrom(1, CdnFault::OneByteShort);
        } else {
            for (const std::string& range : CdnChunkRanges::ranges(0, chunk.compressedSize(), subChunkSize)) {
                for (int attempt = 1; attempt <= 100; ++attempt) {
                    localCdn.scriptFault(0, localBuild.objectPath(chunk), range, attempt, CdnFault::OneByteShort);
                }
            }
        }
        const service_library::LogCapture log;
        fundamentals::AbortSignal runAbort;
        std::atomic<bool> runOver{false};
        std::atomic<bool> hung{false};
        std::thread watch([&] {
            // A bound only against a run that asks again for ever: it is stopped, and fails below.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!runOver && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!runOver) {
                hung = true;
                runAbort.signal(fundamentals::AbortReason::UserRequestedSuspend);
            }
        });
        std::string failure;
        {
            internals::FileDownloader downloader(fundamentals::ProductId(productId), 77, runFolder.string(),
                                                 localSender, runAbort, pause, std::string(), nullptr, 0.55F,
                                                 calculator());
            downloader.setNetworkWaitPolicy(
                {std::chrono::milliseconds(200), std::chrono::seconds(1), std::chrono::seconds(4)});
            auto localMetrics =
                internals::CdnMetrics::install(fundamentals::stdChronoClock, fundamentals::ProductId(productId),
                                               internals::CdnMetrics::Build{}, fundamentals::nullOpt, 4);
            try {
                downloader.retrieve(localBuild.contents(), localMetrics);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
        runOver = true;
        watch.join();

        EXPECT_FALSE(hung) << localCdn.servedAnywhere(localBuild.objectPath(chunk)) << " requests";
        if (everyOne) {
            EXPECT_TRUE(log.contains(waitingLine));
            EXPECT_THAT(failure, testing::HasSubstr("the download gave up waiting for the network"));
            EXPECT_THAT(failure, testing::HasSubstr("answers broken off"));
            EXPECT_THAT(failure, testing::Not(testing::HasSubstr("URL")));
            EXPECT_EQ(log.count(removedLine), 0U);
            continue;
        }
        EXPECT_FALSE(log.contains(waitingLine));
        EXPECT_EQ(failure, "");
        expectFilesOfBuildIn(localBuild, runFolder.path());
    }
}

// One run of `files` files, each one chunk of several sub-chunks, from the endpoints (index,
// priority, maximum failures, fallback only); endpoint 0 flips a byte in every range for its first
// `flippedAttempts` answers. Every file that was written must be right.
FlippingPrimaryOutcome FileDownloaderFaultRun::flippingPrimaryRun(
    const std::vector<std::tuple<std::size_t, std::uint32_t, std::uint32_t, bool>>& endpoints, int files,
    int flippedAttempts, std::uint32_t seed)
{
    FlippingPrimaryOutcome outcome;
    test_support::TemporaryDirectory runFolder;
    test_support::LocalCdn localCdn;
    CdnTestSender localSender{localCdn};
    DownloadTestBuild localBuild{localCdn, fundamentals::ProductId(productId)};
    CdnChunkRanges localRanges{localCdn, productId};
    localRanges.answerSecureLink(endpoints, localBuild.storeRoot());
    for (int index = 0; index < files; ++index) {
        const auto& file = localBuild.addFile("data/part" + std::to_string(index) + ".pak",
                                              gameLikeBytes(65536, seed + static_cast<std::uint32_t>(index)), 65536);
        const auto& chunk = file.chunks().front();
        EXPECT_GE(calculator().numberOfSubChunksInChunk(chunk), 3U);
        for (const std::string& range : CdnChunkRanges::ranges(0, chunk.compressedSize(), subChunkSize)) {
            for (int attempt = 1; attempt <= flippedAttempts; ++attempt) {
                localCdn.scriptFault(0, localBuild.objectPath(chunk), range, attempt, CdnFault::OneByteFlipped);
            }
        }
    }
    const auto before = reports->reports().size();
    problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    internals::FileDownloader downloader(fundamentals::ProductId(productId), 77, runFolder.string(), localSender, abort,
                                         pause, std::string(), nullptr, 0.55F, calculator());
    auto localMetrics = internals::CdnMetrics::install(fundamentals::stdChronoClock, fundamentals::ProductId(productId),
                                                       internals::CdnMetrics::Build{}, fundamentals::nullOpt, 4);
    try {
        downloader.retrieve(localBuild.contents(), localMetrics);
        outcome.completed = true;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the run failed: " << error.what();
    }
    outcome.mismatches = downloader.hashMismatchCount();
    const auto all = reports->reports();
    for (std::size_t index = before; index < all.size(); ++index) {
        outcome.reportTypes.push_back(all[index].type());
        if (all[index].type() == "CDN-Removed-From-MultiCDN-Pool") {
            outcome.removedCdns.push_back(all[index].properties().at("cdn"));
        }
    }
    expectFilesOfBuildIn(localBuild, runFolder.path());
    return outcome;
}

// Chunks of several sub-chunks from a primary that flips a byte in every range: each failed chunk
// counts once against the CDN that served it (not once per sub-chunk), the good fallback is never
// blamed, and nothing is reported as a decompression failure.
TEST_F(FileDownloaderFaultRun, AFailedChunkCountsOnceAgainstTheCdnThatServedIt)
{
    struct Case {
        int files;
        bool primaryRemoved;
    };
    // Allowed 3 failures, the primary goes with the 4th.
    for (const Case entry : {Case{3, false}, Case{4, true}}) {
        SCOPED_TRACE(std::to_string(entry.files) + " files");
        const FlippingPrimaryOutcome outcome =
            flippingPrimaryRun({{0, 1, 3, false}, {1, 1, 3, true}}, entry.files, 3, 51);
        EXPECT_EQ(outcome.mismatches, static_cast<std::uint32_t>(entry.files));
        EXPECT_EQ(outcome.removedCdns,
                  entry.primaryRemoved ? std::vector<std::string>{"cdn-a"} : std::vector<std::string>{});
        EXPECT_THAT(outcome.reportTypes, testing::Not(testing::Contains("Permanent-Decompression-Failure")));
    }
}

// Two equal primaries, one flipping a byte in every range it serves: a chunk whose sub-chunks came
// from both is fetched again whole from one of them, and only a CDN that served a failed chunk alone
// is blamed, so the good one is never barred and the build completes.
TEST_F(FileDownloaderFaultRun, AChunkFromTwoPrimariesIsFetchedAgainWholeAndTheGoodOneIsNeverBlamed)
{
    const FlippingPrimaryOutcome outcome = flippingPrimaryRun({{0, 1, 3, false}, {1, 1, 3, false}}, 8, 20, 71);
    EXPECT_TRUE(outcome.completed);
    EXPECT_LT(outcome.mismatches, internals::FileDownloader::hashMismatchLimit);
    EXPECT_THAT(outcome.removedCdns, testing::Not(testing::Contains("cdn-b")));
}

// A file whose last step fails: its final name held by a folder that is not empty (no rename can
// replace it), or, for a file of one piece, its state file's name held by one (the worker that
// verified it renames it, and the removal after the move fails). Each is reported as the step's
// failure, never taken for a bad chunk and fetched again:
//   final name, one piece      -> the worker's rename fails, the file mover tries and reports it
//   final name, three chunks   -> the file mover reports it; the file keeps its state file
//   state file, one piece      -> the worker's move is done, the run fails with the removal
// The next run, once the name is free, completes the file and fetches nothing again of a file that
// kept its state or has its name. (A rename that fails only once cannot be staged with real files:
// the worker and the mover meet the same folders.) Each blocker is put there once the planning is
// done, before any request, so that no planning's own clean-up meets it.
struct FailedStepRow {
    const char* name;
    const char* file;
    std::size_t bytes;
    std::size_t chunks;
    const char* blocked;
    const char* failure;
    std::size_t workerWarnings;
    bool keepsState;
    bool hasItsName;
};

TEST_F(FileDownloaderFaultRun, AFileWhoseLastStepFailedIsReportedAsThatStepAndCompletedByTheNextRun)
{
    const FailedStepRow rows[] = {
        {"final name, one piece", "data/small.bin", 100, 1, "data/small.bin", "Failed renaming file", 1, false, false},
        {"final name, three chunks", "data/big.bin", 3 * 65536, 3, "data/big.bin", "Failed renaming file", 0, true,
         false},
        {"state file, one piece", "data/kept.bin", 100, 1, "data/kept.bin.state", "its state file", 0, false, true},
    };
    secureLinkToAllEndpoints();
    for (const FailedStepRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto& file = build.addFile(row.file, randomBytes(row.bytes, 61), 65536);
        ASSERT_EQ(file.chunks().size(), row.chunks);
        const std::string object = build.objectPath(file.chunks().front());
        const int servedBefore = cdn.servedAnywhere(object);
        auto downloader = makeDownloader();
        QObject::connect(downloader.get(), &internals::FileDownloader::progressEvent,
                         [this, &row](const ProgressUpdate& update) {
                             if (update.phase == scheduling::ProductOperationPhase::DownloadingFiles &&
                                 !std::filesystem::exists(finalPath(row.blocked))) {
                                 std::filesystem::create_directories(finalPath(row.blocked) / "blocker");
                                 std::ofstream(finalPath(row.blocked) / "blocker" / "file") << "x";
                             }
                         });

        std::string failure = "no error";
        {
            const service_library::LogCapture log;
            try {
                downloader->retrieve(build.contents(), metrics);
            } catch (const content_system_base::DiskAccessError& error) {
                failure = error.message();
            }
            EXPECT_EQ(log.count("failed verification"), 0U);
            EXPECT_EQ(log.count("Renaming the verified file"), row.workerWarnings);
        }
        EXPECT_EQ(downloader->hashMismatchCount(), 0U);
        downloader.reset();
        EXPECT_THAT(failure, testing::HasSubstr(row.failure));
        // Each of the chunk's sub-chunks asked once.
        EXPECT_EQ(cdn.servedAnywhere(object),
                  servedBefore + static_cast<int>(calculator().numberOfSubChunksInChunk(file.chunks().front())));
        EXPECT_EQ(std::filesystem::is_regular_file(finalPath(row.file)), row.hasItsName);
        EXPECT_EQ(std::filesystem::is_regular_file(finalPath(std::string(row.file) + ".download")), !row.hasItsName);
        EXPECT_EQ(std::filesystem::is_regular_file(finalPath(std::string(row.file) + ".state")), row.keepsState);
        const int servedFirst = cdn.servedAnywhere(object);

        std::filesystem::remove_all(finalPath(row.blocked));
        retrieve(build.contents());
        expectFilesAsBuilt();
        EXPECT_FALSE(std::filesystem::exists(finalPath(std::string(row.file) + ".state")));
        EXPECT_FALSE(std::filesystem::exists(finalPath(std::string(row.file) + ".download")));
        if (row.keepsState || row.hasItsName) {
            EXPECT_EQ(cdn.servedAnywhere(object), servedFirst);
        }
    }
}

// A run ended between a file's rename and the removal of its state file: the next run drops the
// state of the finished file, and once the file is gone a run downloads it whole again instead of
// trusting chunks the old state marks complete.
TEST_F(FileDownloaderFaultRun, AStateFileLeftBesideAFinishedFileNeverSpeaksForTheFileAllocatedAnew)
{
    secureLinkToAllEndpoints();
    const auto& file = build.addFile("data/kept.bin", randomBytes(3 * 65536, 62), 65536);
    ASSERT_EQ(file.chunks().size(), 3U);
    retrieve(build.contents());
    expectFilesAsBuilt();
    const std::filesystem::path stateFile = finalPath("data/kept.bin.state");
    ASSERT_FALSE(std::filesystem::exists(stateFile));

    leaveCompleteState(file);
    ASSERT_TRUE(std::filesystem::exists(stateFile));
    const auto served = cdn.servedAnywhere(build.objectPath(file.chunks().front()));
    retrieve(build.contents());
    EXPECT_FALSE(std::filesystem::exists(stateFile)) << "dropped by the planning of a complete file";
    EXPECT_EQ(cdn.servedAnywhere(build.objectPath(file.chunks().front())), served);

    leaveCompleteState(file);
    std::filesystem::remove(finalPath("data/kept.bin"));
    retrieve(build.contents());
    expectFilesAsBuilt();
    EXPECT_FALSE(std::filesystem::exists(stateFile));
    EXPECT_GT(cdn.servedAnywhere(build.objectPath(file.chunks().front())), served);
}

// The chunks a state file marks complete are trusted only for a downloading file of the file's size
// in a folder of this build: one cut short is allocated anew and downloaded whole.
TEST_F(FileDownloaderFaultRun, AStateFileBesideADownloadingFileOfAnotherSizeIsDropped)
{
    secureLinkToAllEndpoints();
    const auto& file = build.addFile("data/cut.bin", randomBytes(2 * 65536, 63), 65536);
    ASSERT_EQ(file.chunks().size(), 2U);
    retrieve(build.contents());
    std::filesystem::remove(finalPath("data/cut.bin"));
    leaveCompleteState(file);
    std::ofstream(finalPath("data/cut.bin.download"), std::ios::binary) << std::string(1000, '\0');
    retrieve(build.contents());
    expectFilesAsBuilt();
    EXPECT_FALSE(std::filesystem::exists(finalPath("data/cut.bin.state")));
}

}  // namespace
}  // namespace tolvan::content_system::testing_support
