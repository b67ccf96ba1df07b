#include "test_support/local_services/tests/acceptance/RunAcceptanceFixture.h"

#include "test_support/BuiltPaths.h"
#include "test_support/FileContents.h"
#include "test_support/local_services/tests/acceptance/LocalReach.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include "test_support/local_services/SampleCatalogue.h"

#include <gmock/gmock.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;
namespace services = local_services;

// The longest the run plays the game in the case below: the case ends the play itself.
constexpr std::chrono::seconds runPlayBound{600};

// Once the run's client tracks the sample game, moves the client's play clock a minute and tells
// the game to quit (its control file, in the run's home), as a minute of play would end; gives up
// when the run has ended first.
void runPlayAMinute(RunRoot& root, const fs::path& runRoot, const std::atomic<bool>& runEnded)
{
    const fs::path log = runRoot / "home/.local/share/Qovcorp/Tolvan/Shared/Logs/TolvanClient.log";
    const fs::path control = runRoot / "home/.local/share" / services::sampleGameName / "control";
    while (!runEnded) {
        if (readFileContents(log).find("Tracking game session for 'Harbour Lights'") != std::string::npos) {
            root.movePlayClock(std::chrono::minutes(1));
            fs::create_directories(control);
            std::ofstream(control / "quit") << "";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The run command twice: an install of the older build with the game played for a minute, then
// the update (alone, --quick) through the diff patch.
TEST_F(RunAcceptanceTest, ASecondRunUpdatesTheGameThroughItsDiffPatch)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    const auto run = [&](const char* name, std::vector<std::string> options) {
        const fs::path output = root.root() / name;
        std::map<std::string, std::string> environment = runCommandEnvironment(root, runRoot);
        environment["TOLVAN_RUN_SERVED_LOG"] = (root.root() / "run-served.log").string();
        // The play ends when the game is told to quit (below), long before this.
        environment["TOLVAN_RUN_PLAY_SECONDS"] = std::to_string(runPlayBound.count());
        std::vector<std::string> arguments{"/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ChildProgram script(arguments, environment, output, output);
        const int status = script.wait();
        std::ifstream stream(output);
        return std::pair{status, std::string(std::istreambuf_iterator<char>(stream), {})};
    };
    // While the first run connects the sample store from the client's pages, no port of the client's
    // engine answers and another local user cannot drive the page.
    ClientReachWatch watch(root.root(), runRoot);
    // The minute of play is the client's play clock moved a minute once it tracks the game, and the
    // game told to quit then: the session counts its minute without a minute's wait.
    std::atomic<bool> runEnded{false};
    std::thread player([&root, &runRoot, &runEnded] { runPlayAMinute(root, runRoot, runEnded); });
    const auto [firstStatus, first] = run("first.txt", {});
    runEnded = true;
    player.join();
    watch.expectOthersKeptOut();
    ASSERT_EQ(firstStatus, 0) << first;
    EXPECT_NE(first.find("Summary: Harbour Lights (build 5001)"), std::string::npos) << first;
    // The install's time and its phases come from the client's log: every line they need is there.
    EXPECT_TRUE(std::regex_search(first, std::regex(R"(installed in [0-9.]+ s, [0-9.]+ MiB/s on average)"))) << first;
    EXPECT_TRUE(std::regex_search(first, std::regex(R"(start of the job [0-9.]+ s, download and install [0-9.]+ s .*)"
                                                    R"(the downloader [0-9.]+ s .*, end of the job [0-9.]+ s)")))
        << first;
    // The client's own line of the install names the game's size as the summary does (not its
    // compressed download).
    std::smatch installed;
    ASSERT_TRUE(
        std::regex_search(first, installed, std::regex(R"(Harbour Lights installed in [0-9.]+ s \(([0-9.]+) MiB\))")))
        << first;
    EXPECT_NE(first.find("  size " + installed[1].str() + " MiB, installed in "), std::string::npos) << first;
    // The play: a minute recorded and stored by the services, the save synchronised.
    EXPECT_NE(first.find("Playing Harbour Lights for " + std::to_string(runPlayBound.count()) +
                         " s, launched through the client"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("play time: 1 min recorded by the client and uploaded (1701 1 min)"), std::string::npos)
        << first;
    EXPECT_NE(first.find("Harbour Lights ended (exit status 0)\n"), std::string::npos) << first;
    EXPECT_TRUE(std::regex_search(first, std::regex(R"(cloud save: .*/slot-1\.sav synchronised \(success\))")))
        << first;
    // Meanwhile the sample store was connected through its plug-in from the client's pages.
    EXPECT_NE(first.find("Imported from Lighthouse Store (itch): 3 games (1 installed)"), std::string::npos) << first;

    // A sample game left running in the run's root, as by a killed client: the next run ends it
    // first, naming it, and goes on.
    const fs::path strayGame = runRoot / "home" / "Games" / services::sampleGameName / services::sampleGameExecutable;
    ASSERT_TRUE(fs::exists(strayGame)) << strayGame;
    std::map<std::string, std::string> strayEnvironment = root.environment();
    strayEnvironment["HOME"] = (runRoot / "home").string();
    ChildProgram stray({strayGame.string()}, strayEnvironment, root.root() / "stray-game.txt",
                       root.root() / "stray-game.txt");
    const auto strayRuns = [&] {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(stray.pid()) + "/exe", error) == strayGame;
    };
    const auto strayStart = std::chrono::steady_clock::now();
    while (!strayRuns() && std::chrono::steady_clock::now() - strayStart < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(strayRuns()) << "the sample game started by hand did not run";
    const auto [secondStatus, second] = run("second.txt", {"--quick"});
    ASSERT_EQ(secondStatus, 0) << second;
    EXPECT_NE(second.find("Ending Harbour Lights left running by an earlier run (pid " + std::to_string(stray.pid()) +
                          ", " + strayGame.string() + ")"),
              std::string::npos)
        << second;
    EXPECT_TRUE(stray.ended()) << "the stray sample game still runs";
    EXPECT_NE(second.find("Updating Harbour Lights from build 5001 to build 5002"), std::string::npos) << second;
    EXPECT_NE(second.find("Summary: Harbour Lights (build 5002)"), std::string::npos) << second;
    EXPECT_TRUE(std::regex_search(second, std::regex(R"(updated in [0-9.]+ s)"))) << second;
    // The client's line of the update names what it fetched (and patched).
    EXPECT_TRUE(
        std::regex_search(second, std::regex(R"(Harbour Lights updated in [0-9.]+ s \(fetched [0-9.]+ [KM]iB)")))
        << second;
    EXPECT_EQ(second.find("Playing Harbour Lights"), std::string::npos) << second;
    // The update took the diff patch and no chunk of a file the patch brings (the services of each
    // run begin their log anew).
    const auto patched = chunkPathEnds(runRoot / "services", runPatchedFiles);
    ASSERT_FALSE(patched.empty());
    const auto requests = servedRequests(root.root() / "run-served.log");
    bool patchFetched = false;
    for (std::size_t index = 0; index < requests.size(); ++index) {
        patchFetched = patchFetched || requests[index].path.starts_with("/content-system/v2/patches/");
        for (const std::string& chunk : patched) {
            EXPECT_FALSE(requests[index].path.ends_with(chunk)) << requests[index].path << " of a patched file";
        }
    }
    EXPECT_TRUE(patchFetched);

    // The user deletes the game's folder, which the client still records at the newer build: the
    // next run installs the game again, at the build the client records.
    fs::remove_all(runRoot / "home" / "Games" / services::sampleGameName);
    const auto [thirdStatus, third] = run("third.txt", {"--quick"});
    ASSERT_EQ(thirdStatus, 0) << third;
    EXPECT_NE(third.find("Harbour Lights is no longer in "), std::string::npos) << third;
    EXPECT_NE(third.find("Summary: Harbour Lights (build 5002)"), std::string::npos) << third;
}

// The client killed just as the run command's second start hands it --command=updateGame: the
// script ends with a clear message and exit status 1 instead of waiting, and the next run completes
// the update.
TEST_F(RunAcceptanceTest, AClientKilledDuringTheHandOverEndsTheRunAndTheNextRunUpdates)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    std::map<std::string, std::string> environment = runCommandEnvironment(root, runRoot);
    const std::vector<std::string> script{"/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run", "--quick"};
    const auto printed = [&](const char* name) {
        std::ifstream stream(root.root() / name);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    };
    {
        ChildProgram first(script, environment, root.root() / "first.txt", root.root() / "first.txt");
        ASSERT_EQ(first.wait(), 0) << printed("first.txt");
    }
    const fs::path log = runRoot / "home/.local/share/Qovcorp/Tolvan/Shared/Logs/TolvanClient.log";
    const auto logHolds = [&log](const std::string& text) {
        std::ifstream stream(log);
        return std::string(std::istreambuf_iterator<char>(stream), {}).find(text) != std::string::npos;
    };
    ASSERT_FALSE(logHolds("Passing arguments (--command=updateGame"));
    // Every object request of the second run's CDNs is held: its update is under way at the kill,
    // however late the test sees the hand-over, and the second run cannot end by itself first.
    std::map<std::string, std::string> held = environment;
    held["TOLVAN_RUN_SERVICES_FAULT"] = "--fault=stall:1-";
    ChildProgram second(script, held, root.root() / "second.txt", root.root() / "second.txt");
    // The second start says in the log that it hands the command over: then the client goes.
    while (!logHolds("Passing arguments (--command=updateGame") && !second.ended()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(second.ended()) << printed("second.txt");
    std::ifstream pidFile(runRoot / "client.pid");
    pid_t client = 0;
    pidFile >> client;
    ASSERT_GT(client, 0);
    ASSERT_EQ(::kill(client, SIGKILL), 0);
    EXPECT_EQ(second.wait(), 1) << printed("second.txt");
    EXPECT_TRUE(std::regex_search(printed("second.txt"), std::regex("\\nscripts/run: [^\\n]*client")))
        << printed("second.txt");

    ChildProgram third(script, environment, root.root() / "third.txt", root.root() / "third.txt");
    ASSERT_EQ(third.wait(), 0) << printed("third.txt");
    EXPECT_NE(printed("third.txt").find("Summary: Harbour Lights (build 5002)"), std::string::npos)
        << printed("third.txt");
}

// With --keep the client and the services go on, and the lines the script prints stop them when
// pasted as printed into a shell of the user's own environment.
TEST_F(RunAcceptanceTest, AKeptRunPrintsStopLinesThatWorkAsPrinted)
{
    RunRoot root;
    const fs::path output = root.root() / "kept.txt";
    std::map<std::string, std::string> environment = runCommandEnvironment(root, root.root() / "run");
    ChildProgram script({"/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run", "--keep", "--quick"},
                        environment, output, output);
    ASSERT_EQ(script.wait(), 0);
    std::ifstream stream(output);
    const std::string printed((std::istreambuf_iterator<char>(stream)), {});
    std::smatch client;
    ASSERT_TRUE(std::regex_search(printed, client, std::regex(R"(the client \(pid ([0-9]+); stop it with:\n  (.*)\n)")))
        << printed;
    std::smatch services;
    ASSERT_TRUE(std::regex_search(printed, services, std::regex(R"(pid ([0-9]+); stop them with: (kill [0-9]+))")))
        << printed;
    // The user's own environment: the variables of the root are not set in it.
    std::map<std::string, std::string> own = root.environment();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        own.erase(name);
    }
    own["HOME"] = (root.root() / "elsewhere").string();
    fs::create_directories(own["HOME"]);
    for (const std::string& line : {client[2].str(), services[2].str()}) {
        ChildProgram pasted({"/bin/bash", "-c", line}, own, root.root() / "pasted.txt", root.root() / "pasted.txt");
        EXPECT_EQ(pasted.wait(), 0) << line;
    }
    for (const std::string& pid : {client[1].str(), services[1].str()}) {
        const fs::path process = fs::path("/proc") / pid;
        // Both end at once; a minute is for a loaded machine.
        for (int tries = 0; tries < 600 && fs::exists(process); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_FALSE(fs::exists(process)) << "process " << pid << " still runs";
    }
}

std::string fileText(const fs::path& file)
{
    std::ifstream stream(file);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// A process as the kernel tells it apart: its pid and its start time, in the machine's ticks since
// boot. A pid alone may already be another program's on a busy machine, where pids come round
// within a minute.
struct RunningProcess {
    std::string pid;
    std::string started;
};

// The start time of the process with this pid, empty when none runs (gone, or ended and not yet
// collected).
std::string processStartTime(const std::string& pid)
{
    std::ifstream stat(fs::path("/proc") / pid / "stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return {};
    }
    // The fields after the name's closing parenthesis: state, then the 20th of them is the start.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (values.size() < 20 || values[0] == "Z") {
        return {};
    }
    return values[19];
}

RunningProcess runningProcess(const std::string& pid)
{
    return {pid, processStartTime(pid)};
}

bool processRuns(const RunningProcess& process)
{
    return !process.started.empty() && processStartTime(process.pid) == process.started;
}

// A run after a kept one: the kept client and services are stopped first, each named, and the run
// completes with its own; nothing of the kept run is handed this run's commands.
TEST_F(RunAcceptanceTest, ARunAfterAKeptOneStopsTheKeptClientAndServicesFirstAndCompletes)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    const std::map<std::string, std::string> environment = runCommandEnvironment(root, runRoot);
    const std::string script = std::string(TOLVAN_SOURCE_DIR) + "/scripts/run";
    {
        ChildProgram kept({"/bin/bash", script, "--keep", "--quick"}, environment, root.root() / "kept.txt",
                          root.root() / "kept.txt");
        ASSERT_EQ(kept.wait(), 0) << fileText(root.root() / "kept.txt");
    }
    const std::string keptText = fileText(root.root() / "kept.txt");
    std::smatch client;
    ASSERT_TRUE(std::regex_search(keptText, client, std::regex(R"(the client \(pid ([0-9]+); stop it with)")))
        << keptText;
    std::smatch services;
    ASSERT_TRUE(std::regex_search(keptText, services, std::regex(R"(services keep running \(pid ([0-9]+);)")))
        << keptText;
    const RunningProcess keptClient = runningProcess(client[1].str());
    const RunningProcess keptServices = runningProcess(services[1].str());
    ASSERT_TRUE(processRuns(keptClient));
    ASSERT_TRUE(processRuns(keptServices));
    ChildProgram next({"/bin/bash", script, "--quick"}, environment, root.root() / "next.txt",
                      root.root() / "next.txt");
    const int status = next.wait();
    const std::string nextText = fileText(root.root() / "next.txt");
    ASSERT_EQ(status, 0) << nextText;
    EXPECT_NE(
        nextText.find("Stopping the client left running in this root by an earlier run (pid " + client[1].str() + ")"),
        std::string::npos)
        << nextText;
    EXPECT_NE(
        nextText.find("Stopping the local services left running by an earlier run (pid " + services[1].str() + ")"),
        std::string::npos)
        << nextText;
    EXPECT_FALSE(processRuns(keptClient));
    EXPECT_FALSE(processRuns(keptServices));
    EXPECT_NE(nextText.find("Summary: Harbour Lights (build 5002)"), std::string::npos) << nextText;
    // The run's own client took its commands: no start of this run handed them to the kept one.
    EXPECT_EQ(nextText.find("accepted the arguments"), std::string::npos) << nextText;
}

// A second run in a root while the first goes: refused in one line naming the first, which
// completes with every file right.
TEST_F(RunAcceptanceTest, ASecondRunWhileTheFirstGoesIsRefusedInOneLineAndTheFirstCompletes)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    const std::map<std::string, std::string> environment = runCommandEnvironment(root, runRoot);
    const std::string script = std::string(TOLVAN_SOURCE_DIR) + "/scripts/run";
    ChildProgram first({"/bin/bash", script, "--quick"}, environment, root.root() / "first.txt",
                       root.root() / "first.txt");
    // The first run holds the root once its lock file names it.
    const fs::path lock = runRoot / "run.lock";
    const std::string firstPid = std::to_string(first.pid());
    const auto start = std::chrono::steady_clock::now();
    while (fileText(lock) != firstPid + "\n" && !first.ended() &&
           std::chrono::steady_clock::now() - start < std::chrono::minutes(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(fileText(lock), firstPid + "\n") << fileText(root.root() / "first.txt");
    // The first run is held still meanwhile, so that it is surely going whatever the machine's
    // speed (its programs go on).
    first.kill(SIGSTOP);
    for (const std::string options : {"--quick", "--keep"}) {
        const fs::path printed = root.root() / ("second" + options + ".txt");
        ChildProgram second({"/bin/bash", script, options}, environment, printed, printed);
        EXPECT_EQ(second.wait(), 1) << options;
        EXPECT_EQ(fileText(printed), "scripts/run: another scripts/run uses " + runRoot.string() + " (pid " + firstPid +
                                         "); nothing was started.\n")
            << options;
    }
    first.kill(SIGCONT);
    ASSERT_EQ(first.wait(), 0) << fileText(root.root() / "first.txt");
    const std::string firstText = fileText(root.root() / "first.txt");
    EXPECT_NE(firstText.find("Summary: Harbour Lights (build 5001)"), std::string::npos) << firstText;
    EXPECT_NE(firstText.find(", 0 wrong"), std::string::npos) << firstText;
}

// Ctrl-C at the terminal during the play (SIGINT to the whole foreground group: the script, the
// client and the game) ends the run with one line and 130, and nothing of the client's log.
TEST_F(RunAcceptanceTest, AnInterruptedRunSaysSoInOneLineAndEndsWith130)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    std::map<std::string, std::string> environment = runCommandEnvironment(root, runRoot);
    // The play lasts until the interrupt.
    environment["TOLVAN_RUN_PLAY_SECONDS"] = "600";
    const fs::path printed = root.root() / "printed.txt";
    // A group of its own, as a terminal's foreground job.
    ChildProgram run({"/usr/bin/setsid", "/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run"}, environment,
                     printed, printed);
    const auto start = std::chrono::steady_clock::now();
    while (fileText(printed).find("Harbour Lights runs (start ") == std::string::npos && !run.ended() &&
           std::chrono::steady_clock::now() - start < std::chrono::minutes(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(fileText(printed).find("Harbour Lights runs (start "), std::string::npos) << fileText(printed);
    const std::size_t before = fileText(printed).size();
    ASSERT_EQ(::kill(-run.pid(), SIGINT), 0);
    EXPECT_EQ(run.wait(), 130) << fileText(printed);
    const std::string after = fileText(printed).substr(before);
    EXPECT_NE(after.find("scripts/run: interrupted\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("scripts/run: the client ended before"), std::string::npos) << after;
    EXPECT_EQ(after.find("[Information]"), std::string::npos) << after;
    EXPECT_EQ(after.find("[Error]"), std::string::npos) << after;
    EXPECT_EQ(after.find("[Warning]"), std::string::npos) << after;
    // Nothing of the run is left running: the next run starts as after any other end.
    ChildProgram next({"/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run", "--quick"},
                      runCommandEnvironment(root, runRoot), root.root() / "next.txt", root.root() / "next.txt");
    EXPECT_EQ(next.wait(), 0) << fileText(root.root() / "next.txt");
}

// The lines of a client's log that tell what became of its jobs, for a failure's message.
std::string runJobLines(const std::string& logText)
{
    std::istringstream lines(logText);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        for (const char* told : {"Job '", "JobQueueImpl loaded", "its job stays for the next start",
                                 "Error occurred while updating", "termination signal", "job list"}) {
            if (line.find(told) != std::string::npos) {
                kept += line + "\n";
                break;
            }
        }
    }
    return kept;
}

// A run stopped (Ctrl-C) while its update is under way leaves the update in the job list, and the
// client resumes it at its next start: the next run's update joins it (or follows it, when it has
// ended first) instead of failing on its lock, and that run completes at the newer build.
TEST_F(RunAcceptanceTest, ARunAfterOneStoppedDuringItsUpdateJoinsTheResumedUpdateAndCompletes)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    const std::string script = std::string(TOLVAN_SOURCE_DIR) + "/scripts/run";
    {
        ChildProgram first({"/bin/bash", script, "--quick"}, runCommandEnvironment(root, runRoot),
                           root.root() / "first.txt", root.root() / "first.txt");
        ASSERT_EQ(first.wait(), 0) << fileText(root.root() / "first.txt");
    }
    std::map<std::string, std::string> environment = runCommandEnvironment(root, runRoot);
    // Every object request of the CDNs is held: the update stays under way until the stop.
    environment["TOLVAN_RUN_SERVICES_FAULT"] = "--fault=stall:1-";
    const fs::path printed = root.root() / "second.txt";
    const fs::path log = runRoot / "home/.local/share/Qovcorp/Tolvan/Shared/Logs/TolvanClient.log";
    const std::string updating = "Product 1701 is being updated: a launch of it through the client is refused";
    {
        ChildProgram second({"/usr/bin/setsid", "/bin/bash", script, "--quick"}, environment, printed, printed);
        const auto start = std::chrono::steady_clock::now();
        while (fileText(log).find(updating) == std::string::npos && !second.ended() &&
               std::chrono::steady_clock::now() - start < std::chrono::minutes(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_NE(fileText(log).find(updating), std::string::npos) << fileText(printed);
        ASSERT_EQ(::kill(-second.pid(), SIGINT), 0);
        EXPECT_EQ(second.wait(), 130) << fileText(printed);
    }
    const std::size_t logBefore = fileText(log).size();
    ChildProgram third({"/bin/bash", script, "--quick"}, runCommandEnvironment(root, runRoot),
                       root.root() / "third.txt", root.root() / "third.txt");
    ASSERT_EQ(third.wait(), 0) << fileText(root.root() / "third.txt");
    const std::string thirdText = fileText(root.root() / "third.txt");
    EXPECT_NE(thirdText.find("Summary: Harbour Lights (build 5002)"), std::string::npos) << thirdText;
    // The stopped update came back from the job list (the update handed over joined it, or came
    // after its end, whichever was first).
    EXPECT_NE(fileText(log).substr(logBefore).find("JobQueueImpl loaded 1 jobs"), std::string::npos)
        << runJobLines(fileText(log));
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
