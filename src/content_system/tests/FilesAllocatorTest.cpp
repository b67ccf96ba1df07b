#include "content_system/internals/downloader/FilesAllocator.h"
#include "content_system/ProductContents.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PauseSignal.h"
#include "test_support/SmallVolume.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::content_system::internals {
namespace {

using content_system_base::GameFile;
using fundamentals::ProductId;

std::unique_ptr<GameFile> allocatorGameFile(const std::string& path, std::uint64_t size,
                                            fundamentals::Optional<content_system_base::SfcReference> sfc = {})
{
    auto file = std::make_unique<GameFile>(path, "m" + path, fundamentals::nullOpt, std::move(sfc),
                                           content_system_base::InstallFileAttributes::None);
    file->addChunk("u", "c", size / 2 + 1, "h", size, 0, 0);
    return file;
}

void allocatorWriteFile(const std::filesystem::path& path, std::size_t size)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

ProductContents allocatorContents()
{
    return ProductContents(ProductId("1207"), 2, 77ULL, fundamentals::language::Language("en-US"), "1.0");
}

class FilesAllocatorTest : public ::testing::Test {
protected:
    FilesAllocator allocator(const std::string& folder)
    {
        return FilesAllocator(ProductId("1207"), folder, m_abort, m_pause);
    }
    void record(FilesAllocator& allocator)
    {
        QObject::connect(&allocator, &FilesAllocator::progressEvent,
                         [this](const ProgressUpdate& update) { m_updates.push_back(update); });
    }

    test_support::TemporaryDirectory m_folder;
    fundamentals::AbortSignal m_abort;
    fundamentals::PauseSignal m_pause;
    std::vector<ProgressUpdate> m_updates;
};

TEST_F(FilesAllocatorTest, CreatesMissingFilesAtFullSizeAndSkipsWhatIsOnDisk)
{
    auto contents = allocatorContents();
    contents.addBaseContent(allocatorGameFile("new.bin", 250));
    contents.addBaseContent(allocatorGameFile("done.bin", 100));
    contents.addBaseContent(allocatorGameFile("started.bin", 120));
    contents.addBaseContent(allocatorGameFile("short.bin", 90));
    contents.addBaseContent(allocatorGameFile("linked.bin", 30));
    contents.addBaseContent(allocatorGameFile("member.bin", 40, content_system_base::SfcReference{"sfc", 0, 40}));
    contents.addBaseContent(std::make_unique<content_system_base::Directory>("folder"));
    contents.addDlcContent(ProductId("2000"), allocatorGameFile("dlc/extra.bin", 70));
    contents.addDependency(content_system_base::QovSuppliedDependency("redist"));
    contents.addDependencyContent("redist", allocatorGameFile("redist/setup.exe", 50));

    allocatorWriteFile(m_folder / "done.bin", 100);
    allocatorWriteFile(m_folder / "started.bin.download", 120);
    allocatorWriteFile(m_folder / "short.bin", 89);
    allocatorWriteFile(m_folder / "outside.bin", 5);
    std::filesystem::create_symlink(m_folder / "outside.bin", m_folder / "linked.bin.download");

    auto files = allocator(m_folder.string());
    // done + started + the dependency file, tested or not.
    EXPECT_EQ(files.calculateAlreadyAllocatedOrCompletedBytes(contents), 270U);
    record(files);
    files.allocateAll(contents);

    for (const auto& [name, size] :
         std::vector<std::pair<std::string, std::uintmax_t>>{{"new.bin.download", 250},
                                                             {"short.bin.download", 90},
                                                             {"linked.bin.download", 30},
                                                             {"dlc/extra.bin.download", 70},
                                                             {"redist/setup.exe.download", 50},
                                                             {"started.bin.download", 120},
                                                             {"outside.bin", 5}}) {
        ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(m_folder / name))) << name;
        EXPECT_EQ(std::filesystem::file_size(m_folder / name), size) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder / "done.bin.download"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "member.bin.download"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "folder.download"));

    // One event before anything, then one per created file over all nine files.
    ASSERT_EQ(m_updates.size(), 6U);
    EXPECT_EQ(m_updates[0], (ProgressUpdate{scheduling::ProductOperationPhase::AllocatingDiskSpace, 0, 0, 0}));
    EXPECT_FLOAT_EQ(m_updates[5].downloadProgress, 5.0F / 9.0F);
    for (const auto& update : m_updates) {
        EXPECT_EQ(update.phase, scheduling::ProductOperationPhase::AllocatingDiskSpace);
    }
    const auto& newFile = static_cast<const content_system_base::PhysicalFile&>(*contents.base()[0]);
    EXPECT_TRUE(files.fileAppearsAllocated(ProductId("1207"), newFile));
    EXPECT_FALSE(files.fileAppearsComplete(ProductId("1207"), newFile));
    EXPECT_FALSE(FilesAllocator::shouldAllocateAndDownload(*contents.base()[5]));
    EXPECT_FALSE(FilesAllocator::shouldAllocateAndDownload(*contents.base()[6]));
}

