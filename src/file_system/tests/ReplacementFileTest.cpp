#include "file_system/ReplacementFile.h"

#include "test_support/KilledWriter.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tolvan::file_system {
namespace {

struct StaleTemporaryCase {
    const char* what;
    std::string name;
    // Seconds since the epoch of the last write; 0 for now.
    long modified;
    bool kept;
};

void writeStaleCandidate(const std::filesystem::path& path, long modified)
{
    std::ofstream(path, std::ios::binary) << "copy of the settings";
    if (modified != 0) {
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
}

// Which temporaries of a folder a replacement removes before it writes: those no running process
// can be writing, and nothing else.
TEST(ReplacementFileTest, AReplacementRemovesTheFolderTemporariesOfEndedWritersOnly)
{
    const pid_t ended = test_support::killWriterDuringCall([] {}, 1);
    ASSERT_GT(ended, 0);
    const std::string self = std::to_string(::getpid());
    const std::vector<StaleTemporaryCase> cases = {
        {"of an ended process", ".tolvan-" + std::to_string(ended) + "-a1B2c3", 0, false},
        {"of this process, written now", ".tolvan-" + self + "-d4E5f6", 0, true},
        {"of this pid, written before this process started", ".tolvan-" + self + "-g7H8i9", 1000, false},
        {"of the unnamed form, written before this process started", ".tolvan-Xy12Z3", 1000, false},
        {"of the unnamed form, written now", ".tolvan-Ab34C5", 0, true},
        {"another file", "settings.json.bak", 1000, true},
    };
    test_support::TemporaryDirectory folder;
    for (const auto& row : cases) {
        writeStaleCandidate(folder / row.name, row.modified);
    }
    // A link is never followed nor removed.
    std::filesystem::create_symlink(folder / "settings.json.bak", folder / (".tolvan-" + std::to_string(ended) + "-L"));

    ReplacementFile file((folder / "config.json").string());
    ASSERT_TRUE(file.isOpen());
    ASSERT_TRUE(file.write("{}"));
    ASSERT_TRUE(file.commit(0600));
    for (const auto& row : cases) {
        EXPECT_EQ(std::filesystem::exists(folder / row.name), row.kept) << row.what;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(folder / (".tolvan-" + std::to_string(ended) + "-L")));

    // The named form of another writer of one file: only the ended writer's goes.
    writeStaleCandidate(folder / ("tokens.json.tmp-" + std::to_string(ended) + "-1"), 0);
    writeStaleCandidate(folder / ("tokens.json.tmp-" + self + "-2"), 0);
    removeStaleTemporaries(folder.string(), "tokens.json.tmp-");
    EXPECT_FALSE(std::filesystem::exists(folder / ("tokens.json.tmp-" + std::to_string(ended) + "-1")));
    EXPECT_TRUE(std::filesystem::exists(folder / ("tokens.json.tmp-" + self + "-2")));
}

// A durable removal: the file goes and its folder is flushed; nothing there is no failure, and a
// removal that cannot be made (a folder in the file's place, a folder that is gone) says why.
TEST(ReplacementFileTest, ADurableRemovalRemovesTheFileAndSaysWhyItCouldNot)
{
    test_support::TemporaryDirectory folder;
    const std::string file = (folder.path() / "pending.txt").string();
    std::ofstream(file, std::ios::binary) << "a line\n";
    EXPECT_EQ(removeFileDurably(file), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(removeFileDurably(file), 0);
    std::filesystem::create_directory(file);
    EXPECT_EQ(removeFileDurably(file), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(syncFolderOf(file), 0);
    EXPECT_EQ(syncFolderOf((folder.path() / "gone" / "pending.txt").string()), ENOENT);
}

}  // namespace
}  // namespace tolvan::file_system
