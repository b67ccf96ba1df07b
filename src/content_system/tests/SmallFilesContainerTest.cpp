/*
 * These tests pin down two pieces of the downloader against real files in temporary directories.
 * The first cuts a downloaded container into its member files: members are registered, unpack()
 * writes the byte range of each one, and the group is then dropped, or kept if the unpacking
 * failed. The second chooses what to do with a diff patch from the registered targets and the
 * sizes of the files on disk. Expected results are read back from disk rather than taken from
 * return values alone.
 */
#include "content_system/internals/downloader/DiffPatchActions.h"
#include "content_system/internals/downloader/FilesAllocator.h"
#include "content_system/internals/downloader/SmallFilesContainerDownloadSupporter.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/BadOptionalAccess.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/UnsafePathError.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::content_system::internals {
namespace {

using content_system_base::DiffPatchFile;
using content_system_base::GameFile;
using content_system_base::SfcReference;
using content_system_base::SmallFilesContainer;
using fundamentals::ProductId;

// Builds a file whose content is the range [offset, offset + size) of the named container. The
// caller must keep the returned pointer alive while a supporter has the file registered, because
// unpack() hands back the registered addresses themselves.
std::unique_ptr<GameFile> sfcMember(const std::string& path, const std::string& container, std::uint64_t offset,
                                    std::uint64_t size)
{
    auto file =
        std::make_unique<GameFile>(path, "m" + path, fundamentals::nullOpt, SfcReference{container, offset, size},
                                   content_system_base::InstallFileAttributes::None);
    // The fifth argument is the size that counts on disk, so it equals the size in the reference.
    // The third differs by one, which keeps it above zero even for an empty member.
    file->addChunk("u", "c", size + 1, "h", size, 0, 0);
    return file;
}

// Replaces what the file held before. The temporary stream closes at the end of its statement, so
// the bytes are out before the code under test opens the file. Binary mode keeps offsets exact on
// platforms that translate line ends.
void sfcWrite(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, just like an empty one, so a test that must tell them
// apart has to ask the file system as well.
std::string sfcRead(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// GoogleTest builds a new fixture for each test, so neither registered members nor files carry
// over from one test to the next.
class SmallFilesContainerTest : public ::testing::Test {
protected:
    // The container's downloaded file: its install path is its MD5.
    void writeContainer(const std::string& bytes) { sfcWrite(m_folder / m_container.md5(), bytes); }

    // Declared first and therefore destroyed last, after the supporter that worked in it.
    test_support::TemporaryDirectory m_folder;
    ProductId m_product{"1207"};
    // Members join this container by naming the same "c0ffee" in their reference; another name
    // there puts them in a separate group.
    SmallFilesContainer m_container{"c0ffee", fundamentals::nullOpt, false};
    SmallFilesContainerDownloadSupporter m_supporter;
};

TEST_F(SmallFilesContainerTest, UnpacksEveryRegisteredMemberInOrderAndForgetsTheGroup)
{
    // The members cover bytes 0-4, 5-9 and 10-16 of these 22, the empty one sits at 17, and
    // "-tail" belongs to no member, so reading on past a member's size would show up in the
    // results.
    writeContainer("alphaBRAVOcharlie-tail");
    const auto alpha = sfcMember("alpha.txt", "c0ffee", 0, 5);
    const auto bravo = sfcMember("data/deep/bravo.bin", "c0ffee", 5, 5);
    const auto charlie = sfcMember("charlie", "c0ffee", 10, 7);
    const auto empty = sfcMember("empty", "c0ffee", 17, 0);
    const auto other = sfcMember("other", "beef", 0, 3);
    // Charlie goes first although its bytes come last, so registration order differs from both
    // offset order and name order, and the result can follow just one of them.
    for (const GameFile* file : {charlie.get(), alpha.get(), bravo.get(), empty.get(), other.get()}) {
        m_supporter.addToSmallFilesContainer(*file);
    }
    // A longer leftover of an earlier attempt is cut to the member's size.
    sfcWrite(m_folder / "charlie", "a much longer leftover of an earlier run");

    const auto unpacked = m_supporter.unpack(m_product, m_container, m_folder.string());

    // The comparison is by address, so equal copies of the members would not pass. The file
    // registered for "beef" must not appear.
    const std::vector<const content_system_base::PhysicalFile*> expected{charlie.get(), alpha.get(), bravo.get(),
                                                                         empty.get()};
    EXPECT_EQ(unpacked, expected);
    EXPECT_EQ(sfcRead(m_folder / "alpha.txt"), "alpha");
    EXPECT_EQ(sfcRead(m_folder / "data/deep/bravo.bin"), "BRAVO");
    EXPECT_EQ(sfcRead(m_folder / "charlie"), "charlie");
    // Comparing contents would not notice a missing file here, hence the checks for existence and
    // size. A member of zero bytes must still be created.
    EXPECT_TRUE(std::filesystem::is_regular_file(m_folder / "empty"));
    EXPECT_EQ(std::filesystem::file_size(m_folder / "empty"), 0U);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "other"));
    EXPECT_EQ(m_supporter.registeredCount("c0ffee"), 0U);
    EXPECT_EQ(m_supporter.registeredCount("beef"), 1U);
    // The group is gone: a second unpacking has nothing to do.
    EXPECT_TRUE(m_supporter.unpack(m_product, m_container, m_folder.string()).empty());
}

// The type of the member decides the destination: a support file lands under "__support" and the
// product id, while its container is still read from the top of the folder. No chunk is added, so
// the six bytes to copy come from the reference.
TEST_F(SmallFilesContainerTest, SupportMembersGoBelowTheProductsSupportFolder)
{
    writeContainer("setup!");
    content_system_base::SupportFile setup("setup.exe", "m", fundamentals::nullOpt, SfcReference{"c0ffee", 0, 6},
                                           content_system_base::InstallFileAttributes::None);
    m_supporter.addToSmallFilesContainer(setup);
    content_system_base::SmallFilesContainer supportContainer{"c0ffee", fundamentals::nullOpt, false};
    // The container itself is an ordinary download in the folder.
    m_supporter.unpack(m_product, supportContainer, m_folder.string());
    EXPECT_EQ(sfcRead(m_folder / "__support/1207/setup.exe"), "setup!");
}

// No container is written here, yet nothing is thrown: with no members registered, its absence
// does not matter. With a member registered, the same absence is a DiskAccessError.
TEST_F(SmallFilesContainerTest, AContainerWithoutRegisteredFilesUnpacksNothing)
{
    EXPECT_TRUE(m_supporter.unpack(m_product, m_container, m_folder.string()).empty());
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.path()));
}