std::string allocatorReadFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// A folder without a record of any build: a file at a final path that is not complete is the
// user's and is moved aside (a taken name to the next number; a link, which holds no data, is left
// to be replaced); in a folder of the client's own another build's files are left to be replaced.
TEST_F(FilesAllocatorTest, AFreshFolderMovesAsideTheUsersFilesAtFinalPaths)
{
    for (const bool fresh : {true, false}) {
        const test_support::TemporaryDirectory folder;
        auto contents = allocatorContents();
        contents.addBaseContent(allocatorGameFile("notes.txt", 40));
        contents.addBaseContent(allocatorGameFile("taken.bin", 40));
        contents.addBaseContent(allocatorGameFile("linked.bin", 40));
        contents.addBaseContent(allocatorGameFile("done.bin", 40));
        allocatorWriteFile(folder / "notes.txt", 12);
        allocatorWriteFile(folder / "taken.bin", 7);
        allocatorWriteFile(folder / "taken.bin.moved-aside", 3);
        allocatorWriteFile(folder / "done.bin", 40);
        allocatorWriteFile(folder / "outside.bin", 5);
        std::filesystem::create_symlink(folder / "outside.bin", folder / "linked.bin");

        auto files = allocator(folder.string());
        files.setMovesAsideForeignFiles(fresh);
        files.allocateAll(contents);

        EXPECT_EQ(std::filesystem::exists(folder / "notes.txt"), !fresh) << fresh;
        EXPECT_EQ(std::filesystem::exists(folder / "notes.txt.moved-aside"), fresh) << fresh;
        EXPECT_EQ(std::filesystem::exists(folder / "taken.bin.moved-aside-2"), fresh) << fresh;
        EXPECT_EQ(allocatorReadFile(folder / "taken.bin.moved-aside"), "xxx");
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "linked.bin"));
        EXPECT_FALSE(std::filesystem::exists(folder / "linked.bin.moved-aside"));
        EXPECT_EQ(allocatorReadFile(folder / "outside.bin"), "xxxxx");
        // A complete file is not started again, so nothing of it moves.
        EXPECT_TRUE(std::filesystem::exists(folder / "done.bin"));
        EXPECT_FALSE(std::filesystem::exists(folder / "done.bin.moved-aside"));
        if (fresh) {
            EXPECT_EQ(allocatorReadFile(folder / "notes.txt.moved-aside"), std::string(12, 'x'));
            EXPECT_EQ(std::filesystem::file_size(folder / "taken.bin.moved-aside-2"), 7U);
        }
        EXPECT_EQ(std::filesystem::file_size(folder / "notes.txt.download"), 40U);
    }
}

// A cut download's state file speaks for chunks of a downloading file: where that file is made
// anew, in a folder that was there, its state file goes; the state file of a file still allocated
// stays for the resume. A folder the allocation made holds none.
TEST_F(FilesAllocatorTest, ANewFileLosesAStaleStateFileAndAnAllocatedOneKeepsItsOwn)
{
    auto contents = allocatorContents();
    contents.addBaseContent(allocatorGameFile("old/gone.bin", 60));
    contents.addBaseContent(allocatorGameFile("old/started.bin", 60));
    contents.addBaseContent(allocatorGameFile("new/a/made.bin", 60));
    contents.addBaseContent(allocatorGameFile("new/a/beside.bin", 60));
    allocatorWriteFile(m_folder / "old" / "gone.bin.state", 8);
    allocatorWriteFile(m_folder / "old" / "started.bin.download", 60);
    allocatorWriteFile(m_folder / "old" / "started.bin.state", 8);

    auto files = allocator(m_folder.string());
    files.allocateAll(contents);

    EXPECT_FALSE(std::filesystem::exists(m_folder / "old" / "gone.bin.state"));
    EXPECT_EQ(std::filesystem::file_size(m_folder / "old" / "gone.bin.download"), 60U);
    EXPECT_EQ(allocatorReadFile(m_folder / "old" / "started.bin.state"), std::string(8, 'x'));
    EXPECT_EQ(allocatorReadFile(m_folder / "old" / "started.bin.download"), std::string(60, 'x'));
    for (const char* name : {"made.bin.download", "beside.bin.download"}) {
        EXPECT_EQ(std::filesystem::file_size(m_folder / "new" / "a" / name), 60U) << name;
    }
    // Only the files made in a folder made for them are planned without another look.
    const auto physical = [&](std::size_t index) -> const content_system_base::PhysicalFile& {
        return static_cast<const content_system_base::PhysicalFile&>(*contents.base()[index]);
    };
    EXPECT_FALSE(files.madeInNewFolder(physical(0)));
    EXPECT_FALSE(files.madeInNewFolder(physical(1)));
    EXPECT_TRUE(files.madeInNewFolder(physical(2)));
    EXPECT_TRUE(files.madeInNewFolder(physical(3)));
}

