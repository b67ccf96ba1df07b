#include "content_system/tests/FileDownloaderTestSupport.h"

#include "content_system_base/ProductContentFile.h"
#include "hashing/Hashing.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace tolvan::content_system::testing_support {
namespace {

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

}  // namespace
}  // namespace tolvan::content_system::testing_support
