#include "file_system/FilesBelowRoot.h"
#include "file_system/FileOperations.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "file_system/tests/FileSystemTestSupport.h"
#include "fundamentals/UnsafePathError.h"
#include "service_library/LogCapture.h"
#include "test_support/OpenFilesLimitChild.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tolvan::file_system {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Every entry below the folder with its kind and bytes, links not followed.
std::map<std::string, std::string> belowRootTree(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        tree[name] = entry.is_symlink()        ? "link to " + fs::read_symlink(entry.path()).string()
                     : entry.is_regular_file() ? readFile(entry.path())
                                               : std::string("folder");
    }
    return tree;
}

// The install root "root" beside "outside"; "root/linked" leads to "outside", "root/file.lnk" to
// "outside/file".
class FilesBelowRootTest : public testing::Test {
protected:
    FilesBelowRootTest()
    {
        writeFile(outside() / "file", "outside");
        writeFile(outside() / "deep" / "file", "outside too");
        fs::create_directories(root() / "real");
        fs::create_directory_symlink(outside(), root() / "linked");
        fs::create_directory_symlink(outside(), root() / "real" / "linked");
        fs::create_symlink(outside() / "file", root() / "file.lnk");
        test::giveToUnprivileged(folder.path(), folder.path() / "tree");
    }

    fs::path root() const { return folder.path() / "tree" / "root"; }
    fs::path outside() const { return folder.path() / "tree" / "outside"; }

    test_support::TemporaryDirectory folder;
};

struct BelowRootWrite {
    const char* name;
    std::function<void(const Path& root, const Path& target)> write;
};

