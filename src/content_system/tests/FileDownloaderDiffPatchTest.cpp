/*
 * Runs the downloader with a diff patcher over an installed file and checks which CDN objects it
 * requests. Each test calls patchedFile() first, which writes the installed file, stores the
 * compressed patch, and sets the target, patchObject and patchStoredSize that the assertions read.
 * One test installs the patch's true source and expects no request for the target's chunks; the
 * other installs different bytes and expects those chunks to be fetched after all.
 */
#include "content_system/tests/FileDownloaderTestSupport.h"

#include "content_system/DiffPatcher.h"
#include "service_library/LogCapture.h"
#include "test_support/Xdelta3.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace tolvan::content_system::testing_support {
namespace {

// An installed file, the build's new version of it (its chunks on the CDN, where a download of it
// would show) and a real xdelta3 patch between the two, downloaded on its own from the patches root.
class FileDownloaderDiffPatch : public FileDownloaderRunFixture {
protected:
    static constexpr const char* targetPath = "bin/game.dat";

    // The patch turns `from` into `to`; the installed folder holds `installed`.
    void patchedFile(const std::string& from, const std::string& to, const std::string& installed)
    {
        std::filesystem::create_directories(installedFolder() / "bin");
        std::ofstream(installedFolder() / targetPath, std::ios::binary) << installed;
        const std::string patch = test_support::makeXdelta3Patch(from, to);

        build.addFile(targetPath, to, 65536);
        // A reference to the list's own slot, so assigning to it replaces the plain file with the
        // marked one. It must not be used after addBaseContent() below, which may move the slots.
        auto& entry = build.contents().base().back();
        auto marked = content_system_base::patchedDuplicate(dynamic_cast<const content_system_base::GameFile&>(*entry),
                                                            hashing::md5StringHasher(patch));
        // Taken before the move empties `marked`; the object itself stays where it is, owned by
        // the build's contents.
        target = marked.get();
        entry = std::move(marked);

        auto patchFile = std::make_unique<content_system_base::DiffPatchFile>(
            hashing::md5StringHasher(patch), fundamentals::nullOpt, hashing::md5StringHasher(from), targetPath,
            hashing::md5StringHasher(to), targetPath, content_system_base::DiffPatchAlgorithm::Xdelta3,
            fundamentals::nullOpt);
        // The object is named by the MD5 of its compressed bytes, while the patch entry and the
        // marked target carry the MD5 of the raw patch.
        const std::string stored = compression::compress(patch);
        const std::string storedMd5 = hashing::md5StringHasher(stored);
        patchObject = build.patchesRoot() + "/" + internals::createHashDerivedUri(storedMd5);
        cdn.putObject(patchObject, stored);
        // One chunk holds the whole patch, so its raw hash and size are the patch's own.
        patchFile->addChunk(storedMd5, storedMd5, stored.size(), hashing::md5StringHasher(patch), patch.size(), 0, 0);
        patchStoredSize = stored.size();
        build.contents().addBaseContent(std::move(patchFile));
        build.answerSecureLink({0, 1});
    }

    std::filesystem::path installedFolder() const { return folder / "installed"; }

    int targetRequests() const
    {
        int count = 0;
        for (const auto& chunk : target->chunks()) {
            count += cdn.servedAnywhere(build.objectPath(chunk));
        }
        return count;
    }

    fundamentals::AbortSignal patcherAbort;
    fundamentals::PauseSignal patcherPause;
    DiffPatcher patcher{patcherPause, patcherAbort};
    // Not owned, and null until patchedFile() has run.
    const content_system_base::GameFile* target = nullptr;
    std::string patchObject;
    std::uint64_t patchStoredSize = 0;
};

TEST_F(FileDownloaderDiffPatch, ARealPatchMakesItsTargetWithoutDownloadingAnyOfItsChunks)
{
    const std::string installed = gameLikeBytes(150000, 71);
    std::string changed = installed;
    // Overwrites 3000 bytes in place, so the length stays 150000; the appended 8 bytes make the
    // target 150008, and the patch must cover both a change and a growth.
    changed.replace(20000, 3000, randomBytes(3000, 72));
    patchedFile(installed, changed + "appended", installed);

    retrieve(build.contents(), &patcher, installedFolder().string());

    EXPECT_EQ(md5Of(targetPath), hashing::md5StringHasher(changed + "appended"));
    EXPECT_EQ(targetRequests(), 0);
    // The ranges span the compressed size, since that is what is transferred; one request each
    // means nothing was retried.
    for (const std::string& range : CdnChunkRanges::ranges(0, patchStoredSize, subChunkSize)) {
        EXPECT_EQ(ranges.servedEverywhere(patchObject, range), 1) << range;
    }
    ASSERT_FALSE(sizesEvents.empty());
    EXPECT_EQ(sizesEvents.front().diffPatch, patchStoredSize);
    EXPECT_THAT(filesEndingWith(".download"), testing::IsEmpty());
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
    EXPECT_TRUE(reports->reports().empty());
}

TEST_F(FileDownloaderDiffPatch, APatchAgainstAnotherSourceIsReportedAndTheTargetDownloadedWhole)
{
    const std::string from = gameLikeBytes(150000, 73);
    const std::string to = from.substr(0, 100000) + randomBytes(5000, 74) + from.substr(100000);
    // The same length as `from` but another seed, so only the content tells that the patch does
    // not fit.
    patchedFile(from, to, gameLikeBytes(150000, 75));
    service_library::LogCapture log;

    retrieve(build.contents(), &patcher, installedFolder().string());

    EXPECT_EQ(md5Of(targetPath), hashing::md5StringHasher(to));
    for (const auto& chunk : target->chunks()) {
        for (const std::string& range : CdnChunkRanges::ranges(0, chunk.compressedSize(), subChunkSize)) {
            EXPECT_EQ(ranges.servedEverywhere(build.objectPath(chunk), range), 1) << range;
        }
    }
    EXPECT_TRUE(log.contains("Downloading full file."));
    ASSERT_EQ(reports->reports().size(), 1U);
    EXPECT_EQ(reports->reports()[0].type(), "Diff-Patch-Failed");
    EXPECT_EQ(reports->reports()[0].properties().at("targetPath"), targetPath);
    // The failed patch no longer counts in the patch total.
    ASSERT_FALSE(sizesEvents.empty());
    EXPECT_EQ(sizesEvents.back().diffPatch, 0U);
    EXPECT_THAT(filesEndingWith(".state"), testing::IsEmpty());
}

}  // namespace
}  // namespace tolvan::content_system::testing_support
