#include "process_launching/internals/FolderMembership.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "process_launching/ProcessInformation.h"
#include "process_launching/tests/ChildProcesses.h"
#include "test_support/TemporaryDirectory.h"

namespace tolvan::process_launching {
namespace {

namespace fs = std::filesystem;
using internals::FolderClaim;
using internals::ProcessFacts;
using testing_support::SleepingChild;
using testing_support::sleepingChildScript;

bool listed(const std::vector<ProcessInfo>& infos, Pid pid)
{
    return std::any_of(infos.begin(), infos.end(), [&](const ProcessInfo& info) { return info.pid() == pid; });
}

// The system's shell, stopped for good, started in `folder` (a game run by an interpreter: its
// program lies elsewhere, its working folder in the game's).
class ShellIn {
public:
    explicit ShellIn(const fs::path& folder)
    {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::string script = sleepingChildScript;
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), script.data(), nullptr};
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw std::runtime_error("cannot start the shell in " + folder.string());
        }
        m_pid = Pid(pid);
        testing_support::awaitProgram(m_pid, fs::canonical("/bin/sh"));
    }
    ~ShellIn()
    {
        ::kill(m_pid.value(), SIGKILL);
        ::waitpid(m_pid.value(), nullptr, 0);
    }
    ShellIn(const ShellIn&) = delete;
    ShellIn& operator=(const ShellIn&) = delete;

    Pid pid() const { return m_pid; }

private:
    Pid m_pid;
};

// One library on a second disk, reached from the home through a link:
//   disk/Games/Harbour/bin/game           a game's program, running
//   disk/Games/Harbour/bin/old            one removed while it runs
//   disk/Games/Harbour Lights/bin/game    the sibling whose name shares the prefix, running
//   disk/Games/Gone/bin/game              a program whose whole folder was removed while it runs
//   disk/Games/Harbour/saves              the working folder of a shell
//   home/Games -> ../disk/Games, HarbourLink -> disk/Games/Harbour
class FolderMembershipTest : public testing::Test {
protected:
    FolderMembershipTest()
        : base(fs::canonical(temporary.path()).string()), disk(base + "/disk/Games"), home(base + "/home/Games"),
          game(fs::path(disk) / "Harbour/bin/game", {}), removed(fs::path(disk) / "Harbour/bin/old", {}),
          sibling(fs::path(disk) / "Harbour Lights/bin/game", {}), gone(fs::path(disk) / "Gone/bin/game", {})
    {
        fs::create_directories(base + "/home");
        fs::create_symlink("../disk/Games", home);
        fs::create_directory_symlink(disk + "/Harbour", base + "/HarbourLink");
        fs::create_directories(disk + "/Harbour/saves");
        fs::remove(removed.executable());
        fs::remove_all(disk + "/Gone");
    }

    test_support::TemporaryDirectory temporary;
    const std::string base;
    const std::string disk;
    const std::string home;
    SleepingChild game;
    SleepingChild removed;
    SleepingChild sibling;
    SleepingChild gone;
};