// Every writer, through every kind of unsafe step: refused with an error naming the path, and the
// tree outside the root unchanged. Run by an unprivileged user who could write outside.
TEST_F(FilesBelowRootTest, NoWriterGoesThroughALinkOrOutOfTheRoot)
{
    const std::vector<BelowRootWrite> writers{
        {"open for writing",
         [](const Path& base, const Path& target) {
             openBelowRoot(base, target, {O_WRONLY | O_CREAT, 0644, true});
         }},
        {"positional write",
         [](const Path& base, const Path& target) { static_cast<void>(writeBelowRoot(base, target, "in", 0)); }},
        {"allocation", [](const Path& base, const Path& target) { createNewFileBelowRoot(base, target, 10); }},
        {"move into",
         [](const Path& base, const Path& target) { moveBelowRoot(base, Path(base.string() + "/source"), target); }},
        {"move from",
         [](const Path& base, const Path& target) { moveBelowRoot(base, target, Path(base.string() + "/moved")); }},
        {"removal", [](const Path& base, const Path& target) { removeBelowRoot(base, target); }},
    };
    const std::vector<std::pair<std::string, std::string>> places{
        {"linked/file", "its step 'linked' is a symbolic link"},
        {"linked/new/file", "its step 'linked' is a symbolic link"},
        {"real/linked/deep/file", "its step 'linked' is a symbolic link"},
        {"real/../../outside/file", "it climbs out of the root"},
        {"../outside/file", "it climbs out of the root"},
    };
    const Path base(root().string());
    const auto before = belowRootTree(outside());
    const int result = test::runUnprivileged([&] {
        int failures = 0;
        writeFile(root() / "source", "source");
        for (const auto& writer : writers) {
            for (const auto& [place, reason] : places) {
                std::string message = "nothing thrown";
                try {
                    writer.write(base, Path(root().string() + "/" + place));
                } catch (const fundamentals::UnsafePathError& error) {
                    message = error.what();
                } catch (const std::exception& error) {
                    message = std::string("other error: ") + error.what();
                }
                if (message.find(reason) == std::string::npos || message.find(place) == std::string::npos) {
                    ++failures;
                    ADD_FAILURE() << writer.name << " at " << place << ": " << message;
                }
            }
        }
        return failures == 0 ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(belowRootTree(outside()), before);
    EXPECT_THROW(openBelowRoot(base, Path(outside().string() + "/file"), {O_WRONLY, 0, false}),
                 fundamentals::UnsafePathError);
}

TEST_F(FilesBelowRootTest, WritesBelowTheRootMakeTheirFoldersAndReplaceALinkAtTheLastStep)
{
    const Path base(root().string());
    const auto before = belowRootTree(outside());
    EXPECT_EQ(test::runUnprivileged([&] {
                  createNewFileBelowRoot(base, Path(root().string() + "/a/b/new.bin"), 4);
                  const bool written = writeBelowRoot(base, Path(root().string() + "/a/b/new.bin"), "xy", 1);
                  // The link at the last step goes; its target stays as it is.
                  createNewFileBelowRoot(base, Path(root().string() + "/file.lnk"), 3);
                  moveBelowRoot(base, Path(root().string() + "/a/b/new.bin"), Path(root().string() + "/c/moved.bin"));
                  return written ? 0 : 1;
              }),
              0);
    EXPECT_EQ(readFile(root() / "c" / "moved.bin"), std::string("\0xy\0", 4));
    EXPECT_FALSE(fs::exists(root() / "a" / "b" / "new.bin"));
    EXPECT_FALSE(fs::is_symlink(root() / "file.lnk"));
    EXPECT_EQ(fs::file_size(root() / "file.lnk"), 3U);
    EXPECT_EQ(belowRootTree(outside()), before);
}

// What a new file meets at its place, in the order of the calls of one object: the answer tells a
// folder this object made (which held nothing) from one found, and what was there is kept only
// when it is a regular file of the size.
TEST_F(FilesBelowRootTest, ANewFileTellsWhetherItsFolderWasMadeForIt)
{
    writeFile(root() / "real" / "same.bin", "abcd");
    writeFile(root() / "real" / "other.bin", "abc");
    fs::create_directories(root() / "real" / "folder.bin");
    struct Row {
        std::string path;
        NewFile expected;
        std::string bytes;
    };
    const std::vector<Row> rows{
        {"fresh/a/first.bin", NewFile::MadeInNewFolder, std::string(4, '\0')},
        {"fresh/a/second.bin", NewFile::MadeInNewFolder, std::string(4, '\0')},
        {"fresh/a/second.bin", NewFile::Kept, std::string(4, '\0')},
        {"real/new.bin", NewFile::Made, std::string(4, '\0')},
        {"real/same.bin", NewFile::Kept, "abcd"},
        {"real/other.bin", NewFile::Made, std::string(4, '\0')},
        {"real/folder.bin", NewFile::Made, std::string(4, '\0')},
        {"file.lnk", NewFile::Made, std::string(4, '\0')},
    };
    const auto before = belowRootTree(outside());
    FoldersBelowRoot folders{Path(root().string())};
    for (const Row& row : rows) {
        EXPECT_EQ(folders.createNewFile(Path((root() / row.path).string()), 4), row.expected) << row.path;
        EXPECT_FALSE(fs::is_symlink(root() / row.path)) << row.path;
        EXPECT_EQ(readFile(root() / row.path), row.bytes) << row.path;
    }
    EXPECT_EQ(belowRootTree(outside()), before);
    EXPECT_THROW(folders.createNewFile(Path((root() / "linked" / "new.bin").string()), 4),
                 fundamentals::UnsafePathError);
}

// A folder this object made and still holds open is told as made however many other places were
// asked meanwhile: the shortcut of places asked is let go now and then, the folder held is not.
TEST_F(FilesBelowRootTest, AFolderMadeAndHeldIsToldMadeAfterManyOtherPlaces)
{
    for (int index = 0; index < 12; ++index) {
        fs::create_directories(root() / "there" / std::to_string(index));
    }
    FoldersBelowRoot folders{Path(root().string()), LinksBelowRoot::Refused, 3};
    ASSERT_EQ(folders.createNewFile(Path((root() / "fresh" / "a" / "0.bin").string()), 1), NewFile::MadeInNewFolder);
    for (int index = 0; index < 12; ++index) {
        folders.createNewFile(Path((root() / "there" / std::to_string(index) / "file").string()), 1);
        EXPECT_EQ(
            folders.createNewFile(Path((root() / "fresh" / "a" / (std::to_string(index + 1) + ".bin")).string()), 1),
            NewFile::MadeInNewFolder)
            << "after " << index + 1 << " other places";
    }
}

// A file where a folder goes may be the user's: it is kept beside its place under a free
// "moved-aside" name and named in a Warning, and the folder is made.
TEST_F(FilesBelowRootTest, AFileWhereAFolderGoesIsMovedAsideAndNamed)
{
    const Path base(root().string());
    writeFile(root() / "game" / "Contents", "the user's notes");
    writeFile(root() / "game" / "Data", "older notes");
    writeFile(root() / "game" / "Data.moved-aside", "moved earlier");
    const service_library::LogCapture log;
    createNewFileBelowRoot(base, Path(root().string() + "/game/Contents/MacOS/game.bin"), 4);
    createNewFileBelowRoot(base, Path(root().string() + "/game/Data/level.bin"), 2);
    EXPECT_EQ(fs::file_size(root() / "game" / "Contents" / "MacOS" / "game.bin"), 4U);
    EXPECT_EQ(readFile(root() / "game" / "Contents.moved-aside"), "the user's notes");
    EXPECT_EQ(readFile(root() / "game" / "Data.moved-aside"), "moved earlier");
    EXPECT_EQ(readFile(root() / "game" / "Data.moved-aside-2"), "older notes");
    EXPECT_TRUE(fs::is_directory(root() / "game" / "Data"));
    const std::string game = (root() / "game").string();
    EXPECT_TRUE(log.contains("The file '" + game +
                             "/Contents' is not one the client wrote and stands where the "
                             "game's folder goes: it is moved aside to '" +
                             game + "/Contents.moved-aside'."));
    EXPECT_TRUE(log.contains("it is moved aside to '" + game + "/Data.moved-aside-2'."));
}

// Puts this process (a forked child, one thread) under the filter of system calls; true when it holds.
bool filterSystemCalls(std::vector<sock_filter> program)
{
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Makes this process (a forked child, one thread) behave as on a file system that refuses the
// no-replace rename, as some network and FUSE ones do: renameat2 with RENAME_NOREPLACE fails with
// EINVAL, every other system call goes on.
bool refuseNoReplaceRenames()
{
    // The low word of the fifth argument, the flags (little-endian).
    const auto flagsOffset = static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 4 * sizeof(std::uint64_t));
    return filterSystemCalls({
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offsetof(seccomp_data, nr))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsOffset),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    });
}