TEST_F(FilesAllocatorTest, AnAbortedDownloadCreatesNothing)
{
    auto contents = allocatorContents();
    contents.addBaseContent(allocatorGameFile("new.bin", 250));
    m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    auto files = allocator(m_folder.string());
    record(files);
    files.allocateAll(contents);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "new.bin.download"));
    EXPECT_EQ(m_updates.size(), 1U);
}

// A folder of a file's path that is a link: whether the kernel, following it, finds the file there
// (complete and allocated) or nothing at all, the file is not counted as on the disk, and its
// allocation is refused without writing through the link.
TEST_F(FilesAllocatorTest, AFolderLinkOnAFilesPathCountsNothingAndIsRefused)
{
    struct Row {
        const char* name;
        bool targetHoldsTheFile;
    };
    for (const Row& row : {Row{"a link to a folder holding the file", true}, Row{"a dangling link", false}}) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path root = m_folder / (row.targetHoldsTheFile ? "holding" : "dangling");
        const std::filesystem::path outside = m_folder / (row.targetHoldsTheFile ? "outside" : "missing");
        std::filesystem::create_directories(root);
        if (row.targetHoldsTheFile) {
            allocatorWriteFile(outside / "a.bin", 64);
            allocatorWriteFile(outside / "a.bin.download", 64);
        }
        std::filesystem::create_symlink(outside, root / "via");
        auto contents = allocatorContents();
        contents.addBaseContent(allocatorGameFile("via/a.bin", 64));
        auto files = allocator(root.string());
        EXPECT_EQ(files.calculateAlreadyAllocatedOrCompletedBytes(contents), 0U);
        EXPECT_THROW(files.allocateAll(contents), content_system_base::DiskAccessError);
        EXPECT_TRUE(std::filesystem::is_symlink(root / "via"));
        EXPECT_EQ(std::filesystem::exists(outside), row.targetHoldsTheFile);
        if (row.targetHoldsTheFile) {
            EXPECT_EQ(allocatorReadFile(outside / "a.bin"), std::string(64, 'x'));
            EXPECT_EQ(allocatorReadFile(outside / "a.bin.download"), std::string(64, 'x'));
        }
    }
}

TEST_F(FilesAllocatorTest, AFileThatCannotBeCreatedEndsTheAllocationWithItsSize)
{
    auto contents = allocatorContents();
    contents.addBaseContent(allocatorGameFile("first.bin", 10));
    contents.addBaseContent(allocatorGameFile("blocked.bin", 333));
    contents.addBaseContent(allocatorGameFile("last.bin", 10));
    allocatorWriteFile(m_folder / "blocked.bin.download" / "inside", 1);
    auto files = allocator(m_folder.string());
    try {
        files.allocateAll(contents);
        ADD_FAILURE() << "allocated";
    } catch (const content_system_base::OutOfDiskSpaceError& error) {
        EXPECT_TRUE(error.message().starts_with("Failed to allocate disk space: needs 0.3 KiB, ")) << error.message();
        EXPECT_EQ(error.requiredSpace(), 333U);
    }
    EXPECT_TRUE(std::filesystem::exists(m_folder / "first.bin.download"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "last.bin.download"));
}

