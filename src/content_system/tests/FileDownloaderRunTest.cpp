#include "content_system/tests/FileDownloaderTestSupport.h"

#include "content_system/DiffPatcher.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortReason.h"
#include "service_library/LogCapture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace tolvan::content_system::testing_support {
namespace {

using test_support::CdnFault;
using test_support::ScriptedResponse;

using FileDownloaderRun = FileDownloaderRunFixture;

TEST_F(FileDownloaderRun, AFirstGenerationBuildComesFromOneBlobInExactlyItsRanges)
{
    cdn.contentService().on("/redists/repository",
                            [](const auto&) { return ScriptedResponse::json(200, R"({"version": 4})"); });
    ranges.answerSecureLink({{0, 1, 50, false}, {1, 1, 50, false}}, ranges.blobRoot());
    const std::vector<std::pair<std::string, std::string>> files = {
        {"game.exe", randomBytes(3 * subChunkSize + 17, 51)},
        {"empty.cfg", ""},
        {"data/one.pak", gameLikeBytes(subChunkSize - 1, 52)},
        {"data/two.pak", randomBytes(2 * subChunkSize, 53)},
    };
    ProductContents build1(fundamentals::ProductId(productId), 1, 77ULL, fundamentals::language::Language("en-US"),
                           "1.0");
    for (auto& file : ranges.blobFiles("blob.bin", files)) {
        build1.addBaseContent(std::move(file));
    }

    retrieve(build1);

    std::uint64_t offset = 0;
    int expected = 0;
    for (const auto& [path, content] : files) {
        EXPECT_EQ(md5Of(path), hashing::md5StringHasher(content)) << path;
        for (const std::string& range : CdnChunkRanges::ranges(offset, content.size(), subChunkSize)) {
            EXPECT_EQ(ranges.servedEverywhere(ranges.blobPath("blob.bin"), range), 1) << path << " " << range;
            ++expected;
        }
        offset += content.size();
    }
    EXPECT_EQ(cdn.servedAnywhere(ranges.blobPath("blob.bin")), expected);
    EXPECT_EQ(cdn.contentService().hits("/redists/repository"), 1U);
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
}

// The first sub-chunk of the chunk arrives; every other one never answers until released.
class FileDownloaderInterruptedRun : public FileDownloaderRunFixture {
protected:
    const content_system_base::GameFile& fileWithStalledRanges(std::uint32_t answered)
    {
        ranges.answerSecureLink({{0, 1, 50, false}}, build.storeRoot());
        const auto& file = build.addFile("data/level.pak", gameLikeBytes(65536, 61), 65536);
        const auto& chunk = file.chunks().front();
        const auto all = CdnChunkRanges::ranges(0, chunk.compressedSize(), subChunkSize);
        EXPECT_GT(all.size(), answered + 1);
        for (std::size_t index = answered; index < all.size(); ++index) {
            cdn.scriptFault(0, build.objectPath(chunk), all[index], 1, CdnFault::Stall);
        }
        return file;
    }

    // Raises the abort signal at the first progress update that passes the test.
    void abortAtProgress(internals::FileDownloader& downloader, std::function<bool(const ProgressUpdate&)> test)
    {
        QObject::connect(&downloader, &internals::FileDownloader::progressEvent,
                         [this, test = std::move(test)](const ProgressUpdate& update) {
                             if (!abort && test(update)) {
                                 abortedAt = std::chrono::steady_clock::now();
                                 abort.signal(fundamentals::AbortReason::UserRequestedSuspend);
                             }
                         });
    }