// The same stray files where the game's folders go, on a file system without the no-replace
// rename: each is kept under its moved-aside name, a name already taken is never replaced, no
// placeholder is left behind and the install goes on.
TEST_F(FilesBelowRootTest, AFileWhereAFolderGoesIsMovedAsideWhereTheNoReplaceRenameIsRefused)
{
    const Path base(root().string());
    writeFile(root() / "game" / "Contents", "the user's notes");
    writeFile(root() / "game" / "Data", "older notes");
    writeFile(root() / "game" / "Data.moved-aside", "moved earlier");
    writeFile(root() / "game" / "Saves", "a stray file");
    const pid_t child = test::forkOfTheOnlyThread();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!refuseNoReplaceRenames()) {
            ::_exit(10);
        }
        if (::renameat2(AT_FDCWD, "missing-a", AT_FDCWD, "missing-b", RENAME_NOREPLACE) == 0 || errno != EINVAL) {
            ::_exit(11);
        }
        try {
            createNewFileBelowRoot(base, Path(root().string() + "/game/Contents/MacOS/game.bin"), 4);
            createNewFileBelowRoot(base, Path(root().string() + "/game/Data/level.bin"), 2);
            ::_exit(createDirectoryForFile(Path(root().string() + "/game/Saves/save.dat")) ? 0 : 2);
        } catch (...) {
            ::_exit(1);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "10: no filter, 11: the filter did not refuse, 1 and 2: the install stopped";
    EXPECT_EQ(belowRootTree(root() / "game"), (std::map<std::string, std::string>{
                                                  {"Contents", "folder"},
                                                  {"Contents/MacOS", "folder"},
                                                  {"Contents/MacOS/game.bin", std::string(4, '\0')},
                                                  {"Contents.moved-aside", "the user's notes"},
                                                  {"Data", "folder"},
                                                  {"Data/level.bin", std::string(2, '\0')},
                                                  {"Data.moved-aside", "moved earlier"},
                                                  {"Data.moved-aside-2", "older notes"},
                                                  {"Saves", "folder"},
                                                  {"Saves.moved-aside", "a stray file"},
                                              }));
}

