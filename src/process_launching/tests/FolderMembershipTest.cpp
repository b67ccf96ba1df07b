#include "process_launching/internals/FolderMembership.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "process_launching/ProcessInformation.h"
#include "process_launching/internals/LaunchRecords.h"
#include "process_launching/tests/ChildProcesses.h"
#include "test_support/FileContents.h"
#include "test_support/PollPause.h"
#include "test_support/TemporaryDirectory.h"

namespace tolvan::process_launching {
namespace {

namespace fs = std::filesystem;
using internals::FolderClaim;
using internals::FolderHold;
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
    testing_support::DetachedShell shell(disk + "/Harbour/saves", base + "/shell.pid");
    ShellIn ownChild(disk + "/Harbour/saves");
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
        {"a working folder inside, of the client's own child", home + "/Harbour", ownChild.pid(), false, false},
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

// The decision, row by row, from facts as the process table gives them.
TEST_F(FolderMembershipTest, OnlyWhatTheKernelSaysOrTheClientRecordedCounts)
{
    const auto folder = internals::resolvedFolder(home + "/Harbour");
    const std::string inside = disk + "/Harbour/bin/game";
    struct Row {
        const char* what;
        fundamentals::Optional<std::string> executable;
        fundamentals::Optional<std::string> workingFolder;
        int unreadableError;
        bool childOfClient;
        bool launched;
        FolderHold hold;
    };
    const fundamentals::Optional<std::string> none;
    const Row rows[] = {
        {"a launch the client recorded, its program elsewhere", "/usr/bin/sh", "/", 0, true, true,
         FolderHold::Launched},
        {"its program inside", inside, "/", 0, false, false, FolderHold::Program},
        {"its program inside, the client's own child", inside, "/", 0, true, false, FolderHold::Program},
        {"its working folder inside", "/usr/bin/sh", disk + "/Harbour/saves", 0, false, false,
         FolderHold::WorkingFolder},
        {"its working folder inside, the client's own child", "/usr/bin/sh", disk + "/Harbour", 0, true, false,
         FolderHold::None},
        {"another user's, nothing readable", none, none, 0, false, false, FolderHold::None},
        {"the client's user's, its links unreadable for another reason", none, none, EIO, false, false,
         FolderHold::Unreadable},
        {"the root as working folder", "/usr/bin/sh", "/", 0, false, false, FolderHold::None},
        {"a sibling sharing the prefix", disk + "/Harbour Lights/bin/game", disk + "/Harbour Lights", 0, false, false,
         FolderHold::None},
    };
    for (const auto& row : rows) {
        ProcessFacts facts;
        facts.executable = row.executable;
        facts.workingFolder = row.workingFolder;
        facts.unreadableError = row.unreadableError;
        facts.childOfClient = row.childOfClient;
        facts.launchedForFolder = row.launched;
        EXPECT_EQ(internals::holdOf(facts, folder), row.hold) << row.what;
        EXPECT_EQ(internals::holdOf(facts, internals::resolvedFolder("")), FolderHold::None) << row.what;
    }
    // The client's own working folder is not read: wherever it was started, it holds no game.
    EXPECT_FALSE(internals::readProcessFacts(currentProcessId(), FolderClaim::Files).workingFolder.hasValue());
    EXPECT_TRUE(internals::readProcessFacts(game.pid(), FolderClaim::Files).workingFolder.hasValue());
    EXPECT_TRUE(internals::readProcessFacts(game.pid(), FolderClaim::Files).childOfClient);
    EXPECT_FALSE(internals::readProcessFacts(game.pid(), FolderClaim::Programs).workingFolder.hasValue());
    EXPECT_EQ(internals::readProcessFacts(removed.pid(), FolderClaim::Programs).executable.valueOr(""),
              removed.executable().string());
}

// A ".." after a link leaves the link's target, as the kernel walks the path, not the folder the
// link lies in:
//   other/link -> ../disk2/deep/Games     "other/link/../Game2" is disk2/deep/Game2
//   disk2/deep/Game2/bin/game            running: the game of the folder the client writes
//   other/Game2/bin/game                 running: the folder the text would name as text
TEST_F(FolderMembershipTest, ADotDotAfterALinkIsResolvedAsTheKernelResolvesIt)
{
    fs::create_directories(base + "/disk2/deep/Games");
    fs::create_directories(base + "/other");
    fs::create_symlink("../disk2/deep/Games", base + "/other/link");
    SleepingChild kernels(base + "/disk2/deep/Game2/bin/game", {});
    SleepingChild texts(base + "/other/Game2/bin/game", {});
    const std::string written = base + "/other/link/../Game2";
    ASSERT_EQ(fs::canonical(written), fs::path(base + "/disk2/deep/Game2"));
    EXPECT_EQ(internals::resolvedFolder(written).path, base + "/disk2/deep/Game2/");
    EXPECT_TRUE(listed(processesRunningFrom(written), kernels.pid()));
    EXPECT_FALSE(listed(processesRunningFrom(written), texts.pid()));
    EXPECT_TRUE(listed(processListings(written), kernels.pid()));
    EXPECT_FALSE(listed(processListings(written), texts.pid()));
    // A folder removed below the link: the steps that exist resolved, the rest as written.
    EXPECT_EQ(internals::resolvedFolder(base + "/other/link/../Gone/./x/..").path, base + "/disk2/deep/Gone/");
    // Nothing resolves (a step that cannot be searched): the text as written, made whole.
    EXPECT_EQ(internals::resolvedFolder("relative/../games").path.back(), '/');
}

// Starts `program` with `name` as the first word of its command line (as "exec -a" does), stopped
// for good; optionally as another user through setpriv.
class NamedChild {
public:
    NamedChild(const std::string& program, const std::string& name, bool asNobody = false)
    {
        std::vector<std::string> words;
        if (asNobody) {
            words = {"setpriv",
                     "--reuid=nobody",
                     "--regid=nogroup",
                     "--clear-groups",
                     "/bin/bash",
                     "-c",
                     "exec -a \"$0\" \"$1\" -c \"$2\"",
                     name,
                     program,
                     sleepingChildScript};
        } else {
            words = {name, "-c", sleepingChildScript};
        }
        std::vector<char*> argv;
        for (auto& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        const char* path = asNobody ? "/usr/bin/setpriv" : program.c_str();
        if (::posix_spawn(&pid, path, nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + program);
        }
        m_pid = Pid(pid);
        testing_support::awaitProgram(m_pid, fs::canonical(program));
    }
    ~NamedChild()
    {
        ::kill(m_pid.value(), SIGKILL);
        ::waitpid(m_pid.value(), nullptr, 0);
    }
    NamedChild(const NamedChild&) = delete;
    NamedChild& operator=(const NamedChild&) = delete;

    Pid pid() const { return m_pid; }

private:
    Pid m_pid;
};

// Set for the copy of this test program that makes the check as the user "nobody": the folder's
// text on the first line, then the pids asked, one a line.
constexpr const char* checkedAsNobody = "TOLVAN_TEST_CHECKED_AS_NOBODY";

// Whether a check made by the user "nobody" lists each of the processes in the folder's check. A
// copy of this test program makes it, started as that user: a forked child of this program would
// run the check with whatever lock another of its threads held at the fork (the allocator's, the
// log's) and wait for ever. The copy makes its own fixture in a temporary folder of its own below
// `scratch`, which "nobody" reaches.
std::vector<bool> listedForNobody(const std::string& folder, const std::vector<Pid>& pids, const fs::path& scratch)
{
    const fs::path copysTemporary = scratch / "nobody-temporary";
    fs::create_directories(copysTemporary);
    if (::chown(copysTemporary.c_str(), 65534, 65534) != 0) {
        throw std::runtime_error("the copy's temporary folder cannot be given to nobody");
    }
    std::string asked = folder;
    for (const auto pid : pids) {
        asked += "\n" + std::to_string(pid.value());
    }
    const auto copy = testing_support::runCaseInCopy(
        {"--reuid=65534", "--regid=65534", "--clear-groups"},
        "FolderMembershipTest.ACommandLineMakesNoProcessTheGamesWhoeverOwnsIt",
        {std::string(checkedAsNobody) + "=" + asked, "TMPDIR=" + copysTemporary.string()}, scratch);
    const std::string mark = "listed as nobody: ";
    const auto at = copy.output.find(mark);
    const std::string answer =
        at == std::string::npos ? std::string() : copy.output.substr(at + mark.size(), pids.size());
    if (answer.size() != pids.size() || answer.find_first_not_of("01") != std::string::npos) {
        throw std::runtime_error("the check as nobody did not answer:\n" + copy.output);
    }
    std::vector<bool> listings;
    for (const char c : answer) {
        listings.push_back(c == '1');
    }
    return listings;
}

// The copy that listedForNobody starts: the check, as the user it runs as.
void answerTheCheckAsNobody(const char* asked)
{
    ASSERT_EQ(::geteuid(), 65534U) << "the check as nobody runs as another user";
    std::istringstream lines(asked);
    std::string folder;
    std::getline(lines, folder);
    const auto found = processesRunningFrom(folder);
    std::string answer;
    for (Pid::ValueType pid = 0; lines >> pid;) {
        answer += listed(found, Pid(pid)) ? '1' : '0';
    }
    std::cout << "listed as nobody: " << answer << std::endl;
}

// The first word of a command line is its owner's text: it makes no process the game's, whoever
// owns it, nor does another user's process whose links the client may not read. Another user's
// process the client may read (the client runs as the superuser) is decided by its links.
TEST_F(FolderMembershipTest, ACommandLineMakesNoProcessTheGamesWhoeverOwnsIt)
{
    if (const char* asked = std::getenv(checkedAsNobody)) {
        answerTheCheckAsNobody(asked);
        return;
    }
    const std::string inside = disk + "/Harbour/bin/game";
    const std::string folder = home + "/Harbour";
    NamedChild faked("/bin/sh", inside);
    EXPECT_FALSE(listed(processesRunningFrom(folder), faked.pid())) << "the client's user's, named as the game";
    EXPECT_FALSE(listed(processListings(folder), faked.pid()));

    // The rows of another user need two users on the machine and the rights to act as the other:
    // the superuser's. A machine rule, said, not a skipped case.
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0 || ::access("/bin/bash", X_OK) != 0) {
        std::cout << "[ MACHINE  ] the rows of another user's processes need the superuser, setpriv and bash; left "
                     "out on this machine\n";
        return;
    }
    // The user "nobody" reaches the folders.
    fs::permissions(temporary.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    NamedChild othersGame(inside, inside, true);
    NamedChild othersFaked("/bin/sh", inside, true);
    EXPECT_TRUE(listed(processesRunningFrom(folder), othersGame.pid())) << "another user's, its program inside";
    EXPECT_FALSE(listed(processesRunningFrom(folder), othersFaked.pid())) << "another user's, named as the game";
    // Seen by "nobody": the superuser's processes hide their links, whatever their command line says.
    const auto seen = listedForNobody(folder, {game.pid(), faked.pid(), othersGame.pid(), othersFaked.pid()},
                                      temporary.path() / "as-nobody");
    EXPECT_FALSE(seen[0]) << "another user's, its links unreadable, its program inside";
    EXPECT_FALSE(seen[1]) << "another user's, its links unreadable, named as the game";
    EXPECT_TRUE(seen[2]) << "its own, its program inside";
    EXPECT_FALSE(seen[3]) << "its own, named as the game";
}

// The client's record of the games it launched is kept in a file while they run, so a client
// started again still counts them: each record names its process by id and start, so an id the
// system hands to another process later is not taken for the game.
TEST_F(FolderMembershipTest, ARecordedLaunchCountsAcrossARestartUntilItsProcessEnds)
{
    const std::string file = base + "/launched-games.txt";
    internals::keepLaunchRecordsIn([file] { return file; });
    const auto forget = std::unique_ptr<void, void (*)(void*)>(reinterpret_cast<void*>(1),
                                                               [](void*) { internals::keepLaunchRecordsIn({}); });
    auto runner = std::make_unique<SleepingChild>(fs::path(base) / "elsewhere/runner", std::vector<std::string>{});
    SleepingChild reused(fs::path(base) / "elsewhere/other", {});
    SleepingChild ended(fs::path(base) / "elsewhere/ended", {});
    const Pid endedPid = ended.pid();
    const auto startOf = [](Pid pid) { return std::to_string(internals::liveStartTime(pid)); };
    const std::string harbour = disk + "/Harbour/";
    const std::string endedStart = startOf(endedPid);
    ended.killAndReap();
    // As an earlier run of the client left it, with lines no client writes among them.
    std::ofstream(file) << runner->pid() << '\t' << startOf(runner->pid()) << '\t' << harbour << '\n'
                        << reused.pid() << '\t' << (std::stoull(startOf(reused.pid())) + 1) << '\t' << harbour << '\n'
                        << endedPid << '\t' << endedStart << '\t' << harbour << '\n'
                        << "garbage\n"
                        << "-1\t5\t" << harbour << '\n'
                        << reused.pid() << "\t\t" << harbour << '\n';
    EXPECT_TRUE(listed(processesRunningFrom(home + "/Harbour"), runner->pid()));
    EXPECT_TRUE(listed(processesRunningFrom(disk), runner->pid()));
    EXPECT_FALSE(listed(processesRunningFrom(disk + "/Harbour Lights"), runner->pid()));
    EXPECT_FALSE(listed(processesRunningFrom(home + "/Harbour"), reused.pid())) << "an id now of a later process";
    EXPECT_FALSE(listed(processListings(disk + "/Harbour"), runner->pid())) << "a play session is the programs alone";

    // A launch of this run: the file is written anew, with the records of the processes that run.
    SleepingChild launched(fs::path(base) / "elsewhere/launched", {});
    noteLaunchedFor(home + "/Harbour Lights", launched.pid());
    auto kept = internals::parseLaunchRecords(test_support::readFileContents(file));
    std::sort(kept.begin(), kept.end(), [](const auto& left, const auto& right) { return left.pid < right.pid; });
    std::vector<internals::LaunchRecord> expected{
        {runner->pid(), std::stoull(startOf(runner->pid())), harbour},
        {launched.pid(), std::stoull(startOf(launched.pid())), disk + "/Harbour Lights/"}};
    std::sort(expected.begin(), expected.end(),
              [](const auto& left, const auto& right) { return left.pid < right.pid; });
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(listed(processesRunningFrom(disk + "/Harbour Lights"), launched.pid()));

    runner->killAndReap();
    EXPECT_FALSE(listed(processesRunningFrom(home + "/Harbour"), runner->pid()));
}

// The lines of the record's file: each read whole or left out, and what is written reads back.
TEST(LaunchRecordsTest, EveryLineIsReadWholeOrLeftOut)
{
    const std::string text = "12\t345\t/games/Harbour/\n"
                             "12\t345\t/games/Harbour/\n"  // the same again: read, the caller dedupes
                             "13\t0\t/games/Zero/\n"
                             "14\t5\tgames/Relative/\n"
                             "15\t6\t/games/NoSeparator\n"
                             "16\t7\t/games/Tab\there/\n"
                             "17\t8\t/games/Control\x01/\n"
                             "+18\t9\t/games/Plus/\n"
                             "19\t99999999999999999999999\t/games/Large/\n"
                             "20\t10\n"
                             "\n"
                             "21\t11\t/games/Cut/";
    const auto records = internals::parseLaunchRecords(text);
    const std::vector<internals::LaunchRecord> expected{{Pid(12), 345, "/games/Harbour/"},
                                                        {Pid(12), 345, "/games/Harbour/"}};
    EXPECT_EQ(records, expected);
    EXPECT_EQ(internals::formatLaunchRecords(records), "12\t345\t/games/Harbour/\n12\t345\t/games/Harbour/\n");
    EXPECT_EQ(internals::formatLaunchRecords({{Pid(0), 1, "/x/"}, {Pid(3), 1, "/a\nb/"}, {Pid(4), 2, "/ok/"}}),
              "4\t2\t/ok/\n");
}

}  // namespace
}  // namespace tolvan::process_launching
