// The sample game's executable as the client runs it: a child process with a home of its own.
#include "test_support/BuiltPaths.h"
#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string sampleGameTestRead(const fs::path& file)
{
    return tolvan::test_support::readFileContents(file);
}

class SampleGameTest : public ::testing::Test {
protected:
    fs::path gameFolder() const { return m_home / ".local/share/Harbour Lights"; }
    fs::path save() const { return gameFolder() / "saves/slot-1.sav"; }
    fs::path control() const { return gameFolder() / "control"; }

    // Starts the game with only HOME set, as a launch from a client with a home of its own.
    pid_t start()
    {
        // The spawn call wants writable char pointers, so both strings live in named locals until
        // it returns, and each pointer list ends in a null.
        std::string program = TOLVAN_SAMPLE_GAME_EXECUTABLE;
        std::string home = "HOME=" + m_home.path().string();
        std::vector<char*> argv{program.data(), nullptr};
        std::vector<char*> environment{home.data(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environment.data()), 0);
        return pid;
    }

    // Blocks until the game says it runs: its "running" file holds its process id.
    void waitUntilRunning(pid_t pid)
    {
        const fs::path running = control() / "running";
        const std::string expected = std::to_string(pid) + "\n";
        const int watcher = ::inotify_init1(IN_CLOEXEC);
        // The home is watched before the first look at the file, so that even the first folder
        // made in it leaves an event to wake on.
        EXPECT_GE(::inotify_add_watch(watcher, m_home.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
        // Each folder on the way is watched as soon as it is there, the game made it meanwhile.
        for (;;) {
            // Repeated in each round: a folder not there yet fails to be watched and is tried
            // again after the next event, and one already watched just keeps its watch. The
            // watches come before the read of the file, so a "running" file created just after
            // that read still wakes the loop.
            for (const fs::path& folder : {m_home / ".local", m_home / ".local/share", gameFolder(), control()}) {
                ::inotify_add_watch(watcher, folder.c_str(), IN_CREATE | IN_MOVED_TO);
            }
            // The process id must match, so a file naming another process does not count.
            if (sampleGameTestRead(running) == expected) {
                break;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << "the game ended before it ran";
                break;
            }
            char events[4096];
            // The events themselves are not looked at; this read only sleeps until something was
            // created or moved in.
            if (::read(watcher, events, sizeof(events)) <= 0) {
                break;
            }
        }
        ::close(watcher);
    }

    static int endOf(pid_t pid)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Folds both kinds of end into one number as shells do: an exit code as it is, a signal as
        // 128 plus its number, so SIGABRT (6) gives 134.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    tolvan::test_support::TemporaryDirectory m_home;
};

TEST_F(SampleGameTest, WritesItsSaveAndEndsAsItIsToldCountingItsStarts)
{
    struct Ending {
        const char* how;
        int status;
    };
    int starts = 0;
    // The three rounds share one home, so the save carries over and the third round expects
    // "starts=3".
    for (const Ending ending : {Ending{"quit", 0}, Ending{"SIGTERM", 0}, Ending{"crash", 128 + SIGABRT}}) {
        SCOPED_TRACE(ending.how);
        const pid_t pid = start();
        waitUntilRunning(pid);
        ++starts;
        EXPECT_EQ(sampleGameTestRead(save()),
                  "Harbour Lights save\nstarts=" + std::to_string(starts) + "\npid=" + std::to_string(pid) + "\n");
        if (std::string(ending.how) == "SIGTERM") {
            ::kill(pid, SIGTERM);
        } else {
            // The file's name is the order given to the game, which is expected to have removed it
            // by the time it ends.
            tolvan::test_support::writeFileContents(control() / ending.how, "");
        }
        EXPECT_EQ(endOf(pid), ending.status);
        EXPECT_FALSE(fs::exists(control() / ending.how));
        EXPECT_FALSE(fs::exists(control() / "running"));
    }
}

TEST_F(SampleGameTest, AnUnreadableSaveStartsTheCountAfresh)
{
    tolvan::test_support::writeFileContents(save(), "starts=banana\n");
    const pid_t pid = start();
    waitUntilRunning(pid);
    // The line break in the searched text keeps "starts=10" or the like from matching.
    EXPECT_NE(sampleGameTestRead(save()).find("starts=1\n"), std::string::npos);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(endOf(pid), 0);
}

}  // namespace