// Makes this process (a forked child, one thread) behave as a system without the kernel's walk
// below a folder (older kernels, or a filter of a sandbox): openat2 fails with ENOSYS.
bool refuseKernelWalks()
{
    return filterSystemCalls({
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offsetof(seccomp_data, nr))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    });
}

// A folder that is there is opened by one walk (the root and that folder are all that stays open),
// from the nearest folder kept open when there is one; where the system has no such walk, the walk
// step by step opens every folder on the way. Either way the same files are made, a folder made
// for a file is told, and a link at any step is refused with the step named.
TEST_F(FilesBelowRootTest, AFolderThereIsOpenedByOneWalkOrStepByStepWhereTheSystemHasNone)
{
    struct Row {
        const char* name;
        bool refused;
        std::size_t openAfterDeep;
        std::size_t openAfterDeeper;
    };
    const std::vector<Row> rows{{"one walk", false, 2, 3}, {"no such walk", true, 5, 6}};
    fs::create_directories(root() / "deep" / "a" / "b" / "c" / "d");
    const std::string base = root().string();
    for (const Row& row : rows) {
        const pid_t child = test::forkOfTheOnlyThread();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (row.refused && !refuseKernelWalks()) {
                ::_exit(10);
            }
            try {
                FoldersBelowRoot folders{Path(base)};
                folders.open(Path(base + "/deep/a/b/c/" + row.name), {O_WRONLY | O_CREAT, 0644, false});
                if (folders.openFolders() != row.openAfterDeep) {
                    ::_exit(2);
                }
                folders.open(Path(base + "/deep/a/b/c/d/" + row.name), {O_WRONLY | O_CREAT, 0644, false});
                if (folders.openFolders() != row.openAfterDeeper) {
                    ::_exit(3);
                }
                if (folders.createNewFile(Path(base + "/fresh/" + row.name + "/file"), 3) != NewFile::MadeInNewFolder) {
                    ::_exit(4);
                }
                for (const char* place : {"/linked/file", "/real/linked/deep/file", "/real/linked/new/file"}) {
                    try {
                        static_cast<void>(writeBelowRoot(Path(base), Path(base + place), "in", 0));
                        ::_exit(5);
                    } catch (const fundamentals::UnsafePathError& error) {
                        if (std::string(error.what()).find("its step 'linked' is a symbolic link") ==
                            std::string::npos) {
                            ::_exit(6);
                        }
                    }
                }
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << row.name;
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << row.name << " (10: no filter, 1: a failure, 2 and 3: open folders, 4: not told made, 5 and 6: a link)";
        EXPECT_TRUE(fs::is_regular_file(root() / "deep" / "a" / "b" / "c" / "d" / row.name)) << row.name;
        EXPECT_TRUE(fs::is_regular_file(root() / "fresh" / row.name / "file")) << row.name;
    }
    EXPECT_FALSE(fs::exists(outside() / "new"));
    EXPECT_EQ(readFile(outside() / "deep" / "file"), "outside too");
}

struct FoldersBelowRootChange {
    const char* name;
    std::function<void(FoldersBelowRoot& folders, const Path& target)> change;
};

// Every operation of the kept folders, through links that lead out (absolute, climbing, a loop) in
// the mode that follows links inside: refused with an error naming the path, nothing outside
// changed; in the refusing mode a link inside is refused too.
TEST_F(FilesBelowRootTest, KeptFoldersFollowOnlyLinksThatStayInside)
{
    fs::create_directory_symlink("../../outside", root() / "climbing");
    fs::create_directory_symlink("loop.b", root() / "loop.a");
    fs::create_directory_symlink("loop.a", root() / "loop.b");
    fs::create_directory_symlink("real", root() / "inside");
    const std::string base = root().string();
    const std::vector<FoldersBelowRootChange> changes{
        {"open",
         [](auto& folders, const Path& target) {
             folders.open(target, {O_WRONLY | O_CREAT, 0644, true});
         }},
        {"move into",
         [&](auto& folders, const Path& target) { folders.move(Path(base + "/source"), folders, target); }},
        {"move from", [&](auto& folders, const Path& target) { folders.move(target, folders, Path(base + "/moved")); }},
        {"copy into", [&](auto& folders, const Path& target) { folders.copy(Path(base + "/source"), target); }},
        {"copy from", [&](auto& folders, const Path& target) { folders.copy(target, Path(base + "/copied")); }},
        {"folder", [](auto& folders, const Path& target) { folders.createFolder(target); }},
        {"link", [](auto& folders, const Path& target) { folders.createSymbolicLink(target, "/etc/passwd"); }},
        {"removal", [](auto& folders, const Path& target) { static_cast<void>(folders.remove(target)); }},
        {"folder removal", [](auto& folders, const Path& target) { folders.removeEmptyFolder(target); }},
        {"executable", [](auto& folders, const Path& target) { static_cast<void>(folders.addExecutable(target)); }},
    };
    struct Place {
        LinksBelowRoot links;
        const char* place;
        const char* reason;
    };
    const std::vector<Place> places{
        {LinksBelowRoot::FollowedInside, "linked/file", "its step 'linked' is a symbolic link leading out"},
        {LinksBelowRoot::FollowedInside, "climbing/file", "its step 'climbing' is a symbolic link leading out"},
        {LinksBelowRoot::FollowedInside, "inside/linked/deep/file", "its step 'linked' is a symbolic link leading out"},
        {LinksBelowRoot::FollowedInside, "loop.a/file", "in a chain of too many links"},
        {LinksBelowRoot::Refused, "inside/file", "its step 'inside' is a symbolic link; nothing is written"},
    };
    const auto before = belowRootTree(outside());
    const int result = test::runUnprivileged([&] {
        int failures = 0;
        writeFile(root() / "source", "source");
        // With one folder kept open, every step is opened again from the root, by the same rule.
        for (const std::size_t kept : {FoldersBelowRoot::defaultKeptFolders, std::size_t{1}}) {
            for (const auto& change : changes) {
                for (const Place& place : places) {
                    FoldersBelowRoot folders(Path(base), place.links, kept);
                    std::string message = "nothing thrown";
                    try {
                        change.change(folders, Path(base + "/" + place.place));
                    } catch (const fundamentals::UnsafePathError& error) {
                        message = error.what();
                    } catch (const std::exception& error) {
                        message = std::string("other error: ") + error.what();
                    }
                    if (message.find(place.reason) == std::string::npos ||
                        message.find(place.place) == std::string::npos) {
                        ++failures;
                        ADD_FAILURE() << change.name << " at " << place.place << " (" << kept << " kept): " << message;
                    }
                }
            }
        }
        return failures == 0 ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(belowRootTree(outside()), before);
}

TEST_F(FilesBelowRootTest, KeptFoldersPlaceThroughLinksInsideAndKeepWhatTheyOpened)
{
    fs::create_directory_symlink("A", root() / "real" / "Current");
    writeFile(root() / "download" / "lib", "lib");
    writeFile(root() / "download" / "tool", "tool");
    const auto before = belowRootTree(outside());
    FoldersBelowRoot game(Path(root().string()), LinksBelowRoot::FollowedInside);
    FoldersBelowRoot download(Path((root() / "download").string()));

    download.move(Path((root() / "download" / "lib").string()), game,
                  Path((root() / "real" / "Current" / "lib").string()));
    game.copy(Path((root() / "real" / "Current" / "lib").string()), Path((root() / "copies" / "lib").string()));
    game.createSymbolicLink(Path((root() / "real" / "Current" / "link").string()), "lib");
    EXPECT_TRUE(game.addExecutable(Path((root() / "copies" / "lib").string())));
    EXPECT_EQ(readFile(root() / "real" / "A" / "lib"), "lib");
    EXPECT_EQ(readFile(root() / "copies" / "lib"), "lib");
    EXPECT_EQ(fs::read_symlink(root() / "real" / "A" / "link"), "lib");
    EXPECT_EQ(test::modeOf(root() / "copies" / "lib") & 0111, 0111U);

    // The folder opened for "copies" stays the one that was inside: a link planted at its place
    // afterwards is never followed.
    fs::rename(root() / "copies", root() / "copies.old");
    fs::create_directory_symlink(outside(), root() / "copies");
    download.move(Path((root() / "download" / "tool").string()), game, Path((root() / "copies" / "tool").string()));
    EXPECT_EQ(readFile(root() / "copies.old" / "tool"), "tool");
    EXPECT_EQ(belowRootTree(outside()), before);

    EXPECT_TRUE(game.remove(Path((root() / "real" / "Current" / "link").string())));
    EXPECT_TRUE(game.remove(Path((root() / "real" / "missing").string())));
    EXPECT_FALSE(game.removeEmptyFolder(Path((root() / "real").string())));
    EXPECT_TRUE(game.remove(Path((root() / "real" / "A" / "lib").string())));
    EXPECT_TRUE(game.removeEmptyFolder(Path((root() / "real" / "A").string())));
    EXPECT_FALSE(fs::exists(root() / "real" / "A"));
    // A folder removed is opened afresh when it is needed again.
    game.createFolder(Path((root() / "real" / "Current" / "again").string()));
    EXPECT_TRUE(fs::is_directory(root() / "real" / "A" / "again"));
}

// Thousands of folders, each with its file, under a soft limit of 1,024 open files: placed, with
// never more than the kept folders open; a folder put aside and replaced by a link meanwhile is
// refused when it is opened again, and nothing outside changes.
TEST_F(FilesBelowRootTest, ManyFoldersStayWithinTheLimitOfOpenFilesAndReopenByTheSameRule)
{
    const std::string base = root().string();
    const auto before = belowRootTree(outside());
    const int result = test_support::runWithOpenFilesLimit(1024, [&] {
        FoldersBelowRoot folders(Path(base), LinksBelowRoot::FollowedInside);
        for (int index = 0; index < 5000; ++index) {
            const std::string file = base + "/many/" + std::to_string(index % 50) + "/" + std::to_string(index) + "/f";
            folders.open(Path(file), {O_WRONLY | O_CREAT, 0644, true});
            if (folders.openFolders() > FoldersBelowRoot::defaultKeptFolders) {
                return 1;
            }
        }
        // "many/0/0" is long put aside; a link at its place is met by the walk from the root.
        fs::rename(root() / "many" / "0" / "0", root() / "many" / "0" / "0.old");
        fs::create_directory_symlink(outside(), root() / "many" / "0" / "0");
        try {
            folders.open(Path(base + "/many/0/0/file"), {O_WRONLY | O_CREAT, 0644, true});
            return 2;
        } catch (const fundamentals::UnsafePathError&) {
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(fs::is_regular_file(root() / "many" / "49" / "4999" / "f"));
    EXPECT_EQ(belowRootTree(outside()), before);
}

TEST_F(FilesBelowRootTest, TheCheckerSeesNoFileThroughALink)
{
    writeFile(root() / "real" / "file", "12345");
    BelowRootChecker checker(root().string());
    EXPECT_TRUE(checker.isRegularFile((root() / "real" / "file").string(), 5));
    EXPECT_FALSE(checker.isRegularFile((root() / "real" / "file").string(), 4));
    EXPECT_FALSE(checker.isRegularFile((root() / "linked" / "file").string(), 7));
    EXPECT_FALSE(checker.isRegularFile((root() / "file.lnk").string(), 7));
    EXPECT_FALSE(checker.isRegularFile((root() / "missing" / "file").string(), 0));
}

// A write the system refuses (here the file-size limit of a child process) leaves its reason in
// errno, for the error a user reads.
TEST(FilesBelowRootErrnoTest, AFailedWriteKeepsTheSystemsReason)
{
    const test_support::TemporaryDirectory folder;
    const Path root(folder.string());
    const Path file(folder.string() + "/big.bin");
    writeFile(fs::path(file.string()), "");
    const pid_t child = test::forkOfTheOnlyThread();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(10);
        }
        errno = 0;
        const bool written = writeBelowRoot(root, file, std::string(64, 'x'), 0);
        ::_exit(!written && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A root kept (an installed game's folder) is never made again by a placement below it: one the
// user moved or removed fails the placement, and nothing is written at its place.
TEST_F(FilesBelowRootTest, AKeptRootThatIsGoneIsNotMadeAgain)
{
    const std::string base = (root() / "game").string();
    FoldersBelowRoot kept(Path(base), LinksBelowRoot::FollowedInside, FoldersBelowRoot::defaultKeptFolders,
                          MissingRoot::Kept);
    EXPECT_THROW(kept.createFolder(Path(base + "/data")), DirectoryError);
    EXPECT_FALSE(std::filesystem::exists(base));
    FoldersBelowRoot made(Path(base), LinksBelowRoot::FollowedInside);
    made.createFolder(Path(base + "/data"));
    EXPECT_TRUE(std::filesystem::is_directory(base + "/data"));
}

}  // namespace
}  // namespace tolvan::file_system

namespace tolvan::file_system {
namespace {

// Where a path lands is told as the kernel would create through its links, a link to a place not
// there yet too: a placement judged by it cannot reach a place its name hides (s/t -> ../__support
// made through s -> Contents), and a link that leads out of the root is refused whether or not its
// place exists.
TEST_F(FilesBelowRootTest, APlaceIsToldThroughLinksToPlacesNotThereYet)
{
    fs::create_directories(root() / "Contents");
    fs::create_directory_symlink("Contents", root() / "s");
    fs::create_directory_symlink("../__support", root() / "Contents" / "t");
    fs::create_directory_symlink("t/inner", root() / "Contents" / "u");
    fs::create_directory_symlink("../../missing-outside", root() / "Contents" / "out");
    fs::create_directory_symlink("/nowhere-absolute", root() / "abs");
    fs::create_directory_symlink("loop-b", root() / "loop-a");
    fs::create_directory_symlink("loop-a", root() / "loop-b");
    struct Row {
        const char* path;
        const char* place;  // empty: refused
    };
    const std::vector<Row> rows{
        {"s/game.bin", "Contents/game.bin"},
        {"s/t/1701.build", "__support/1701.build"},
        {"Contents/t/deeper/file", "__support/deeper/file"},
        {"s/u/file", "__support/inner/file"},
        {"not-yet/there/file", "not-yet/there/file"},
        {"s/t", "Contents/t"},
        {"s/out/file", ""},
        {"abs/file", ""},
        {"loop-a/file", ""},
        {"Contents/deep/leaf/file", "Contents/deep/leaf/file"},
        {"Contents/in-the-way/file", "Contents/in-the-way/file"},
    };
    fs::create_directories(root() / "Contents" / "deep" / "leaf");
    std::ofstream(root() / "Contents" / "in-the-way") << "a file where a folder is named";
    // The last folder looked at instead of opened tells the same places.
    for (const auto lastFolder : {FoldersBelowRoot::LastFolder::Opened, FoldersBelowRoot::LastFolder::LookedAt}) {
        SCOPED_TRACE(lastFolder == FoldersBelowRoot::LastFolder::Opened ? "opened" : "looked at");
        FoldersBelowRoot folders(Path(root().string()), LinksBelowRoot::FollowedInside);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.path);
            std::string place;
            bool refused = false;
            try {
                place = folders.placeOfPath(Path((root() / row.path).string()), lastFolder);
            } catch (const fundamentals::UnsafePathError&) {
                refused = true;
            }
            EXPECT_EQ(refused, std::string(row.place).empty()) << place;
            if (!refused) {
                EXPECT_EQ(place, row.place);
            }
        }
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "__support")));
}

// Looked at, the last folder of a path is not kept open (opened, the default, it is, for the write
// that follows); a link at the last folder is judged either way: followed inside the root, or
// refused where links are.
TEST_F(FilesBelowRootTest, ALastFolderLookedAtIsNotKeptAndALinkThereIsStillJudged)
{
    fs::create_directories(root() / "a" / "b" / "leaf");
    fs::create_directory_symlink("b", root() / "a" / "linked");
    const Path file((root() / "a" / "b" / "leaf" / "file").string());
    FoldersBelowRoot opened(Path(root().string()), LinksBelowRoot::FollowedInside);
    (void)opened.placeOfPath(file);
    FoldersBelowRoot lookedAt(Path(root().string()), LinksBelowRoot::FollowedInside);
    (void)lookedAt.placeOfPath(file, FoldersBelowRoot::LastFolder::LookedAt);
    EXPECT_EQ(lookedAt.openFolders() + 1, opened.openFolders());
    const Path throughLink((root() / "a" / "linked" / "file").string());
    EXPECT_EQ(lookedAt.placeOfPath(throughLink, FoldersBelowRoot::LastFolder::LookedAt), "a/b/file");
    FoldersBelowRoot refusing(Path(root().string()), LinksBelowRoot::Refused);
    EXPECT_THROW((void)refusing.placeOfPath(throughLink, FoldersBelowRoot::LastFolder::LookedAt),
                 fundamentals::UnsafePathError);
}

}  // namespace
}  // namespace tolvan::file_system
