/*
 * Runs the process queries against real children whose executables lie in a temporary folder, and
 * against the test process itself. Listings give ProcessInfo values, while the queries for a
 * single pid give the same facts one at a time and throw NonExistentProcessError once the process
 * is gone. waitForProcessExit reaps a child and turns its wait status into an exit code, so it can
 * succeed only once for a child. The remaining tests need no child: they cover the fact cache, the
 * text forms of ProcessInfo and the choice of a process type.
 */
#include "process_launching/ProcessInformation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "process_launching/ProcessErrors.h"
#include "process_launching/StartInfo.h"
#include "process_launching/internals/PosixSpawn.h"
#include "process_launching/internals/ProcessFactCache.h"
#include "process_launching/tests/ChildProcesses.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

namespace tolvan::process_launching {
namespace {

using testing_support::SleepingChild;
using testing_support::sleepingChildScript;

bool lists(const std::vector<ProcessInfo>& infos, Pid pid)
{
    // Looks at the pid alone, so a row passes or fails on the presence of the process, whatever
    // command or arguments were read for it.
    return std::any_of(infos.begin(), infos.end(), [&](const ProcessInfo& info) { return info.pid() == pid; });
}

TEST(ProcessInformationTest, ListsAChildUnderItsFolderByWholePathComponents)
{
    test_support::TemporaryDirectory folder;
    const std::string base = folder.string();
    SleepingChild child(folder / "games/Game2/bin/sleeper", {});

    struct Case {
        std::vector<std::string> directories;
        bool listed;
    };
    // A directory matches by whole components: games/Game is a textual prefix of games/Game2 but
    // does not list the child. A trailing slash or backslashes as separators make no difference,
    // letter case does, and the executable's own path does not count as a folder above it. Of
    // several directories one match is enough, while an empty list or an empty name matches
    // nothing.
    const Case cases[] = {
        {{base + "/games/Game2"}, true},
        {{base + "/games/Game2/"}, true},
        {{base + "/games/Game2/bin"}, true},
        {{base + "/games"}, true},
        {{base + "\\games\\Game2"}, true},
        {{base + "/games/Game"}, false},
        {{base + "/games/Game2/bin/sleeper"}, false},
        {{base + "/games/game2"}, false},
        {{base + "/other", base + "/games/Game2"}, true},
        {{}, false},
        {{""}, false},
    };
    for (const auto& row : cases) {
        const auto found = processListings(row.directories);
        EXPECT_EQ(lists(found, child.pid()), row.listed)
            << (row.directories.empty() ? std::string("<none>") : row.directories.back());
        // Holds for the rows that miss the child as well: whatever is returned must lie under the
        // temporary folder, so an empty name may not turn into a listing of the whole machine.
        for (const auto& info : found) {
            EXPECT_TRUE(info.command().starts_with(base)) << info;
        }
    }
    EXPECT_TRUE(lists(processListings(base + "/games/Game2"), child.pid()));
    // No argument at all means no filter, unlike the empty list above, which finds nothing.
    EXPECT_TRUE(lists(processListings(), child.pid()));
    EXPECT_TRUE(lists(processListings(), currentProcessId()));
}

// Only the asked ids are read, and each answers as the listing of the whole machine would: a
// process once, in ascending order; a thread, an ended process or no id at all not.
TEST(ProcessInformationTest, TheProcessesWithIdsAreThoseOfTheWholeListing)
{
    test_support::TemporaryDirectory folder;
    SleepingChild first(folder / "one/sleeper", {"--first"});
    SleepingChild second(folder / "two/sleeper", {"--second"});
    SleepingChild ended(folder / "three/sleeper", {});
    // Left unreaped, the child keeps its pid and its /proc entry as a zombie. The rows below need
    // that: the id still exists, yet it must not be listed.
    ended.killAndLeaveZombie();
    // A thread's id, which /proc answers for though it lists only processes.
    std::promise<Pid> threadId;
    // Keeps the thread alive until the last check of its id. If the thread ended earlier, /proc
    // would no longer answer for the id and the row would pass without testing anything.
    std::promise<void> release;
    std::thread thread([&] {
        threadId.set_value(Pid(static_cast<Pid::ValueType>(::gettid())));
        release.get_future().wait();
    });
    const Pid threadPid = threadId.get_future().get();
    const Pid own = currentProcessId();
    const auto ids = [](const std::vector<ProcessInfo>& infos) {
        std::vector<Pid> pids;
        for (const auto& info : infos) {
            pids.push_back(info.pid());
        }
        return pids;
    };
    // The kernel wraps its pids around, so a child started later can have the lower number. The
    // expected list is therefore sorted instead of being written in start order.
    const auto ascending = [](std::vector<Pid> pids) {
        std::sort(pids.begin(), pids.end());
        return pids;
    };
    struct Row {
        const char* what;
        std::vector<Pid> asked;
        std::vector<Pid> listed;
    };
    const Row rows[] = {
        {"own", {own}, {own}},
        {"none asked", {}, {}},
        {"no id", {Pid(0), Pid(-1)}, {}},
        {"twice", {own, own}, {own}},
        {"in any order", {second.pid(), own, first.pid()}, ascending({own, first.pid(), second.pid()})},
        {"a thread", {threadPid}, {}},
        {"an ended process", {ended.pid()}, {}},
        {"beside those", {ended.pid(), threadPid, first.pid(), Pid(0)}, {first.pid()}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ids(processesWithIds(row.asked)), row.listed) << row.what;
    }
    // The same facts as the listing of the whole machine.
    const auto whole = processListings();
    for (const auto& info : processesWithIds({first.pid(), second.pid(), own})) {
        // This finds the entry by pid only, since that is all the equality of ProcessInfo
        // compares; the other facts have to be compared one by one below.
        const auto same = std::find(whole.begin(), whole.end(), info);
        ASSERT_NE(same, whole.end()) << info;
        EXPECT_EQ(same->command(), info.command());
        EXPECT_EQ(same->arguments(), info.arguments());
        EXPECT_EQ(same->isElevated(), info.isElevated());
    }
    const auto firstInfo = processesWithIds({first.pid()});
    ASSERT_EQ(firstInfo.size(), 1U);
    EXPECT_EQ(firstInfo[0].command(), (folder / "one/sleeper").string());
    EXPECT_EQ(firstInfo[0].arguments(), "-c " + sleepingChildScript + " game --first");
    EXPECT_FALSE(lists(whole, threadPid));
    EXPECT_FALSE(lists(whole, ended.pid()));
    release.set_value();
    thread.join();
}

TEST(ProcessInformationTest, TheProcessesRunningFromAFolderMatchItsExactWholeComponents)
{
    test_support::TemporaryDirectory folder;
    const std::string base = folder.string();
    SleepingChild child(folder / "games/Game2/bin/sleeper", {"--token=hidden"});

    struct Case {
        std::string directory;
        bool listed;
    };
    // The same rule of whole components as for processListings, here for a single folder. An empty
    // name finds nothing and is not taken as the root of all paths.
    const Case cases[] = {
        {base + "/games/Game2", true},
        {base + "/games/Game2/", true},
        {base + "/games", true},
        {base + "/games/Game", false},
        {base + "/games/game2", false},
        {base + "/games/Game2/bin/sleeper", false},
        {"", false},
    };
    for (const auto& row : cases) {
        const auto found = processesRunningFrom(row.directory);
        EXPECT_EQ(lists(found, child.pid()), row.listed) << row.directory;
        for (const auto& info : found) {
            EXPECT_TRUE(info.command().starts_with(base)) << info;
        }
    }
    const auto found = processesRunningFrom(base + "/games/Game2");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].command(), (folder / "games/Game2/bin/sleeper").string());
    // The arguments come back unmasked. Masking happens when a ProcessInfo is printed or logged,
    // so a caller that writes arguments() out itself would show the token.
    EXPECT_NE(found[0].arguments().find("--token=hidden"), std::string::npos);
}