// Both a file built with an empty reference and a directory, which is no packed file at all, are
// refused at registration, before there is a group to unpack.
TEST_F(SmallFilesContainerTest, RegistrationNeedsAContainerReference)
{
    content_system_base::GameFile loose("loose", "m", fundamentals::nullOpt, fundamentals::nullOpt,
                                        content_system_base::InstallFileAttributes::None);
    content_system_base::Directory folder("folder");
    EXPECT_THROW(m_supporter.addToSmallFilesContainer(loose), fundamentals::BadOptionalAccess);
    EXPECT_THROW(m_supporter.addToSmallFilesContainer(folder), fundamentals::BadOptionalAccess);
}

TEST_F(SmallFilesContainerTest, FailuresNameTheirCauseAndNeverWriteThroughALink)
{
    struct Case {
        std::string name;
        bool containerPresent;
        std::uint64_t offset;
        std::uint64_t size;
        std::string memberPath;
        bool memberIsLink;
        std::string message;
    };
    // The container holds ten bytes, so offset 8 with size 4 would end at 12 and fails as a read,
    // with the same message as a missing container. The other rows ask for the valid range 0-3 and
    // can fail only at the destination.
    const std::vector<Case> cases{
        {"no container on disk", false, 0, 4, "a", false, "Failed reading back part of SmallFilesContainer"},
        {"member past the container's end", true, 8, 4, "a", false, "Failed reading back part of SmallFilesContainer"},
        {"member path is a link", true, 0, 4, "linked", true, "its step 'linked' is a symbolic link"},
        {"member's folder is a link", true, 0, 4, "sub/a", false, "its step 'sub' is a symbolic link"},
        {"member path is a folder", true, 0, 4, "folder", false, "Writing to file 'folder' failed."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        test_support::TemporaryDirectory folder;
        if (testCase.containerPresent) {
            sfcWrite(folder / "c0ffee", "0123456789");
        }
        sfcWrite(folder / "outside", "untouched");
        // The link leads to a file inside the same download folder, so the refusal is about the
        // link itself and not about leaving the folder.
        if (testCase.memberIsLink) {
            std::filesystem::create_symlink(folder / "outside", folder / testCase.memberPath);
        }
        // This row and the next are recognised by their member path, so a new row that reuses
        // "folder" or "sub/a" gets the same preparation.
        if (testCase.memberPath == "folder") {
            std::filesystem::create_directories(folder / "folder");
        }
        if (testCase.memberPath == "sub/a") {
            std::filesystem::create_directories(folder / "elsewhere");
            sfcWrite(folder / "elsewhere" / "a", "untouched");
            std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "sub");
        }
        // A supporter per case, since a failed group stays registered and would otherwise be
        // counted in the next case.
        SmallFilesContainerDownloadSupporter supporter;
        const auto member = sfcMember(testCase.memberPath, "c0ffee", testCase.offset, testCase.size);
        supporter.addToSmallFilesContainer(*member);
        EXPECT_THROW(supporter.unpack(m_product, m_container, folder.string()), content_system_base::DiskAccessError);
        // This second attempt also relies on the group being kept: had the first failure dropped
        // it, unpack() would return an empty list and there would be no message to match.
        EXPECT_THAT(test_support::errorMessageOf([&] { supporter.unpack(m_product, m_container, folder.string()); }),
                    testing::HasSubstr(testCase.message));
        EXPECT_EQ(sfcRead(folder / "outside"), "untouched");
        if (testCase.memberPath == "sub/a") {
            EXPECT_EQ(sfcRead(folder / "elsewhere" / "a"), "untouched");
        }
        // A failed unpacking keeps the group for another attempt.
        EXPECT_EQ(supporter.registeredCount("c0ffee"), 1U);
    }
}