    std::chrono::steady_clock::time_point abortedAt;
};

TEST_F(FileDownloaderInterruptedRun, AnAbortAfterTheFirstAnswerReturnsSoonAndKeepsThePartialFileAndItsState)
{
    const auto& file = fileWithStalledRanges(1);
    auto downloader = makeDownloader();
    // The allocation reports its own progress, which the downloader passes on unless it comes
    // close after the previous update: only the download's progress follows an answer.
    abortAtProgress(*downloader, [](const ProgressUpdate& update) {
        return update.phase == scheduling::ProductOperationPhase::DownloadingFiles && update.downloadProgress > 0;
    });

    const service_library::LogCapture runLog;
    downloader->retrieve(build.contents(), metrics);
    const auto returnedAt = std::chrono::steady_clock::now();

    ASSERT_TRUE(abort);
    // The stalled ranges are answered only once released below, so returning at all shows that the
    // run did not wait for their answers; the log shows it took the abort and did not wait for the
    // outstanding requests either. A bound at half the ten seconds that the destruction waits for
    // them leaves any busy machine room.
    EXPECT_EQ(runLog.count("Aborting all download requests"), 1u);
    EXPECT_FALSE(runLog.contains("outstanding requests left"));
    EXPECT_LT(returnedAt - abortedAt, std::chrono::seconds(5));
    EXPECT_FALSE(std::filesystem::exists(finalPath("data/level.pak")));
    EXPECT_EQ(std::filesystem::file_size(finalPath("data/level.pak.download")), file.fileSize());
    const auto subChunks = calculator();
    DownloadStatePersistence states(fundamentals::ProductId(productId), downloadFolder(), subChunks);
    const auto saved = states.read(fundamentals::ProductId(productId), file);
    const std::uint32_t count = subChunks.numberOfSubChunksInChunk(file.chunks().front());
    EXPECT_TRUE(isSubChunkPresent(saved, count, 0, 0));
    EXPECT_FALSE(isSubChunkPresent(saved, count, 0, 1));
    EXPECT_FALSE(isWholeChunkPresent(saved, 0));

    // The next run fetches only what the state file does not hold.
    cdn.releaseStalls();
    downloader.reset();
    const auto& chunk = file.chunks().front();
    const auto all = CdnChunkRanges::ranges(0, chunk.compressedSize(), subChunkSize);
    std::vector<int> before;
    for (const std::string& range : all) {
        before.push_back(cdn.served(0, build.objectPath(chunk), range));
    }
    abort.reset();
    retrieve(build.contents());
    expectFilesAsBuilt();
    EXPECT_EQ(cdn.served(0, build.objectPath(chunk), all[0]), 1);
    // The CDN counts a request as it reads it: one the first run sent before its abort can still
    // be read after the count above on a busy machine, so the others are counted at least once
    // more; that the next run fetched each of them is the whole file above.
    for (std::size_t index = 1; index < all.size(); ++index) {
        EXPECT_GE(cdn.served(0, build.objectPath(chunk), all[index]), before[index] + 1) << all[index];
    }
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
}

TEST_F(FileDownloaderInterruptedRun, RequestsThatNeverAnswerHoldUpDestructionOnlyForBoundedTime)
{
    fileWithStalledRanges(0);
    auto downloader = makeDownloader();
    // The update sent right after planning comes before the first request; the next one comes
    // from the main loop, with every request outstanding.
    int downloading = 0;
    abortAtProgress(*downloader, [&downloading](const ProgressUpdate& update) {
        return update.phase == scheduling::ProductOperationPhase::DownloadingFiles && ++downloading == 2;
    });
    downloader->retrieve(build.contents(), metrics);
    ASSERT_TRUE(abort);

    service_library::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    downloader.reset();
    const auto took = std::chrono::steady_clock::now() - start;

    // The stalls are released only below: the wait ends once the transport has given the aborted
    // requests up or at its own ten-second time-out, whichever comes first; a busy machine may
    // only make either run long.
    EXPECT_TRUE(log.contains("Waiting for outstandingRequests to finish."));
    EXPECT_NE(log.contains("OutstandingRequests finished."), log.contains("The waiting timeout was triggered."));
    EXPECT_TRUE(log.contains("FileDownloader destroyed."));
    EXPECT_LT(took, std::chrono::seconds(30));
    cdn.releaseStalls();
}

// A stop reaches a request that waits for its secure link: the fetch of the link ends with the
// run's abort, so the destruction finds no request outstanding and does not wait out its bound.
TEST_F(FileDownloaderInterruptedRun, AnAbortEndsTheFetchOfALinkThatARequestWaitsFor)
{
    build.addFile("data/level.pak", gameLikeBytes(65536, 62), 65536);
    // Shared with the stand-in's threads, which may still ask after the test body.
    struct LinkAnswers {
        std::mutex mutex;
        std::condition_variable changed;
        int asked = 0;
        bool released = false;
    };
    const auto answers = std::make_shared<LinkAnswers>();
    cdn.contentService().on("/products/" + std::string(productId) + "/secure_link", [answers](const auto&) {
        std::unique_lock lock(answers->mutex);
        ++answers->asked;
        answers->changed.notify_all();
        answers->changed.wait(lock, [&] { return answers->released; });
        return ScriptedResponse::json(503, "{}");
    });
    auto downloader = makeDownloader();
    auto run = std::async(std::launch::async, [&] {
        try {
            downloader->retrieve(build.contents(), metrics);
        } catch (const std::exception&) {
            // An aborted run may also end by the failure of the link it asked for.
        }
    });
    {
        std::unique_lock lock(answers->mutex);
        ASSERT_TRUE(answers->changed.wait_for(lock, std::chrono::minutes(2), [&] { return answers->asked > 0; }));
    }
    const service_library::LogCapture log;
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    run.get();
    downloader.reset();
    EXPECT_TRUE(log.contains("OutstandingRequests finished."));
    EXPECT_FALSE(log.contains("The waiting timeout was triggered."));
    EXPECT_TRUE(log.contains("FileDownloader destroyed."));
    {
        const std::lock_guard lock(answers->mutex);
        answers->released = true;
    }
    answers->changed.notify_all();
}

}  // namespace
}  // namespace tolvan::content_system::testing_support