TEST(ProcessInformationTest, ReadsPathArgumentsAndElevationOfAChild)
{
    test_support::TemporaryDirectory folder;
    SleepingChild child(folder / "Game/sleeper", {"--fullscreen", "", "two words"});

    EXPECT_EQ(processPath(child.pid()), child.executable().string());
    // The arguments are joined by single spaces, the empty one is dropped and no quotes are added.
    // "two words" therefore looks like two arguments, and the text cannot be split back into the
    // original list.
    EXPECT_EQ(processArguments(child.pid()), "-c " + sleepingChildScript + " game --fullscreen two words");
    EXPECT_EQ(determineElevation(child.pid()), ::geteuid() == 0);
    EXPECT_TRUE(isProcessRunning(child.pid()));
    const auto listed = processListings(folder.string());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().command(), child.executable().string());
    EXPECT_EQ(listed.front().arguments(), "-c " + sleepingChildScript + " game --fullscreen two words");
    EXPECT_EQ(isProcessRunning(listed.front()), true);

    // A zombie would still hold its pid. Only after the reaping do the queries below meet an id
    // without a process, where each must throw and name the fact it was asked for.
    child.killAndReap();
    EXPECT_FALSE(isProcessRunning(child.pid()));
    EXPECT_FALSE(lists(processListings(folder.string()), child.pid()));
    const std::pair<std::function<void()>, std::string> queries[] = {
        {[&] { processPath(child.pid()); }, "path"},
        {[&] { processArguments(child.pid()); }, "arguments"},
        {[&] { determineElevation(child.pid()); }, "elevation"},
    };
    for (const auto& [query, what] : queries) {
        try {
            query();
            ADD_FAILURE() << what;
        } catch (const NonExistentProcessError& error) {
            EXPECT_EQ(error.message(),
                      fmt::format("The process {} no longer exists.\nSpecific Reason: Will not proceed "
                                  "with process {} determination.",
                                  child.pid(), what));
        }
    }
}