TEST_F(SmallFilesContainerTest, AMemberNameLeavingTheFolderIsRefused)
{
    // The container is present and the range lies within it, which leaves the path as the sole
    // reason to fail. The error type also differs from the DiskAccessError that links give.
    writeContainer("0123456789");
    const auto escaping = sfcMember("../escaped", "c0ffee", 0, 4);
    m_supporter.addToSmallFilesContainer(*escaping);
    EXPECT_THROW(m_supporter.unpack(m_product, m_container, m_folder.string()), fundamentals::UnsafePathError);
    EXPECT_FALSE(std::filesystem::exists(m_folder.path().parent_path() / "escaped"));
}

// Directories and loose files get a plain false here, whereas registering them throws, so this
// check can be asked about items of mixed kinds.
TEST(DiffPatchActionsTest, IsInSmallFilesContainerOnlyForPackedPhysicalFiles)
{
    const auto packed = sfcMember("packed", "c0ffee", 0, 1);
    content_system_base::GameFile loose("loose", "m", fundamentals::nullOpt, fundamentals::nullOpt,
                                        content_system_base::InstallFileAttributes::None);
    content_system_base::Directory folder("folder");
    EXPECT_TRUE(isInSmallFilesContainer(*packed));
    EXPECT_FALSE(isInSmallFilesContainer(loose));
    EXPECT_FALSE(isInSmallFilesContainer(folder));
}

