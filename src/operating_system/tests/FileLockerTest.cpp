/*
 * Exercises FileLocker against real files, flock and child processes, together with the header
 * check that decides what gets locked. The fixture gives each test its own temporary folder, and a
 * forked helper plays a second process holding a lock. The tests cover which files are locked, how
 * paths are matched, waiting and timing out, permanent errors, and the release of locks by hand
 * and on destruction.
 */
#include "operating_system/FileLocker.h"
#include "operating_system/OperatingSystemErrors.h"
#include "operating_system/internals/ExecutableTest.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::operating_system {
namespace {

using namespace std::chrono_literals;
using service_library::LogCapture;
using ::testing::EndsWith;
using ::testing::HasSubstr;

class FileLockerTest : public ::testing::Test {
protected:
    // The temporary stream is closed before the path is returned, so the content is complete when
    // a test locks the file. An existing file of that name is overwritten.
    std::string write(const std::string& name, const std::string& content)
    {
        const std::string path = (folder.path() / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string elfFile()
    {
        const std::string path = (folder.path() / "program").string();
        std::filesystem::copy_file("/bin/true", path);
        return path;
    }

    test_support::TemporaryDirectory folder;
};

// A child process that holds an exclusive lock on a file until release() is called.
class OtherHolder {
public:
    // Two pipes order the processes: the child reports over the first whether it got the lock, and
    // waits on the second. The constructor returns only after that report, so a test can count on
    // the file being held.
    explicit OtherHolder(const std::string& path)
    {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(m_release), 0);
        m_child = ::fork();
        // The child closes its copy of the release pipe's write end; otherwise its read would
        // never see the end of the pipe. The alarm ends it if the parent never lets it go.
        if (m_child == 0) {
            ::alarm(60);
            ::close(ready[0]);
            ::close(m_release[1]);
            const int descriptor = ::open(path.c_str(), O_RDONLY);
            char byte = ::flock(descriptor, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(m_release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'y');
        ::close(ready[0]);
    }
    ~OtherHolder() { release(); }

    // Closing the write end makes the child's read return, the child exits and the kernel drops
    // its lock. Waiting for the child means the lock is gone on return. Resetting m_child makes a
    // second call, such as the destructor's, do nothing.
    void release()
    {
        if (m_child > 0) {
            ::close(m_release[1]);
            int status = 0;
            ::waitpid(m_child, &status, 0);
            m_child = -1;
        }
    }

private:
    int m_release[2] = {-1, -1};
    pid_t m_child = -1;
};

TEST_F(FileLockerTest, LocksOnlyExecutables)
{
    // These bytes are a valid Mach-O magic, but 31 bytes are one short of the 32 the check
    // demands. The row "thin" adds 8 bytes and is accepted at 39.
    std::string shortMachO = "\xCF\xFA\xED\xFE";
    shortMachO.resize(31, '\x01');
    struct Row {
        std::string path;
        bool locked;
    };
    const Row rows[] = {
        {write("notes.txt", "plain text that is long enough to be read as a header\n"), false},
        {write("RUN.SH", "not even a script"), true},
        {write("start", "#!/bin/sh\nexit 0\n"), true},
        {elfFile(), true},
        {write("short", shortMachO), false},
        {write("thin", shortMachO + std::string(8, '\0')), true},
    };
    FileLocker locker;
    for (const Row& row : rows) {
        // A file that is no program is passed over without an exception, so the loop reaches each
        // row.
        locker.lock(row.path, 0s);
        EXPECT_EQ(locker.isLocked(row.path), row.locked) << row.path;
    }
    EXPECT_TRUE(locker.hasLocks());
    // Locking changes no permissions.
    EXPECT_EQ(std::filesystem::status(rows[3].path).permissions(), std::filesystem::status("/bin/true").permissions());
}

// Many files at once, as an install locks a build's files: the files are looked at on several
// threads, and exactly those that one lock() each would lock are locked.
TEST_F(FileLockerTest, ALockOfManyFilesLocksTheSameAsOneByOne)
{
    std::vector<std::string> paths;
    std::vector<bool> locked;
    for (int index = 0; index < 2000; ++index) {
        // Indices 3, 10, 17 and so on are scripts, 286 of the 2000. Mixed in among the text files,
        // they would expose results assigned to the wrong path.
        const bool script = index % 7 == 3;
        paths.push_back(write("file-" + std::to_string(index), script ? "#!/bin/sh\nexit 0\n" : "some text\n"));
        locked.push_back(script);
    }
    paths.push_back(elfFile());
    locked.push_back(true);
    paths.push_back((folder.path() / "missing").string());
    locked.push_back(false);
    FileLocker locker;
    locker.lock(paths, 0s);
    for (std::size_t index = 0; index < paths.size(); ++index) {
        EXPECT_EQ(locker.isLocked(paths[index]), locked[index]) << paths[index];
    }
}

TEST_F(FileLockerTest, NothingIsLockedForAMissingFileOrATextFile)
{
    LogCapture capture(8, {"FileLocker"});
    FileLocker locker;
    const std::string missing = (folder.path() / "missing").string();
    locker.lock(missing, 0s);
    locker.lock(write("readme", "text"), 0s);
    EXPECT_FALSE(locker.hasLocks());
    EXPECT_TRUE(
        capture.contains("Called isLocked() on a non-existent file (or on existing symlink): '" + missing + "'"));
}

TEST(ExecutableTest, UniversalHeaderCountIsCappedByTheBytesRead)
{
    unsigned char header[512] = {};
    // An all-zero header matches no magic.
    EXPECT_EQ(internals::machOArchitectureCount(header, sizeof(header)), 0u);
    // The last four bytes are a big-endian count of 1000, far more than 512 bytes can hold.
    const unsigned char bigEndian[8] = {0xCA, 0xFE, 0xBA, 0xBE, 0x00, 0x00, 0x03, 0xE8};
    std::memcpy(header, bigEndian, sizeof(bigEndian));
    // As read on a little-endian machine the magic is 0xBEBAFECA: the words are swapped.
    EXPECT_EQ(internals::machOArchitectureCount(header, sizeof(header)), 25u);
    EXPECT_EQ(internals::machOArchitectureCount(header, 31), 0u);
}

TEST_F(FileLockerTest, OneFileNamedTwiceHoldsOneEntry)
{
    const std::string path = write("run.sh", "");
    FileLocker locker;
    locker.lock(path, 0s);
    locker.lock((folder.path() / "." / "run.sh").string(), 0s);
    // No locked file is called "~", so its iterator serves as the end position; a distance of 1
    // means that both spellings share one entry.
    EXPECT_EQ(std::distance(locker.findLockedFile(path), locker.findLockedFile("~")), 1);
    // The folder "sub" is never created, so opening this spelling as it stands would fail; the
    // lookup has to resolve the ".." itself.
    EXPECT_TRUE(locker.isLocked((folder.path() / "sub" / ".." / "run.sh").string()));
}

TEST_F(FileLockerTest, AnotherHolderMakesLockTimeOutAfterRetries)
{
    const std::string path = elfFile();
    OtherHolder holder(path);
    LogCapture capture(7);
    FileLocker locker;
    const auto start = std::chrono::steady_clock::now();
    try {
        locker.lock(path, 1s);
        FAIL() << "locked a file that another process holds";
    } catch (const FileLockingError& e) {
        EXPECT_THAT(e.message(), HasSubstr("' could not be locked. Error Code: "));
        EXPECT_THAT(e.message(), EndsWith(std::to_string(EWOULDBLOCK)));
    }
    // The lower bound shows that the whole timeout was used, and the limit of ten retries that the
    // locker pauses between attempts instead of spinning.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    const auto retries = capture.count("Failed to get the file lock for '");
    EXPECT_GE(retries, 1u);
    EXPECT_LE(retries, 10u);
    EXPECT_FALSE(locker.isLocked(path));

    // An exception leaving the thread's function would end the program. If this call starts while
    // the child still holds the file, a timeout of 0s must therefore keep waiting rather than give
    // up.
    std::thread waiting([&] { locker.lock(path, 0s); });
    holder.release();
    waiting.join();
    EXPECT_TRUE(locker.isLocked(path));
}

TEST_F(FileLockerTest, PermanentFailureIsThrownAtOnce)
{
    const std::string path = write("private.sh", "#!/bin/sh\n");
    ::chmod(path.c_str(), 0600);
    ::chmod(folder.path().c_str(), 0755);
    // Root bypasses file permissions, so a child gives up its rights and then meets the 0600 file
    // as another user. The folder is opened to 0755 so that it can get that far.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(30);
        // The group goes first: once the user is changed, the process may no longer change its
        // group. Exit codes tell the outcomes apart: 2 no change of user, 3 another message, 4 no
        // error from lock(), 0 the expected one.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        try {
            FileLocker locker;
            locker.lock(path, 0s);
        } catch (const FileLockError& e) {
            const bool expected = e.message() == "Failed to get file Id to supplied file: '" + path +
                                                     "'. Error Code: " + std::to_string(EACCES) + ".";
            ::_exit(expected ? 0 : 3);
        }
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FileLockerTest, UnlockingAndDestruction)
{
    const std::string first = write("a.sh", "");
    const std::string second = write("b.sh", "");
    LogCapture capture(8, {"FileLocker"});
    {
        FileLocker locker;
        locker.lock(std::vector<std::string>{first, second}, 0s);
        EXPECT_TRUE(capture.contains("Locking 2 files..."));
        locker.unlock(first);
        EXPECT_FALSE(locker.isLocked(first));
        locker.lock(first, 0s);
        std::filesystem::remove(first);
        locker.unlock(first);
        // The file was deleted while locked, so unlocking it by path leaves its entry behind;
        // unlockAll() must still clear it.
        EXPECT_NE(locker.findLockedFile(first), locker.findLockedFile("~"));
        locker.unlockAll();
        EXPECT_FALSE(locker.hasLocks());
        locker.lock(std::vector<std::string>{second, write("c.sh", "")}, 0s);
    }
    EXPECT_TRUE(capture.contains("FileLocker destructor invoked - need to unlock 2 files"));
    // One from the first unlock(), two from unlockAll() and two from the destructor; the attempt
    // on the deleted file adds none.
    EXPECT_EQ(capture.count("Unlocked file at path "), 5u);
    EXPECT_TRUE(capture.contains("FileLocker destructor finished"));
    // The locks are gone: another descriptor gets the file at once.
    const int descriptor = ::open(second.c_str(), O_RDONLY);
    // flock locks belong to the open file description, so even within this process a second open
    // would be refused if the locker still held the file.
    EXPECT_EQ(::flock(descriptor, LOCK_EX | LOCK_NB), 0);
    ::close(descriptor);
}

}  // namespace
}  // namespace tolvan::operating_system