TEST(ProcessInformationTest, DebugLineOfAListingMasksSensitiveArguments)
{
    test_support::TemporaryDirectory folder;
    SleepingChild child(folder / "Game/sleeper", {"--password=secret123", "--mode=fast"});
    service_library::LogCapture capture;
    processListings(folder.string());
    // The value of --password is replaced by <set>, while --mode=fast stays readable. The path and
    // the elevation in the line are those of the child just listed.
    EXPECT_TRUE(capture.contains(fmt::format(
        "All knowable process information retrieved successfully. Storing known information for process id {} which "
        "is under '{}' with arguments (-c {} game --password=<set> --mode=fast) and the elevation status is {}.",
        child.pid(), child.executable().string(), sleepingChildScript,
        ::geteuid() == 0 ? "elevated" : "not elevated")));
    // Searches the whole capture, so the value may not appear through another log line either.
    EXPECT_FALSE(capture.contains("secret123"));
}

TEST(ProcessInformationTest, CachedFactsBelongToOneStartOfAProcessId)
{
    // A fact is found only under the pid and the start value it was stored with. What was stored
    // for 77 at 1000 is not found at 2000, so a reused pid cannot bring back the old program's
    // path. Removing takes the pid alone.
    internals::ProcessFactCache<std::string> cache;
    cache.store(Pid(77), 1000, "/old/program");
    EXPECT_EQ(cache.find(Pid(77), 1000).value(), "/old/program");
    EXPECT_FALSE(cache.find(Pid(77), 2000).hasValue());  // the id now names another process
    EXPECT_FALSE(cache.find(Pid(78), 1000).hasValue());
    cache.store(Pid(77), 2000, "/new/program");
    EXPECT_EQ(cache.find(Pid(77), 2000).value(), "/new/program");
    cache.remove(Pid(77));
    EXPECT_FALSE(cache.find(Pid(77), 2000).hasValue());
}

TEST(ProcessInformationTest, WaitsForTheExitOfChildren)
{
    test_support::TemporaryDirectory folder;
    service_library::LogCapture capture;

    testing_support::writeScript(folder / "exit3.sh", "exit 3\n");
    // Spawned directly and not handed to ChildExitCollector: a child can be reaped only once, and
    // here waitForProcessExit has to be the one that gets the status.
    const Pid exited = internals::spawnProcess((folder / "exit3.sh").string(), {}, "");
    EXPECT_EQ(waitForProcessExit(exited).value(), 3);

    SleepingChild killed(folder / "sleeper", {});
    ::kill(killed.pid().value(), SIGKILL);
    // A child ended by a signal has no exit status, so 2 is returned in its place. The number
    // alone does not tell this from a program that exited with 2; the signal is named only in the
    // log.
    EXPECT_EQ(waitForProcessExit(killed.pid()).value(), 2);
    // waitForProcessExit has already reaped this child, so the helper is told that nothing is left
    // to wait for.
    killed.markReaped();
    EXPECT_TRUE(capture.contains(
        fmt::format("Process PID {} terminated due to signal: 9 (Killed). Returning exit code 2.", killed.pid())));

    // To waitpid, 0 and -1 mean a whole group of children or any child. Were they passed on, the
    // call would block on this running child and then reap it, so both must be refused with -44
    // while the child goes on running.
    SleepingChild running(folder / "running", {});
    EXPECT_EQ(waitForProcessExit(Pid(0)).value(), -44);  // never "any child"
    EXPECT_EQ(waitForProcessExit(Pid(-1)).value(), -44);
    EXPECT_TRUE(isProcessRunning(running.pid()));

    // A process is not its own child, so waitpid fails with ECHILD. The failure is logged and
    // returned as -44 instead of being thrown.
    EXPECT_EQ(waitForProcessExit(currentProcessId()).value(), -44);
    EXPECT_TRUE(capture.contains(fmt::format("Waiting for process {} exited with errno: {}. Returning exit code -44.",
                                             currentProcessId(), ECHILD)));
}

