#include "content_system/tests/FileDownloaderTestSupport.h"

#include "content_system_base/ContentSystemErrors.h"
#include "service_library/LogCapture.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace tolvan::content_system::testing_support {
namespace {

using test_support::CdnFault;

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

}  // namespace
}  // namespace tolvan::content_system::testing_support
