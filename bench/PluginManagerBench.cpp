/*
 * Times PluginManager against plain system calls doing comparable work and reports the quotients
 * as benchmark counters. Both functions point the process-wide storage path at a temporary folder,
 * install scripted test plug-ins below it and then drive the manager by calling processData() in a
 * loop on the benchmark's own thread. Progress comes back through Qt signals, whose lambdas raise
 * local counters that the loops watch. Within an iteration the manager's side runs first and the
 * comparison second, each adding to its own sum of seconds, and the counters are worked out from
 * the sums after the last iteration.
 */
#include "fundamentals/PauseSignal.h"
#include "plugin_platform/PluginManager.h"
#include "plugin_platform/tests/InstalledTestPlugin.h"
#include "preferences/StoragePath.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "test_support/BuiltPaths.h"
#include "test_support/ManualClock.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// The plug-in manager's idle processing step with 8 started test plug-ins: 10,000 steps beside
// 10,000 rounds of zero-time-out polls of 8 idle loopback sockets (idle_ratio, goal at most 3).
extern char** environ;

namespace {

using namespace tolvan;

// Sets both the number of plug-ins and the number of socket pairs, so the two sides of idle_ratio
// keep watching the same number of connections.
constexpr int managerBenchPlugins = 8;
constexpr int managerBenchSteps = 10000;

// Start-up is finished before the timed loop begins, so the sums hold idle steps and polls but no
// process launches.
void BM_PluginManagerIdleSteps(benchmark::State& state)
{
    test_support::TemporaryDirectory folder;
    // The storage path is global to the process, so the old value is kept here and put back once
    // the manager and its storage are gone.
    const std::string previousStoragePath = preferences::StoragePath::storagePath();
    preferences::StoragePath::setStoragePath(folder.string());
    sql_fundamentals::key_value_storage::internals::CredentialProtection::setKeyFileForTesting(folder.string() +
                                                                                               "/credentials.key");
    {
        // The inner block makes the manager and then the storage go out of scope while the storage
        // path still names the temporary folder. The manager is declared after the storage and the
        // clock it is given, so it is destroyed before them.
        plugin_platform::PersistentKeyValueStorageManager storage;
        test_support::ManualSteadyClock clock;
        const std::string root = folder.string() + "/plugins";
        std::ofstream(folder.string() + "/runner.jsonl") << "\n";
        plugin_platform::PluginManager manager(
            fundamentals::PauseSignal::nonPauseable_, root, {}, TOLVAN_TEST_PLUGIN_EXECUTABLE,
            folder.string() + "/runner.jsonl", [] { return 7ULL; }, storage, "", folder.string(), &clock);
        int started = 0;
        // The lambda is connected without a context object, so Qt calls it directly in the
        // emitting thread and `started` is a plain int.
        QObject::connect(&manager, &plugin_platform::PluginManagerInterface::platformStarted,
                         [&started](auto, const auto&) { ++started; });
        for (int index = 0; index < managerBenchPlugins; ++index) {
            const std::string guid = "g" + std::to_string(index);
            // The folder has to be installed before startPlugin() is called, with the same
            // platform and guid as the PluginId below. The guids g0 to g7 keep the eight plug-ins
            // apart.
            plugin_platform::test::installScriptedPlugin(
                root + "/installed", "steam", guid,
                {R"({"on":"get_capabilities","result":{"platform_name":"steam","features":[],"token":"$TOKEN"}})",
                 R"({"on":"initialize_cache","result":{}})", R"({"on":"ping","result":{},"repeat":true})"});
            manager.startPlugin(external_platforms_fundamentals::PluginInfo(
                external_platforms_fundamentals::PluginId(fundamentals::SupportedPlatform("steam"), guid), "Steam"));
        }
        // The deadline reads the real steady clock, because nothing here advances the manual clock
        // that the manager was given. If fewer than eight plug-ins report within the minute, the
        // benchmark is skipped with an error instead of looping on.
        const auto startDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (started < managerBenchPlugins && std::chrono::steady_clock::now() < startDeadline) {
            manager.processData();
        }
        if (started < managerBenchPlugins) {
            state.SkipWithError("the test plug-ins did not start");
            return;
        }

        // Port 0 lets the system pick a free port, which server.address() then reports.
        Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
        // The far ends are held open for the whole measurement. A closed peer would make its near
        // end readable, and the polls would then no longer be idle ones.
        std::vector<Poco::Net::StreamSocket> far(managerBenchPlugins);
        std::vector<Poco::Net::StreamSocket> near;
        // Connecting and accepting on one thread does not block, because the kernel completes the
        // connection in the listen queue before acceptConnection() fetches it.
        for (auto& socket : far) {
            socket.connect(Poco::Net::SocketAddress("127.0.0.1", server.address().port()));
            near.push_back(server.acceptConnection());
        }

        double managerSeconds = 0;
        double pollSeconds = 0;
        for (auto _ : state) {
            auto begin = std::chrono::steady_clock::now();
            for (int step = 0; step < managerBenchSteps; ++step) {
                manager.processData();
            }
            managerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            begin = std::chrono::steady_clock::now();
            // Nothing is sent on these sockets, so the count stays 0. It is handed to
            // DoNotOptimize so that the poll results count as used.
            int readable = 0;
            for (int step = 0; step < managerBenchSteps; ++step) {
                for (auto& socket : near) {
                    readable += socket.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ) ? 1 : 0;
                }
            }
            benchmark::DoNotOptimize(readable);
            pollSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        }
        // The sums are seconds over the whole run: 0.06 s in 3 iterations gives 0.06 / 3 * 1e3 =
        // 20 ms.
        state.counters["manager_ms"] = managerSeconds / static_cast<double>(state.iterations()) * 1e3;
        state.counters["polls_ms"] = pollSeconds / static_cast<double>(state.iterations()) * 1e3;
        // Both sums cover the same iterations, so they are divided directly: 0.06 s against 0.03 s
        // gives 2.
        state.counters["idle_ratio"] = managerSeconds / pollSeconds;
    }
    preferences::StoragePath::setStoragePath(previousStoragePath);
}

