#include "content_system/tests/FileDownloaderTestSupport.h"

#include "content_system_base/ProductContentFile.h"
#include "hashing/Hashing.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace tolvan::content_system::testing_support {
namespace {

using FileDownloaderInstall = FileDownloaderRunFixture;

// Every stored chunk's ranges were asked for exactly once over all endpoints, and nothing else of
// its object was asked for.
void expectEachRangeServedOnce(const CdnChunkObjects& objects, const test_support::LocalCdn& cdn,
                               std::uint64_t subChunkSize)
{
    std::map<std::string, int> expectedPerObject;
    for (const auto& stored : objects.stored()) {
        for (const std::string& range : CdnChunkObjects::ranges(stored.offset, stored.size, subChunkSize)) {
            EXPECT_EQ(objects.servedEverywhere(stored.objectPath, range), 1) << stored.objectPath << " " << range;
            ++expectedPerObject[stored.objectPath];
        }
    }
    for (const auto& [path, count] : expectedPerObject) {
        EXPECT_EQ(cdn.servedAnywhere(path), count) << path;
    }
}

TEST_F(FileDownloaderInstall, AFreshSecondGenerationInstallPlacesEveryFileWithItsManifestHash)
{
    secureLinkToAllEndpoints();
    ProductContents build = contents();
    build.addBaseContent(std::make_unique<content_system_base::GameFile>(
        "empty.txt", hashing::md5StringHasher(""), fundamentals::nullOpt, fundamentals::nullOpt,
        content_system_base::InstallFileAttributes::None));
    // Chunks of several sub-chunks each, written to disk as they arrive and inflated in place.
    build.addBaseContent(objects.gameFile("data/level.pak", compressibleBytes(3 * 65536 + 1000, 1), 65536));
    // One chunk whose stored form is larger than the file: held in memory until complete.
    build.addBaseContent(objects.gameFile("bin/random.dat", randomBytes(3 * subChunkSize - 100, 2), 65536));
    // One chunk of one sub-chunk: never recorded in a state file.
    build.addBaseContent(objects.gameFile("bin/small.dat", compressibleBytes(2000, 3), 65536));

    retrieve(build);

    for (const auto& file : build.base()) {
        EXPECT_EQ(md5Of(file->installPathFileName()), file->md5()) << file->installPathFileName();
    }
    EXPECT_EQ(std::filesystem::file_size(finalPath("empty.txt")), 0U);
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
    EXPECT_THAT(filesEndingWith(".download"), testing::IsEmpty());
    expectEachRangeServedOnce(objects, cdn, subChunkSize);

    ASSERT_FALSE(sizesEvents.empty());
    EXPECT_EQ(sizesEvents.back().uncompressed, build.filesSize());
    EXPECT_EQ(sizesEvents.back().download, build.compressedFilesSize());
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

}  // namespace
}  // namespace tolvan::content_system::testing_support
