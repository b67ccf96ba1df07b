#include "content_system_base/ProductContentFile.h"
#include "content_system_base/ProductContentFiles.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "hashing/Hashing.h"
#include "service_library/LogCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tolvan::content_system_base {
namespace {

using fundamentals::nullOpt;

std::string modelErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const error_handling::TracedError& error) {
        return error.message();
    }
    return "no error";
}

TEST(ContentFileModelTest, PathsAreNormalisedAndKindsAreIdentity)
{
    const GameFile game("bin\\game.dat", "aa", nullOpt, nullOpt, InstallFileAttributes::None);
    EXPECT_EQ(game.installPathFileName(), "bin/game.dat");
    const SupportFile support("bin/game.dat", "aa", nullOpt, nullOpt, InstallFileAttributes::None);
    EXPECT_FALSE(game == support);
    EXPECT_FALSE(game.isSamePathAndType(support));

    const GameFile withSha("bin/game.dat", "aa", std::string("ff"), nullOpt, InstallFileAttributes::None);
    EXPECT_TRUE(game == withSha);
    EXPECT_TRUE(withSha < game);
    EXPECT_FALSE(game < withSha);

    const SmallFilesContainer container("c0ffee", nullOpt, false);
    EXPECT_EQ(container.installPathFileName(), "c0ffee");
    const DiffPatchFile patch("pp", nullOpt, "s", "a\\src.bin", "t", "a\\target.bin", DiffPatchAlgorithm::Xdelta3,
                              nullOpt);
    EXPECT_EQ(patch.installPathFileName(), "a/target.bin.diff");
    EXPECT_EQ(fundamentals::string_algorithms::toString(patch),
              "MD5=pp, source MD5=s, source path=a/src.bin, target MD5=t, target path=a/target.bin, algorithm=Xdelta3");
    EXPECT_EQ(modelErrorOf(
                  [] { DiffPatchFile("pp", nullOpt, "s", "src", "t", "dst", DiffPatchAlgorithm::Unknown, nullOpt); }),
              "Diff patch file cannot have unknown algorithm! MD5=pp, source MD5=s, source path=src, target MD5=t, "
              "target path=dst, algorithm=Unknown");
    EXPECT_EQ(modelErrorOf([] { GameFile("", "abc", nullOpt, nullOpt, InstallFileAttributes::None); }),
              "The path for a product content file cannot be empty for hash 'abc'.");
    EXPECT_EQ(Directory("folder").md5(), hashing::md5StringHasher("folder"));
    EXPECT_EQ(SymbolicLink("link", "target").sha256().value(), hashing::sha256StringHasher("link"));
}

TEST(ContentFileModelTest, ChunksFollowEachOtherAndRefusalsLeaveTheFile)
{
    GameFile file("data.bin", "m", nullOpt, nullOpt, InstallFileAttributes::None);
    EXPECT_EQ(modelErrorOf([&file] { file.addChunk("u0", "c0", 10, "h0", 100, 0, 10); }),
              "Chunks must be added in order - first chunk must have offset 0; file: data.bin from download URL: u0; "
              "offsetInInstallLocation: 10");
    file.addChunk("u1", "c1", 10, "h1", 100, 0, 0);
    file.addChunk("u2", "c2", 5, "h2", 50, 0, 100);
    EXPECT_EQ(file.fileSize(), 150U);
    EXPECT_EQ(file.compressedFileSize(), 15U);
    EXPECT_EQ(modelErrorOf([&file] { file.addChunk("u3", "c3", 5, "h3", 50, 0, 149); }),
              "Chunks must be added in order - chunk offset must follow previous; file: data.bin from download URL: "
              "u3; rightEnd: 150; offsetInInstallLocation: 149");
    EXPECT_EQ(modelErrorOf([&file] { file.addChunk("u4", "c4", 0, "h4", 50, 0, 150); }),
              "Zero-sized chunks are not allowed; file: data.bin from download URL: u4");
    EXPECT_EQ(file.chunks().size(), 2U);
    EXPECT_EQ(file.fileSize(), 150U);
    EXPECT_EQ(file.compressedFileSize(), 15U);
    // An empty uncompressed chunk is fine as long as it has compressed bytes.
    file.addChunk("u5", "c5", 3, "h5", 0, 0, 150);
    EXPECT_EQ(file.chunks().back().toDebugString(),
              "offsetInDownloadLocation: 0, compressedHash: c5, compressedSize: 3, hash: h5, size: 0, "
              "offsetInInstallLocation: 150");
}