// Each row: a folder text, a process, whether the checks before the folder's files change count it
// (processesRunningFrom) and whether the folder's play sessions do (processListings).
TEST_F(FolderMembershipTest, EachShapeOfAFolderTextFindsThePrograms)
{
    ShellIn shell(disk + "/Harbour/saves");
    struct Row {
        const char* what;
        std::string directory;
        Pid pid;
        bool checked;
        bool played;
    };
    const Row rows[] = {
        {"the folder as the kernel names it", disk + "/Harbour", game.pid(), true, true},
        {"through a linked parent", home + "/Harbour", game.pid(), true, true},
        {"the linked folder itself", base + "/HarbourLink", game.pid(), true, true},
        {"with repeated separators", base + "/home//Games//Harbour", game.pid(), true, true},
        {"with dot components", base + "/home/./Games/./Harbour/.", game.pid(), true, true},
        {"with a parent component", home + "/Harbour/bin/../../Harbour", game.pid(), true, true},
        {"with a trailing separator", home + "/Harbour/", game.pid(), true, true},
        {"a parent folder", base + "/home", game.pid(), false, false},
        {"the linked library", home, game.pid(), true, true},
        {"the program itself is no folder", disk + "/Harbour/bin/game", game.pid(), false, false},
        {"another case", home + "/harbour", game.pid(), false, false},
        {"a removed program", home + "/Harbour", removed.pid(), true, true},
        {"a removed folder through the link", home + "/Gone", gone.pid(), true, true},
        {"a removed folder", disk + "/Gone/", gone.pid(), true, true},
        {"a sibling sharing the prefix", home + "/Harbour", sibling.pid(), false, false},
        {"the sibling's own folder", home + "/Harbour Lights", sibling.pid(), true, true},
        {"prefix of the sibling's", base + "/HarbourLink", sibling.pid(), false, false},
        {"a working folder inside", home + "/Harbour", shell.pid(), true, false},
        {"a working folder is the folder", base + "/HarbourLink/saves", shell.pid(), true, false},
        {"a working folder elsewhere", home + "/Harbour Lights", shell.pid(), false, false},
        {"no folder", "", game.pid(), false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(listed(processesRunningFrom(row.directory), row.pid), row.checked)
            << row.what << ": " << row.directory;
        EXPECT_EQ(listed(processListings(row.directory), row.pid), row.played) << row.what << ": " << row.directory;
    }
    const auto found = processesRunningFrom(home + "/Harbour");
    ASSERT_EQ(found.size(), 3U);
    EXPECT_EQ(found[0].pid() < found[1].pid() && found[1].pid() < found[2].pid(), true);
    EXPECT_TRUE(listed(found, game.pid()) && listed(found, removed.pid()) && listed(found, shell.pid()));
}

// A game the client launched counts wherever its program and working folder lie (here the system's
// shell in the test's folder), for the folder it was launched for and its parents, until it ends.
TEST_F(FolderMembershipTest, AProcessTheClientLaunchedForTheFolderCountsUntilItEnds)
{
    auto runner = std::make_unique<SleepingChild>(fs::path(base) / "elsewhere/runner", std::vector<std::string>{});
    const Pid pid = runner->pid();
    EXPECT_FALSE(listed(processesRunningFrom(disk + "/Harbour"), pid));
    noteLaunchedFor(home + "//Harbour/", pid);
    EXPECT_TRUE(listed(processesRunningFrom(disk + "/Harbour"), pid));
    EXPECT_TRUE(listed(processesRunningFrom(base + "/HarbourLink"), pid));
    EXPECT_TRUE(listed(processesRunningFrom(disk), pid));
    EXPECT_FALSE(listed(processesRunningFrom(disk + "/Harbour Lights"), pid));
    EXPECT_FALSE(listed(processesRunningFrom(disk + "/Harbour/bin"), pid));
    // A play session is the game's programs alone.
    EXPECT_FALSE(listed(processListings(disk + "/Harbour"), pid));
    runner->killAndReap();
    EXPECT_FALSE(listed(processesRunningFrom(disk + "/Harbour"), pid));
    runner.reset();
    // Nothing is noted for an ended process or no folder.
    noteLaunchedFor(disk + "/Harbour", pid);
    noteLaunchedFor("", game.pid());
    EXPECT_FALSE(listed(processesRunningFrom(disk + "/Harbour"), pid));
    EXPECT_TRUE(listed(processesRunningFrom(disk + "/Harbour"), game.pid()));
}

// The rows of the decision that no process of the test's own user shows: another user's process,
// whose links cannot be read, and a kernel thread, of which nothing can.
TEST_F(FolderMembershipTest, AProcessWhoseLinksCannotBeReadBelongsByItsCommandLineAlone)
{
    const auto folder = internals::folderForms(home + "/Harbour");
    const auto facts = [](fundamentals::Optional<std::string> executable, fundamentals::Optional<std::string> cwd,
                          fundamentals::Optional<std::string> program) {
        ProcessFacts result;
        result.executable = std::move(executable);
        result.workingFolder = std::move(cwd);
        result.programName = std::move(program);
        return result;
    };
    const std::string inside = disk + "/Harbour/bin/game";
    struct Row {
        const char* what;
        ProcessFacts facts;
        bool belongs;
    };
    const Row rows[] = {
        {"nothing readable", facts(fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt), false},
        {"another user's, its program inside", facts(fundamentals::nullOpt, fundamentals::nullOpt, inside), true},
        {"another user's, its program elsewhere", facts(fundamentals::nullOpt, fundamentals::nullOpt, "/usr/bin/sh"),
         false},
        {"a readable program outside wins over the command line", facts("/usr/bin/sh", fundamentals::nullOpt, inside),
         false},
        {"the root as working folder", facts("/usr/bin/sh", "/", fundamentals::nullOpt), false},
        {"the program inside", facts(inside, fundamentals::nullOpt, fundamentals::nullOpt), true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(internals::belongsToFolder(row.facts, folder), row.belongs) << row.what;
    }
    EXPECT_FALSE(internals::belongsToFolder(facts(inside, inside, inside), internals::folderForms("")));
    // The client's own working folder is not read: wherever it was started, it holds no game.
    EXPECT_FALSE(internals::readProcessFacts(currentProcessId(), FolderClaim::Files).workingFolder.hasValue());
    EXPECT_TRUE(internals::readProcessFacts(game.pid(), FolderClaim::Files).workingFolder.hasValue());
    EXPECT_FALSE(internals::readProcessFacts(game.pid(), FolderClaim::Programs).workingFolder.hasValue());
    EXPECT_EQ(internals::readProcessFacts(removed.pid(), FolderClaim::Programs).executable.valueOr(""),
              removed.executable().string());
}

}  // namespace
}  // namespace tolvan::process_launching