TEST(ProcessInformationTest, ProcessInfoStripsTheCommandFromItsArguments)
{
    struct Case {
        std::string command;
        std::string argumentsText;
        std::string expectedCommand;
        std::string expectedArguments;
    };
    // The command is trimmed, and a leading copy of it, plain or in quotes, is cut from the
    // arguments. Arguments that do not begin with the command stay as they are, and with an empty
    // command only the outer spaces go.
    const Case cases[] = {
        {" /bin/x ", "/bin/x -a", "/bin/x", "-a"},
        {"/bin/x", "\"/bin/x\" -a", "/bin/x", "-a"},
        {"/bin/x", "-a -b", "/bin/x", "-a -b"},
        {"", " -a ", "", "-a"},
    };
    for (const auto& row : cases) {
        const ProcessInfo info(Pid(5), row.command, row.argumentsText, false);
        EXPECT_EQ(info.command(), row.expectedCommand) << row.argumentsText;
        EXPECT_EQ(info.arguments(), row.expectedArguments) << row.argumentsText;
    }
    const ProcessInfo first(Pid(5), "/bin/x", "--token=abcdefgh -v", true);
    // The pid alone is the identity: the two are equal although command, arguments and elevation
    // differ. The order follows the pid too, as /bin/a would sort before /bin/x by its command.
    EXPECT_EQ(first, ProcessInfo(Pid(5), "/bin/y", "", false));
    EXPECT_LT(first, ProcessInfo(Pid(6), "/bin/a", "", false));
    // Printing keeps the first two characters of the token's value, so abcdefgh becomes ab…, and
    // leaves -v alone.
    EXPECT_EQ(fmt::format("{}", first), "PID=5, command='/bin/x', arguments='--token=ab… -v', elevated=true");
    std::ostringstream stream;
    // In a list each entry is followed by a semicolon and a space, the last one too.
    stream << std::vector<ProcessInfo>{first, ProcessInfo(Pid(6), "/y", "", false)};
    EXPECT_EQ(stream.str(), "PID=5, command='/bin/x', arguments='--token=ab… -v', elevated=true; PID=6, "
                            "command='/y', arguments='', elevated=false; ");
}

TEST(ProcessInformationTest, ResolvesTheProcessTypeByExtension)
{
    // The extension decides, in any letter case, and the paths need not exist. An extension
    // without a type of its own (.app, .msi), no extension or an empty command gives Normal.
    const std::pair<std::string, ProcessType> cases[] = {
        {"/a/Install.SH", ProcessType::Shell},    {"/a/readme.TXT", ProcessType::Document},
        {"/a/manual.pdf", ProcessType::Document}, {"/a/page.Html", ProcessType::Document},
        {"/a/Game.app", ProcessType::Normal},     {"/a/setup.msi", ProcessType::Normal},
        {"/a/game", ProcessType::Normal},         {"", ProcessType::Normal},
    };
    for (const auto& [command, type] : cases) {
        StartInfo info;
        info.command = command;
        EXPECT_EQ(resolveProcessType(info), type) << command;
    }
}

TEST(ProcessInformationTest, FactsOfTheClientsOwnProcess)
{
    EXPECT_EQ(currentProcessId(), Pid(::getpid()));
    EXPECT_EQ(currentProcessPath(), std::filesystem::read_symlink("/proc/self/exe").string());
    // The directory ends in a slash, so a file name can be appended to it directly.
    EXPECT_EQ(currentProcessDirectory(), std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
    EXPECT_EQ(isCurrentlyElevated(), ::geteuid() == 0);

    // These calls throw std::logic_error with their own name instead of returning a made-up
    // answer. The free killProcess is not the member of ProcessLauncher, which does end the
    // process it launched.
    const std::pair<std::function<void()>, std::string> unavailable[] = {
        {[] { isCurrentProcessRunAsLocalSystem(); },
         "isCurrentProcessRunAsLocalSystem is not implemented on this platform."},
        {[] { localConnectedTcpProcess("127.0.0.1", 80); },
         "localConnectedTcpProcess is not implemented on this platform."},
        {[] { findProcessPid("x"); }, "findProcessPid is not implemented on this platform."},
        {[] { killProcess(Pid(1)); }, "killProcess is not implemented on this platform."},
    };
    for (const auto& [call, message] : unavailable) {
        try {
            call();
            ADD_FAILURE() << message;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

}  // namespace
}  // namespace tolvan::process_launching