// A target counts as allocated when its ".download" file has the full size, and as complete when
// the file at the final path has it. The allocated state wins if both hold, and an unregistered
// target gets the fallback whatever is on disk.
TEST(DiffPatchActionsTest, TheTargetsStateOnDiskChoosesTheAction)
{
    enum class TargetOnDisk { Nothing, Allocated, Complete, Both, WrongSize };
    struct Case {
        std::string name;
        bool registered;
        TargetOnDisk onDisk;
        RequestedFileAction expected;
    };
    const std::vector<Case> cases{
        {"not registered", false, TargetOnDisk::Allocated, RequestedFileAction::Complete},
        {"allocated", true, TargetOnDisk::Allocated, RequestedFileAction::ApplyDiffPatch},
        {"complete", true, TargetOnDisk::Complete, RequestedFileAction::DiffPatchApplied},
        {"allocated and complete", true, TargetOnDisk::Both, RequestedFileAction::ApplyDiffPatch},
        {"neither", true, TargetOnDisk::Nothing, RequestedFileAction::Complete},
        {"wrong sizes", true, TargetOnDisk::WrongSize, RequestedFileAction::Complete},
    };
    const ProductId product("1207");
    fundamentals::AbortSignal abort;
    fundamentals::PauseSignal pause;
    content_system_base::GameFile target("bin/game.dat", "t", fundamentals::nullOpt, fundamentals::nullOpt,
                                         content_system_base::InstallFileAttributes::None);
    // Makes the expected size of the target 12 bytes, which the files written below either match
    // or miss.
    target.addChunk("u", "c", 6, "h", 12, 0, 0);
    const DiffPatchFile patch("p", fundamentals::nullOpt, "s", "bin/game.dat", "t", "bin/game.dat",
                              content_system_base::DiffPatchAlgorithm::Xdelta3, fundamentals::nullOpt);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        test_support::TemporaryDirectory folder;
        // Built while the folder is still empty, so the answer has to come from the disk at the
        // time of the question and not from a look taken at construction.
        const FilesAllocator allocator(product, folder.string(), abort, pause);
        const std::string twelve(12, 'x');
        const bool allocated = testCase.onDisk == TargetOnDisk::Allocated || testCase.onDisk == TargetOnDisk::Both;
        const bool complete = testCase.onDisk == TargetOnDisk::Complete || testCase.onDisk == TargetOnDisk::Both;
        if (allocated) {
            sfcWrite(folder / "bin/game.dat.download", twelve);
        }
        if (complete) {
            sfcWrite(folder / "bin/game.dat", twelve);
        }
        // Both files exist but have 5 and 16 bytes instead of 12, so neither being too short nor
        // being too long passes for a usable target.
        if (testCase.onDisk == TargetOnDisk::WrongSize) {
            sfcWrite(folder / "bin/game.dat.download", "short");
            sfcWrite(folder / "bin/game.dat", twelve + "long");
        }
        DiffPatchTargets targets;
        if (testCase.registered) {
            targets.emplace("bin/game.dat", DiffPatchTarget{2, product, target});
        }
        // The three actions passed in are the answers for allocated, complete and neither, in that
        // order. RequestedFileAction::Complete is therefore the fallback and has nothing to do
        // with TargetOnDisk::Complete.
        EXPECT_EQ(selectActionForDiffPatch(product, targets, allocator, patch, RequestedFileAction::ApplyDiffPatch,
                                           RequestedFileAction::DiffPatchApplied, RequestedFileAction::Complete),
                  testCase.expected);
    }
}

// One is also the default of the standard unordered containers; the test fails if the map type
// starts to set another limit on its average bucket size.
TEST(DiffPatchActionsTest, TargetsKeepALoadFactorOfOne)
{
    DiffPatchTargets targets;
    EXPECT_FLOAT_EQ(targets.max_load_factor(), 1.0F);
}

}  // namespace
}  // namespace tolvan::content_system::internals
