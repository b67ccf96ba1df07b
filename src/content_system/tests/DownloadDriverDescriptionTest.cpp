#include "content_system/tests/driver/DownloadDriverDescription.h"
#include "content_system/tests/DownloadTestBuild.h"
#include "test_support/LocalCdn.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvan::content_system {
namespace {

using content_system_base::DiffPatchFile;
using content_system_base::GameFile;
using content_system_base::PhysicalFile;
using content_system_base::SmallFilesContainer;

TEST(DownloadDriverDescription, EveryKindOfFileComesBackAsItWasDescribed)
{
    test_support::LocalCdn cdn;
    testing_support::DownloadTestBuild build(cdn);
    build.addFile("bin/game.dat", testing_support::gameLikeBytes(300000, 1), 131072);
    build.addFile("empty.txt", "", 1024);
    build.addContainer({{"small/a.txt", "alpha"}, {"small/b.txt", "bravo"}}, 1024);
    auto patch = std::make_unique<DiffPatchFile>("pmd5", fundamentals::nullOpt, "smd5", "old/game.dat", "tmd5",
                                                 "new/game.dat", content_system_base::DiffPatchAlgorithm::Xdelta3,
                                                 content_system_base::SfcReference{"box", 3, 9});
    patch->addChunk("pc", "pc", 9, "ph", 9, 0, 0);
    build.contents().addBaseContent(std::move(patch));
    auto target = std::make_unique<GameFile>("new/game.dat", "tmd5", fundamentals::nullOpt, fundamentals::nullOpt,
                                             content_system_base::InstallFileAttributes::None);
    target->diffPatchHash = std::string("pmd5");
    build.contents().addBaseContent(std::move(target));
    build.contents().addBaseContent(std::make_unique<content_system_base::Directory>("saves"));
    build.contents().addDlcContent(fundamentals::ProductId("2000"),
                                   std::make_unique<content_system_base::SupportFile>(
                                       "dlc/setup.exe", "dmd5", fundamentals::nullOpt, fundamentals::nullOpt,
                                       content_system_base::InstallFileAttributes::None));

    const auto read =
        download_driver::readDescription(download_driver::describe(build.contents(), 4433, "/ca.pem", "/config.json"));

    EXPECT_EQ(read.contentServicePort, 4433);
    EXPECT_EQ(read.caCertificateFile, "/ca.pem");
    EXPECT_EQ(read.subChunkConfiguration, "/config.json");
    const ProductContents& contents = read.contents;
    EXPECT_EQ(contents.productId().str(), "1207");
    EXPECT_EQ(contents.buildId(), 77U);
    EXPECT_EQ(contents.generation(), 2);
    ASSERT_EQ(contents.base().size(), build.contents().base().size());
    auto original = build.contents().base().begin();
    for (const auto& file : contents.base()) {
        const auto& expected = **original++;
        SCOPED_TRACE(expected.installPathFileName());
        EXPECT_EQ(*file, expected);
        EXPECT_EQ(typeid(*file), typeid(expected));
        const auto* physical = dynamic_cast<const PhysicalFile*>(file.get());
        const auto* expectedPhysical = dynamic_cast<const PhysicalFile*>(&expected);
        ASSERT_EQ(physical == nullptr, expectedPhysical == nullptr);
        if (physical == nullptr) {
            continue;
        }
        EXPECT_EQ(physical->sfcReference(), expectedPhysical->sfcReference());
        ASSERT_EQ(physical->chunks().size(), expectedPhysical->chunks().size());
        for (std::size_t index = 0; index < physical->chunks().size(); ++index) {
            EXPECT_EQ(physical->chunks()[index].toDebugString(), expectedPhysical->chunks()[index].toDebugString());
            EXPECT_EQ(physical->chunks()[index].downloadUrl(), expectedPhysical->chunks()[index].downloadUrl());
        }
        if (const auto* patchRead = dynamic_cast<const DiffPatchFile*>(physical)) {
            EXPECT_EQ(toText(*patchRead), toText(dynamic_cast<const DiffPatchFile&>(expected)));
        }
        if (const auto* container = dynamic_cast<const SmallFilesContainer*>(physical)) {
            EXPECT_EQ(container->containsDiffPatches(),
                      dynamic_cast<const SmallFilesContainer&>(expected).containsDiffPatches());
        }
        if (const auto* game = dynamic_cast<const GameFile*>(physical)) {
            EXPECT_EQ(game->diffPatchHash, dynamic_cast<const GameFile&>(expected).diffPatchHash);
        }
    }
    ASSERT_EQ(contents.dlcs().size(), 1U);
    EXPECT_EQ(contents.dlcs().begin()->first.str(), "2000");
    EXPECT_EQ((*contents.dlcs().begin()->second.begin())->installPathFileName(), "dlc/setup.exe");
}

TEST(DownloadDriverDescription, TheBuildsChunksAreOnTheCdnUnderTheirStoredHash)
{
    test_support::LocalCdn cdn;
    testing_support::DownloadTestBuild build(cdn);
    const std::string bytes = testing_support::gameLikeBytes(250000, 7);
    const auto& file = build.addFile("data.bin", bytes, 100000);
    ASSERT_EQ(file.chunks().size(), 3U);
    std::string joined;
    for (const auto& chunk : file.chunks()) {
        EXPECT_EQ(chunk.downloadUrl(), chunk.compressedHash());
        EXPECT_EQ(build.objectPath(chunk), "/content-system/v2/store/1207/" + chunk.compressedHash().substr(0, 2) +
                                               "/" + chunk.compressedHash().substr(2, 2) + "/" +
                                               chunk.compressedHash());
        EXPECT_LT(chunk.compressedSize(), chunk.size() / 2) << "game-like data compresses";
    }
    EXPECT_EQ(file.fileSize(), bytes.size());
    EXPECT_EQ(build.expectedFiles().at("data.bin"), bytes);
}

}  // namespace
}  // namespace tolvan::content_system