TEST(ContentFileModelTest, DuplicatesKeepKindSpecificFields)
{
    ExecutableSupportFile executable("setup.exe", "m", nullOpt, "/quiet", true);
    EXPECT_TRUE(executable.isAttributeSet(InstallFileAttributes::Executable | InstallFileAttributes::Hidden));
    const auto executableCopy = executable.duplicate();
    const auto* copied = dynamic_cast<const ExecutableSupportFile*>(executableCopy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->arguments, std::vector<std::string>{"/quiet"});
    EXPECT_EQ(copied->attributes(), InstallFileAttributes::Executable | InstallFileAttributes::Hidden);

    GameFile game("g", "m", nullOpt, nullOpt, InstallFileAttributes::None);
    game.diffPatchHash = std::string("patch");
    const auto gameCopy = game.duplicate();
    EXPECT_EQ(dynamic_cast<const GameFile&>(*gameCopy).diffPatchHash.value(), "patch");
}

TEST(ContentFileModelTest, RawInstallAttributes)
{
    for (std::uint8_t raw = 0; raw < 4; ++raw) {
        EXPECT_EQ(toUInt8(toInstallFileAttributes(raw)), raw);
    }
    EXPECT_EQ(modelErrorOf([] { toInstallFileAttributes(4); }),
              "Conversion of raw InstallFileAttributes into strong type failed, raw is 4");
    EXPECT_EQ(determineGameFileFlags(false, true), InstallFileAttributes::Hidden);
}

TEST(ProductContentFilesTest, DuplicatesAreLoggedPerRepeat)
{
    ProductContentFiles files;
    files.push_back(std::make_unique<GameFile>("a", "1", nullOpt, nullOpt, InstallFileAttributes::None));
    files.push_back(std::make_unique<GameFile>("a", "1", nullOpt, nullOpt, InstallFileAttributes::None));
    files.push_back(std::make_unique<GameFile>("a", "2", nullOpt, nullOpt, InstallFileAttributes::None));
    files.push_back(std::make_unique<Directory>("a"));
    {
        service_library::LogCapture capture;
        EXPECT_TRUE(files.containsDuplicates(fundamentals::AbortSignal::nonAbortable_));
        EXPECT_EQ(capture.count("Detected duplicate ProductContentFile with identical file hash: a"), 1U);
        EXPECT_EQ(capture.count("Detected duplicate ProductContentFile with different file hash: a"), 1U);
    }
    fundamentals::AbortSignal aborted;
    aborted.signal(fundamentals::AbortReason::ClientShutdown);
    service_library::LogCapture capture;
    EXPECT_FALSE(files.containsDuplicates(aborted));
    EXPECT_EQ(capture.count("Detected duplicate"), 0U);

    const ProductContentFiles copy = files;
    EXPECT_EQ(copy, files);
    EXPECT_NE(copy[0].get(), files[0].get());
    EXPECT_EQ(fmt::format("{}", copy), "'a' (1)  'a' (1)  'a' (2)  'a' (" + files[3]->md5() + ") ");
    EXPECT_EQ(fmt::format("{}", ProductContentFiles()), "");
}

TEST(ProductContentFilesTest, RepeatsAreFoundAmongManyFiles)
{
    ProductContentFiles files;
    for (int index = 0; index < 5000; ++index) {
        files.push_back(std::make_unique<GameFile>(fmt::format("data/f{}.bin", index), "1", nullOpt, nullOpt,
                                                   InstallFileAttributes::None));
        files.push_back(std::make_unique<Directory>(fmt::format("data/f{}.bin", index)));
    }
    files.push_back(nullptr);
    {
        service_library::LogCapture capture;
        EXPECT_FALSE(files.containsDuplicates(fundamentals::AbortSignal::nonAbortable_));
        EXPECT_EQ(capture.count("Detected duplicate"), 0U);
    }
    files.push_back(std::make_unique<GameFile>("data/f4321.bin", "2", nullOpt, nullOpt, InstallFileAttributes::None));
    files.push_back(std::make_unique<Directory>("data/f17.bin"));
    service_library::LogCapture capture;
    EXPECT_TRUE(files.containsDuplicates(fundamentals::AbortSignal::nonAbortable_));
    EXPECT_EQ(capture.count("Detected duplicate ProductContentFile with different file hash: data/f4321.bin"), 1U);
    EXPECT_EQ(capture.count("Detected duplicate ProductContentFile with identical file hash: data/f17.bin"), 1U);
    EXPECT_EQ(capture.count("Detected duplicate"), 2U);
}

}  // namespace
}  // namespace tolvan::content_system_base