namespace tolvan::content_system::testing_support {
namespace {

struct UnsafePlaceCase {
    const char* name;
    // Prepares the download folder with links into `outside`; returns the install path of the file
    // to download.
    std::function<std::string(const std::filesystem::path& downloadFolder, const std::filesystem::path& outside)>
        prepare;
    // Empty: the run succeeds with the file in place as a regular file (a link at the file's own
    // place is replaced, never followed); otherwise a part of the error the run ends with.
    std::string failure;
};

// Every entry below the folder with its kind and bytes, links not followed.
std::map<std::string, std::string> unsafePlaceTree(const std::filesystem::path& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_symlink()) {
            tree[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            std::ifstream stream(entry.path(), std::ios::binary);
            tree[name] = std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        } else {
            tree[name] = "folder";
        }
    }
    return tree;
}

class FileDownloaderUnsafePlace : public FileDownloaderRunFixture,
                                  public testing::WithParamInterface<UnsafePlaceCase> {};

TEST_P(FileDownloaderUnsafePlace, NothingIsWrittenOutsideTheDownloadFolder)
{
    secureLinkToAllEndpoints();
    const std::filesystem::path outside = folder / "outside";
    std::filesystem::create_directories(outside / "data");
    const std::string original = randomBytes(20000, 81);
    std::ofstream(outside / "outside.bin", std::ios::binary) << original;
    // What a linked "data" folder already holds: a file of the build's size at the download's place.
    std::ofstream(outside / "data" / "linked.bin.download", std::ios::binary) << original;
    const auto before = unsafePlaceTree(outside);
    const std::string installPath = GetParam().prepare(downloadFolder(), outside);
    const std::string bytes = gameLikeBytes(20000, 82);
    build.addFile(installPath, bytes, 65536);

    std::string failure;
    try {
        retrieve(build.contents());
    } catch (const std::exception& error) {
        failure = error.what();
        if (failure.empty()) {
            failure = "an error without a message";
        }
    }

    EXPECT_EQ(unsafePlaceTree(outside), before);
    if (GetParam().failure.empty()) {
        EXPECT_EQ(failure, "");
        EXPECT_FALSE(std::filesystem::is_symlink(finalPath(installPath)));
        EXPECT_EQ(md5Of(installPath), hashing::md5StringHasher(bytes));
    } else {
        EXPECT_THAT(failure, testing::HasSubstr(GetParam().failure));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, FileDownloaderUnsafePlace,
    testing::Values(
        // A manifest name that climbs out of the folder is refused before anything is written.
        UnsafePlaceCase{"ClimbingName",
                        [](const std::filesystem::path&, const std::filesystem::path&) {
                            return std::string("../outside/outside.bin");
                        },
                        "../outside/outside.bin"},
        // A link planted where the file is being downloaded is replaced by the file, never written
        // through.
        UnsafePlaceCase{"LinkAtTheDownloadingPath",
                        [](const std::filesystem::path& downloadFolder, const std::filesystem::path& outside) {
                            std::filesystem::create_directories(downloadFolder / "data");
                            std::filesystem::create_symlink(outside / "outside.bin",
                                                            downloadFolder / "data" / "linked.bin.download");
                            return std::string("data/linked.bin");
                        },
                        ""},
        // The same for a link at the file's final name.
        UnsafePlaceCase{"LinkAtTheFinalPath",
                        [](const std::filesystem::path& downloadFolder, const std::filesystem::path& outside) {
                            std::filesystem::create_directories(downloadFolder / "data");
                            std::filesystem::create_symlink(outside / "outside.bin",
                                                            downloadFolder / "data" / "linked.bin");
                            return std::string("data/linked.bin");
                        },
                        ""},
        // A folder that is a link to another folder carries no write out: the run ends with an
        // error naming the file.
        UnsafePlaceCase{"LinkedFolder",
                        [](const std::filesystem::path& downloadFolder, const std::filesystem::path& outside) {
                            std::filesystem::create_directory_symlink(outside / "data", downloadFolder / "data");
                            return std::string("data/linked.bin");
                        },
                        "data/linked.bin.download' cannot be joined below"},
        // The same one folder further down.
        UnsafePlaceCase{"LinkedFolderOnTheWay",
                        [](const std::filesystem::path& downloadFolder, const std::filesystem::path& outside) {
                            std::filesystem::create_directories(downloadFolder / "game");
                            std::filesystem::create_directory_symlink(outside, downloadFolder / "game" / "assets");
                            return std::string("game/assets/data/linked.bin");
                        },
                        "its step 'assets' is a symbolic link"}),
    [](const testing::TestParamInfo<UnsafePlaceCase>& info) { return std::string(info.param.name); });

TEST_F(FileDownloaderRun, ATargetThatNothingProducesFailsTheRunInsteadOfReportingSuccess)
{
    secureLinkToAllEndpoints();
    build.addFile("data/plain.bin", gameLikeBytes(5000, 91), 65536);
    build.addFile("bin/patched.dat", gameLikeBytes(5000, 92), 65536);
    // Marked as made by a diff patch that the build does not carry.
    auto& marked = build.contents().base().back();
    marked = content_system_base::patchedDuplicate(dynamic_cast<const content_system_base::GameFile&>(*marked),
                                                   "0123456789abcdef0123456789abcdef");
    fundamentals::AbortSignal patcherAbort;
    fundamentals::PauseSignal patcherPause;
    const DiffPatcher patcher(patcherPause, patcherAbort);

    std::string failure = "no error";
    try {
        retrieve(build.contents(), &patcher, (folder / "installed").string());
    } catch (const content_system_base::DiskAccessError& error) {
        failure = error.message();
    }

    EXPECT_THAT(failure, testing::HasSubstr("File 'bin/patched.dat' of product 1207 is not at its final path"));
    EXPECT_EQ(md5Of("data/plain.bin"), hashing::md5StringHasher(build.expectedFiles().at("data/plain.bin")));
}

}  // namespace
}  // namespace tolvan::content_system::testing_support