// Enough files to be made by lanes side by side: whatever lane makes a file, the allocation ends
// as one made one by one would. Files 0 to 99 lie in a folder that was there; a blocked file has
// a folder with something in it at its downloading path and a size of its own.
TEST_F(FilesAllocatorTest, ManyFilesMadeSideBySideEndAsOneByOne)
{
    constexpr std::size_t count = 1200;
    static_assert(count >= FilesAllocator::lanesFrom);
    struct Row {
        const char* name;
        std::vector<std::size_t> blocked;
        bool aborted;
        // The first blocked file in the contents' order, whose size the failure names; none for a
        // whole allocation.
        fundamentals::Optional<std::size_t> failedAt;
    };
    const std::vector<Row> rows = {
        {"every file made", {}, false, fundamentals::nullOpt},
        {"one file blocked", {700}, false, std::size_t(700)},
        {"two files blocked, the first one's failure", {900, 300}, false, std::size_t(300)},
        {"aborted before", {}, true, fundamentals::nullOpt},
    };
    const auto sizeOf = [](std::size_t index) { return std::uint64_t(1 + index % 7); };
    const auto blockedSize = [](std::size_t index) { return std::uint64_t(1000 + index); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const test_support::TemporaryDirectory folder;
        fundamentals::AbortSignal abort;
        const fundamentals::PauseSignal pause;
        auto contents = allocatorContents();
        std::vector<std::string> names;
        for (std::size_t index = 0; index < count; ++index) {
            const bool blocked = std::find(row.blocked.begin(), row.blocked.end(), index) != row.blocked.end();
            names.push_back((index < 100 ? std::string("old/") : "new/" + std::to_string(index / 5) + "/") + "f" +
                            std::to_string(index) + ".bin");
            contents.addBaseContent(allocatorGameFile(names.back(), blocked ? blockedSize(index) : sizeOf(index)));
            if (blocked) {
                allocatorWriteFile(folder / (names.back() + ".download") / "inside", 1);
            }
        }
        std::filesystem::create_directories(folder / "old");
        if (row.aborted) {
            abort.signal(fundamentals::AbortReason::ClientShutdown);
        }
        FilesAllocator files(ProductId("1207"), folder.string(), abort, pause);
        std::vector<ProgressUpdate> updates;
        QObject::connect(&files, &FilesAllocator::progressEvent,
                         [&updates](const ProgressUpdate& update) { updates.push_back(update); });
        fundamentals::Optional<std::uint64_t> failedSize;
        try {
            files.allocateAll(contents);
        } catch (const content_system_base::OutOfDiskSpaceError& error) {
            failedSize = error.requiredSpace();
        }
        EXPECT_EQ(failedSize, row.failedAt ? fundamentals::Optional<std::uint64_t>(blockedSize(*row.failedAt))
                                           : fundamentals::nullOpt);
        const std::size_t tried = row.aborted ? 0 : row.failedAt ? *row.failedAt : count;
        std::size_t made = 0;
        for (std::size_t index = 0; index < count; ++index) {
            const auto path = folder / (names[index] + ".download");
            const bool there = std::filesystem::is_regular_file(path);
            made += there ? 1 : 0;
            if (index < tried) {
                ASSERT_TRUE(there) << names[index];
                EXPECT_EQ(std::filesystem::file_size(path), sizeOf(index)) << names[index];
                // Only a whole allocation tells which files it made in folders made for them.
                if (!row.failedAt) {
                    const auto& physical =
                        static_cast<const content_system_base::PhysicalFile&>(*contents.base()[index]);
                    EXPECT_EQ(files.madeInNewFolder(physical), index >= 100) << names[index];
                }
            }
        }
        // One event before anything, then one for each file made, from this thread.
        ASSERT_EQ(updates.size(), 1 + made);
        if (made > 0) {
            EXPECT_FLOAT_EQ(updates.back().downloadProgress, static_cast<float>(made) / static_cast<float>(count));
        }
        if (!row.failedAt && !row.aborted) {
            EXPECT_EQ(made, count);
        }
    }
}