// Launch to platformStarted and back to platformStopped of the test plug-in, 50 times in a row,
// beside 50 raw spawns of the same program that connect, answer one JSON line and are killed and
// reaped (launch_ratio, goal at most 2).
void BM_PluginManagerLaunches(benchmark::State& state)
{
    constexpr int launches = 50;
    test_support::TemporaryDirectory folder;
    const std::string previousStoragePath = preferences::StoragePath::storagePath();
    preferences::StoragePath::setStoragePath(folder.string());
    sql_fundamentals::key_value_storage::internals::CredentialProtection::setKeyFileForTesting(folder.string() +
                                                                                               "/credentials.key");
    {
        plugin_platform::PersistentKeyValueStorageManager storage;
        const std::string root = folder.string() + "/plugins";
        std::ofstream(folder.string() + "/runner.jsonl") << "\n";
        // One installed plug-in is started and stopped again and again, so the script also holds
        // an answer to shutdown, which the idle benchmark's script does not have.
        const std::vector<std::string> script{
            R"({"on":"get_capabilities","result":{"platform_name":"steam","features":[],"token":"$TOKEN"}})",
            R"({"on":"initialize_cache","result":{}})", R"({"on":"shutdown","result":{},"close":true})"};
        plugin_platform::test::installScriptedPlugin(root + "/installed", "steam", "g", script);
        plugin_platform::PluginManager manager(
            fundamentals::PauseSignal::nonPauseable_, root, {}, TOLVAN_TEST_PLUGIN_EXECUTABLE,
            folder.string() + "/runner.jsonl", [] { return 7ULL; }, storage, "", folder.string());
        int started = 0;
        int stopped = 0;
        QObject::connect(&manager, &plugin_platform::PluginManagerInterface::platformStarted,
                         [&started](auto, const auto&) { ++started; });
        QObject::connect(&manager, &plugin_platform::PluginManagerInterface::platformStopped,
                         [&stopped](const auto&, bool) { ++stopped; });
        const external_platforms_fundamentals::PluginInfo info(
            external_platforms_fundamentals::PluginId(fundamentals::SupportedPlatform("steam"), "g"), "Steam");
        const std::string rawScript = folder.string() + "/raw.jsonl";
        std::ofstream(rawScript) << R"({"on":"get_capabilities","result":{}})" << '\n';
        Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));

        double managerSeconds = 0;
        double rawSeconds = 0;
        for (auto _ : state) {
            auto begin = std::chrono::steady_clock::now();
            for (int launch = 0; launch < launches; ++launch) {
                manager.startPlugin(info);
                // The counters run on within an iteration: launch 0 waits until `started` is 1,
                // launch 49 until it is 50. The wait for `stopped` below works the same way.
                while (started <= launch) {
                    manager.processData();
                }
                manager.stopPlugin(info);
                while (stopped <= launch) {
                    manager.processData();
                }
                manager.processData();
            }
            managerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            // Without this reset the second iteration would begin with both counters at 50, and
            // its waits would end before anything had started or stopped.
            started = 0;
            stopped = 0;
            begin = std::chrono::steady_clock::now();
            for (int launch = 0; launch < launches; ++launch) {
                // argv stores pointers into these strings, so the vector has to stay alive and
                // unchanged until posix_spawn has returned. The loop below takes references for
                // the same reason, as a pointer into a copy would dangle.
                std::vector<std::string> arguments{TOLVAN_TEST_PLUGIN_EXECUTABLE,
                                                   std::to_string(server.address().port()), rawScript};
                std::vector<char*> argv;
                for (auto& argument : arguments) {
                    argv.push_back(argument.data());
                }
                // posix_spawn finds the end of the argument list by this null pointer.
                argv.push_back(nullptr);
                pid_t pid = -1;
                posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
                // Blocks until the child has connected. The children run one after another, so the
                // connection accepted is that of the process just spawned.
                Poco::Net::StreamSocket connection = server.acceptConnection();
                // The newline ends the request, just as the loop below takes a newline as the end
                // of the answer.
                const std::string request = R"({"jsonrpc":"2.0","id":"1","method":"get_capabilities","params":{}})"
                                            "\n";
                connection.sendBytes(request.data(), static_cast<int>(request.size()));
                std::string answer;
                char chunk[4096];
                // TCP may deliver the line in pieces, so the chunks are collected until one brings
                // the newline or the connection ends.
                while (answer.find('\n') == std::string::npos) {
                    const int got = connection.receiveBytes(chunk, sizeof(chunk));
                    if (got <= 0) {
                        break;
                    }
                    answer.append(chunk, static_cast<std::size_t>(got));
                }
                ::kill(pid, SIGKILL);
                // waitpid collects the killed child. Without it, each launch would leave a zombie
                // process behind, 100 over the two iterations.
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
            rawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        }
        state.counters["manager_ms"] = managerSeconds / static_cast<double>(state.iterations()) * 1e3;
        state.counters["raw_ms"] = rawSeconds / static_cast<double>(state.iterations()) * 1e3;
        state.counters["launch_ratio"] = managerSeconds / rawSeconds;
    }
    // Runs after the block above has destroyed the manager and the storage.
    preferences::StoragePath::setStoragePath(previousStoragePath);
}

}  // namespace

// Much of the work happens in child processes, which this process's CPU time would miss, hence
// real time. The reported time spans both sides of an iteration, so the comparison has to be read
// from the counters.
BENCHMARK(BM_PluginManagerLaunches)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Three iterations make 30,000 manager steps beside 240,000 single polls.
BENCHMARK(BM_PluginManagerIdleSteps)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
