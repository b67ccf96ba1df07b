/*
 * Measures how long a GameRunner takes to check its game's processes, set against a plain walk of
 * /proc in the same run. The benchmark starts real sleeping children, some from a copy placed in a
 * temporary install folder, and waits until the walk sees those copies. It times the walks first,
 * then seeds a runner through the probe with the processes listed for that folder and times its
 * checks. The children must stay alive through both timings, so they are killed and reaped only
 * afterwards.
 */
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/SingleGameMode.h"
#include "game_tracking/internals/GameRunner.h"
#include "operating_system/ProcessListings.h"
#include "preferences/PreferencesInterface.h"
#include "process_launching/ProcessArgument.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "test_support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;  // NOLINT

namespace tolvan::game_tracking::internals {

// Reaches the runner's process check and its current processes.
class GameRunnerProbe {
public:
    // Passes on the runner's own verdict; the list it fills is dropped here, so building it is
    // part of the measured cost.
    static bool check(GameRunner& runner, const std::vector<std::string>& directories)
    {
        std::vector<process_launching::ProcessInfo> found;
        return runner.checkGameProcesses(directories, found);
    }
    static void setCurrent(GameRunner& runner, std::vector<process_launching::ProcessInfo> processes)
    {
        // Held while the list is replaced, since the runner guards its state with this same mutex.
        const std::lock_guard lock(runner.m_lock);
        runner.m_currentGameProcesses = std::move(processes);
    }
};

}  // namespace tolvan::game_tracking::internals

// 1,000 checks of a game's processes with 1,000 live processes (20 of them under the watched
// folder), against a direct scan of /proc filtered by the same folder in the same run (goal: at
// most twice the scan, and one check under 20 ms).
namespace {

using namespace tolvan;

constexpr int processCheckLiveCount = 1000;
// Must not exceed the live count: the wait before the timings ends only when this many watched
// processes are seen.
constexpr int processCheckWatchedCount = 20;
constexpr int processCheckCalls = 1000;

class ProcessCheckDevPreferences final : public preferences::DevPreferencesInterface {
public:
    bool enableCloudSavePushAtGameStartInSingleGameMode() const override { return false; }
};

// Returns 0 when the process could not be started. A started child sleeps for 600 seconds, so the
// caller has to kill and reap it.
pid_t processCheckSpawn(const std::string& program)
{
    pid_t pid = 0;
    char seconds[] = "600";
    char* argv[] = {const_cast<char*>(program.c_str()), seconds, nullptr};
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return 0;
    }
    return pid;
}

// The baseline: the executables of all processes, those under the folder kept.
std::size_t processCheckScan(const std::string& folder)
{
    std::size_t matching = 0;
    // The closing slash keeps sibling folders out: with "/tmp/a/install",
    // "/tmp/a/install/bin/game" matches but "/tmp/a/install2/game" does not.
    const std::string prefix = folder + "/";
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Only all-digit names in /proc are processes; entries such as "self" or "meminfo" are
        // passed over.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        char buffer[PATH_MAX];
        // readlink adds no terminating zero, so the view below is built from the returned length.
        // It gives -1 for a process that has just ended or whose link may not be read, and such
        // entries are not counted.
        const auto length = ::readlink((entry.path() / "exe").c_str(), buffer, sizeof(buffer) - 1);
        if (length > 0 && std::string_view(buffer, static_cast<std::size_t>(length)).starts_with(prefix)) {
            ++matching;
        }
    }
    return matching;
}

void gameProcessCheckAgainstProcScan(benchmark::State& state)
{
    for (auto _ : state) {
        test_support::TemporaryDirectory root;
        const auto install = root / "install";
        std::filesystem::create_directories(install / "bin");
        const auto sleeper = install / "bin" / "game";
        // A real copy is needed: the exe link of a process started through a symlink would resolve
        // to the target outside the install folder.
        std::filesystem::copy_file("/bin/sleep", sleeper);
        ::chmod(sleeper.c_str(), 0755);
        std::vector<pid_t> pids;
        for (int index = 0; index < processCheckLiveCount; ++index) {
            // Indexes 0 to 19 run the copy in the install folder, the other 980 the system's
            // sleep.
            pids.push_back(processCheckSpawn(index < processCheckWatchedCount ? sleeper.string() : "/bin/sleep"));
        }
        const std::vector<std::string> directories{install.string()};
        // Every watched sleeper has started once the scan finds them all.
        while (processCheckScan(install.string()) < static_cast<std::size_t>(processCheckWatchedCount)) {
        }

        const auto scanStart = std::chrono::steady_clock::now();
        for (int call = 0; call < processCheckCalls; ++call) {
            benchmark::DoNotOptimize(processCheckScan(install.string()));
        }
        const double scan = std::chrono::duration<double>(std::chrono::steady_clock::now() - scanStart).count();

        service_message_interchange::ClientServiceInterface clientService;
        service_message_interchange::CommServiceInterface commService;
        cloud_storage::CloudSavesSynchronizer synchronizer;
        const std::string overlayPath;
        const std::vector<process_launching::ProcessArgument> overlayArguments;
        const fundamentals::SingleGameMode singleGameMode;
        const std::chrono::milliseconds launchTimeout(15000);
        const ProcessCheckDevPreferences preferences;
        game_tracking::internals::GameRunner runner(
            fundamentals::GameReleaseKey(fundamentals::ProductId("1")), 77, overlayPath, overlayArguments, true,
            singleGameMode, launchTimeout, clientService, commService, synchronizer,
            fundamentals::OverlaySupport::Disabled, fundamentals::language::Language("en-US"), preferences);
        game_tracking::internals::GameRunnerProbe::setCurrent(
            runner, operating_system::processListings(clientService, directories));
        double longest = 0;
        bool running = true;
        const auto checkStart = std::chrono::steady_clock::now();
        for (int call = 0; call < processCheckCalls; ++call) {
            const auto one = std::chrono::steady_clock::now();
            // The check stands left of &&, so it still runs after an earlier one returned false;
            // swapped, the remaining calls would be skipped and the time would look too short.
            running = game_tracking::internals::GameRunnerProbe::check(runner, directories) && running;
            longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - one).count());
        }
        const double checks = std::chrono::duration<double>(std::chrono::steady_clock::now() - checkStart).count();

        for (const pid_t pid : pids) {
            // A failed start left 0 here, and kill with pid 0 would signal the benchmark's whole
            // process group.
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        // Both loops make 1,000 calls, so the ratio of the totals is also that of the averages: 3
        // s of checks over 2 s of scans gives 1.5. The goals are only printed; missing them does
        // not fail the run.
        const double ratio = checks / scan;
        state.counters["checks/scan"] = ratio;
        std::printf("%d game-process checks with %d live processes (%d watched, game %s): %.1f ms, %d /proc scans: "
                    "%.1f ms, ratio %.2f (goal <= 2); longest check %.2f ms (goal < 20)\n",
                    processCheckCalls, processCheckLiveCount, processCheckWatchedCount,
                    running ? "running" : "NOT SEEN", checks * 1000, processCheckCalls, scan * 1000, ratio,
                    longest * 1000);
    }
}

}  // namespace

// One iteration already holds 1,000 calls of each kind. The time the library reports also covers
// starting and killing the children, so the counter and the printed line carry the comparison.
BENCHMARK(gameProcessCheckAgainstProcScan)->Unit(benchmark::kMillisecond)->Iterations(1);