// The lanes make files while the folders are still being made: a folder that cannot be made (a
// link in its place) ends the allocation at its first file. Every file before it is made, as one
// by one, and no file of a later folder is, since its folder never is.
TEST_F(FilesAllocatorTest, AFolderThatCannotBeMadeEndsTheLanesAtItsFirstFile)
{
    constexpr std::size_t count = 1200;
    constexpr std::size_t refusedFrom = 500;
    const std::filesystem::path outside = m_folder / "outside";
    const std::filesystem::path root = m_folder / "root";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(root / "new");
    std::filesystem::create_symlink(outside, root / "new" / std::to_string(refusedFrom / 5));
    auto contents = allocatorContents();
    std::vector<std::string> names;
    for (std::size_t index = 0; index < count; ++index) {
        names.push_back("new/" + std::to_string(index / 5) + "/f" + std::to_string(index) + ".bin");
        contents.addBaseContent(allocatorGameFile(names.back(), 1 + index % 7));
    }
    auto files = allocator(root.string());
    record(files);
    try {
        files.allocateAll(contents);
        ADD_FAILURE() << "the allocation went through a link";
    } catch (const content_system_base::DiskAccessError& error) {
        EXPECT_NE(std::string(error.what()).find(names[refusedFrom]), std::string::npos) << error.what();
    }
    for (std::size_t index = 0; index < count; ++index) {
        EXPECT_EQ(std::filesystem::is_regular_file(root / (names[index] + ".download")), index < refusedFrom)
            << names[index];
    }
    EXPECT_FALSE(std::filesystem::exists(root / "new" / std::to_string(refusedFrom / 5 + 1)));
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_EQ(m_updates.size(), 1 + refusedFrom);
}

// A file stands where the folder of every lane's files goes: it is moved aside once, before any
// lane makes a file, and every file lands at its own path in the folder made for it (two lanes
// moving the folder a third had made aside would scatter their files into the moved folder).
// The progress is told from the allocation's own thread.
TEST_F(FilesAllocatorTest, AFileWhereTheLanesFolderGoesIsMovedAsideOnceAndEveryFileLandsAtItsPath)
{
    constexpr std::size_t count = 1200;
    const test_support::TemporaryDirectory folder;
    allocatorWriteFile(folder / "data", 3);
    auto contents = allocatorContents();
    std::vector<std::string> names;
    for (std::size_t index = 0; index < count; ++index) {
        names.push_back("data/" + std::to_string(index / 5) + "/f" + std::to_string(index) + ".bin");
        contents.addBaseContent(allocatorGameFile(names.back(), 1 + index % 7));
    }
    const fundamentals::AbortSignal abort;
    const fundamentals::PauseSignal pause;
    FilesAllocator files(ProductId("1207"), folder.string(), abort, pause);
    std::set<std::thread::id> tellers;
    QObject::connect(&files, &FilesAllocator::progressEvent,
                     [&tellers](const ProgressUpdate&) { tellers.insert(std::this_thread::get_id()); });
    files.allocateAll(contents);
    EXPECT_EQ(tellers, std::set<std::thread::id>{std::this_thread::get_id()});
    ASSERT_TRUE(std::filesystem::is_directory(folder / "data"));
    std::size_t asideFiles = 0;
    std::size_t asideFolders = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename() != "data") {
            (entry.is_directory() ? asideFolders : asideFiles) += 1;
        }
    }
    EXPECT_EQ(asideFiles, 1u);
    EXPECT_EQ(asideFolders, 0u);
    for (std::size_t index = 0; index < count; ++index) {
        const auto path = folder / (names[index] + ".download");
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << names[index];
        EXPECT_EQ(std::filesystem::file_size(path), 1 + index % 7) << names[index];
        const auto& physical = static_cast<const content_system_base::PhysicalFile&>(*contents.base()[index]);
        EXPECT_TRUE(files.madeInNewFolder(physical)) << names[index];
    }
}

// In a download folder that holds nothing of the build's folders (only a file of its own beside
// them, or nothing at all), the lanes make the folders of their files: every file lands at its
// path in a folder made for it, the progress is told from this thread, and a folder that cannot be
// made ends the allocation at its first file, every file before it made.
TEST_F(FilesAllocatorTest, InAFolderOfNothingInTheWayTheLanesMakeTheFolders)
{
    constexpr std::size_t count = 1500;
    struct Row {
        const char* name;
        bool folderThere;
        fundamentals::Optional<std::size_t> refusedAt;
    };
    const std::vector<Row> rows{
        {"a folder not there yet", false, fundamentals::nullOpt},
        {"a folder holding a file beside the build's", true, fundamentals::nullOpt},
        {"a folder holding a file of a name that is not plain ASCII", true, fundamentals::nullOpt},
        {"a folder name too long at file 700", true, std::size_t(700)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const test_support::TemporaryDirectory folder;
        const std::filesystem::path root = folder / "download";
        const std::string beside =
            std::string(row.name).find("ASCII") != std::string::npos ? ".b\xc3\xa9side" : ".beside";
        if (row.folderThere) {
            allocatorWriteFile(root / beside, 1);
        }
        auto contents = allocatorContents();
        std::vector<std::string> names;
        for (std::size_t index = 0; index < count; ++index) {
            const std::string leaf =
                row.refusedAt && index == *row.refusedAt ? std::string(300, 'x') : std::to_string(index / 5);
            names.push_back("data/" + std::to_string(index / 100) + "/" + leaf + "/f" + std::to_string(index) + ".bin");
            contents.addBaseContent(allocatorGameFile(names.back(), 1 + index % 7));
        }
        const fundamentals::AbortSignal abort;
        const fundamentals::PauseSignal pause;
        FilesAllocator files(ProductId("1207"), root.string(), abort, pause);
        std::set<std::thread::id> tellers;
        std::size_t told = 0;
        QObject::connect(&files, &FilesAllocator::progressEvent, [&](const ProgressUpdate&) {
            tellers.insert(std::this_thread::get_id());
            ++told;
        });
        try {
            files.allocateAll(contents);
            EXPECT_FALSE(row.refusedAt) << "the allocation passed";
        } catch (const std::exception& error) {
            ASSERT_TRUE(row.refusedAt) << error.what();
            EXPECT_NE(std::string(error.what()).find(names[*row.refusedAt]), std::string::npos) << error.what();
        }
        EXPECT_EQ(tellers, std::set<std::thread::id>{std::this_thread::get_id()});
        const std::size_t tried = row.refusedAt ? *row.refusedAt : count;
        for (std::size_t index = 0; index < tried; ++index) {
            const auto path = root / (names[index] + ".download");
            ASSERT_TRUE(std::filesystem::is_regular_file(path)) << names[index];
            EXPECT_EQ(std::filesystem::file_size(path), 1 + index % 7) << names[index];
            if (!row.refusedAt) {
                const auto& physical = static_cast<const content_system_base::PhysicalFile&>(*contents.base()[index]);
                EXPECT_TRUE(files.madeInNewFolder(physical)) << names[index];
            }
        }
        if (!row.refusedAt) {
            EXPECT_EQ(told, 1 + count);
        }
        if (row.folderThere) {
            EXPECT_EQ(std::filesystem::file_size(root / beside), 1u);
        }
    }
}

TEST_F(FilesAllocatorTest, TooSmallAVolumeFailsWithTheRequiredSizeBeforeCreatingAnything)
{
    const test_support::TemporaryDirectory mountPoint;
    const auto outcome = test_support::runOnSmallVolume(mountPoint.path(), 256 * 1024, [&] {
        std::string report;
        auto contents = allocatorContents();
        contents.addBaseContent(allocatorGameFile("small.bin", 1000));
        contents.addBaseContent(allocatorGameFile("huge.bin", 4 * 1024 * 1024));
        auto files = allocator(mountPoint.string());
        try {
            files.allocateAll(contents);
            report += "allocated";
        } catch (const content_system_base::OutOfDiskSpaceError& error) {
            // The room needed and the room free, for the person who makes room.
            report += error.message().substr(0, error.message().find(", ") + 2) + "|" +
                      (error.message().ends_with(" KiB free.") ? "KiB free" : error.message()) + "|" +
                      std::to_string(error.requiredSpace()) + "|" +
                      (error.freeSpace() > 0 && error.freeSpace() <= 256 * 1024 ? "free" : "no free") + "|";
        }
        report += std::filesystem::exists(mountPoint / "small.bin.download") ? "created" : "nothing created";

        // With everything on disk already, a full volume is no obstacle.
        auto done = allocatorContents();
        done.addBaseContent(allocatorGameFile("done.bin", 3000));
        allocatorWriteFile(mountPoint / "done.bin", 3000);
        test_support::fillVolume(mountPoint.path());
        auto again = allocator(mountPoint.string());
        again.allocateAll(done);
        return report + "|complete passes";
    });
    if (!outcome.mounted) {
        GTEST_SKIP() << "no small volume: " << outcome.text;
    }
    EXPECT_EQ(outcome.text, "Not enough disk space for downloading: needs 4.0 MiB, |KiB free|4195304|free|nothing "
                            "created|complete passes");
}

}  // namespace
}  // namespace tolvan::content_system::internals
