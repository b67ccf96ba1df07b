/*
 * Measures two jobs of the plug-in platform on files made for the purpose: listing installed
 * plug-ins, and verifying and unpacking a signed archive. Both go through one timing helper that
 * runs a callable and returns its wall-clock seconds, so preparation stays outside the figures by
 * being left out of the callable. The scan keeps the seconds of single rounds and reports medians,
 * whereas the installation adds its seconds up and divides the sums. The installation does its
 * work in this process, while its comparison starts command line tools through a shell.
 */
#include "RoundsMedian.h"
#include "fundamentals/PauseSignal.h"
#include "plugin_platform/PluginManager.h"
#include "plugin_platform/PluginPathHelper.h"
#include "plugin_platform/internals/PluginArchiveVerifier.h"
#include "plugin_platform/internals/PluginUpdateInstaller.h"
#include "plugin_platform/tests/InstalledTestPlugin.h"
#include "plugin_platform/tests/TestZip.h"
#include "preferences/StoragePath.h"
#include "security/RsaKeys.h"
#include "security/Signature.h"
#include "security/Signing.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "test_support/TemporaryDirectory.h"
#include "json/JsonSerializer.h"

#include <Poco/JSON/Object.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// getLocalPlugins() over 50 plug-in folders, 100 times, beside reading and parsing the same 50
// manifests 100 times, the two in turns, in rounds (scan_ratio, the median of the rounds' ratios,
// goal at most 1.5); and the installation of a signed 20 MB
// archive of 2,000 files beside `openssl dgst -verify` and `unzip` of it (install_ratio, goal at
// most 1.5).
namespace {

using namespace tolvan;

// With the 100 rounds below, one iteration reads 50 * 100 = 5,000 manifests on the parsing side.
constexpr int updatesBenchFolders = 50;
constexpr int updatesBenchRounds = 100;

// Runs `work` once and returns the seconds it took. A steady clock is used so that a change of the
// system time cannot distort the span.
double updatesBenchSeconds(const std::function<void()>& work)
{
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void BM_PluginLocalScan(benchmark::State& state)
{
    test_support::TemporaryDirectory folder;
    const std::string previousStoragePath = preferences::StoragePath::storagePath();
    preferences::StoragePath::setStoragePath(folder.string());
    sql_fundamentals::key_value_storage::internals::CredentialProtection::setKeyFileForTesting(folder.string() +
                                                                                               "/credentials.key");
    {
        const std::string root = folder.string() + "/plugins";
        std::vector<std::string> manifests;
        for (int index = 0; index < updatesBenchFolders; ++index) {
            // The function returns the plug-in's folder, from which the path of its manifest
            // follows. Both sides thus work on the same 50 files.
            const std::string directory = plugin_platform::test::installScriptedPlugin(
                root + "/installed", "steam", "g" + std::to_string(index), {"{}"}, "1.2.3");
            manifests.push_back(directory + "/manifest.json");
        }
        plugin_platform::PersistentKeyValueStorageManager storage;
        // No plug-in is started in this benchmark; the manager is asked for its list and nothing
        // else.
        plugin_platform::PluginManager manager(
            fundamentals::PauseSignal::nonPauseable_, root, {}, "", "", [] { return 7ULL; }, storage, "",
            folder.string());
        // The two sides take turns, one round of each per iteration, the first side alternating;
        // the figures are the medians of the rounds, so that a busy moment of the machine spoils
        // one round instead of the figure.
        std::vector<double> scanRounds;
        std::vector<double> parseRounds;
        std::vector<double> ratioRounds;
        const auto scan = [&] {
            return updatesBenchSeconds([&] {
                for (int round = 0; round < updatesBenchRounds; ++round) {
                    benchmark::DoNotOptimize(manager.getLocalPlugins().size());
                }
            });
        };
        const auto parse = [&] {
            return updatesBenchSeconds([&] {
                for (int round = 0; round < updatesBenchRounds; ++round) {
                    for (const auto& path : manifests) {
                        // The file is opened and read anew in each round, so this side pays for
                        // file access as well as for parsing.
                        std::ifstream file(path);
                        const std::string text(std::istreambuf_iterator<char>(file), {});
                        Poco::JSON::Object::Ptr object;
                        benchmark::DoNotOptimize(json::JsonSerializer::readFromBuffer(object, text));
                    }
                }
            });
        };
        for (auto _ : state) {
            double scanSeconds = 0;
            double parseSeconds = 0;
            // The number of finished rounds decides who goes first: the scan in rounds 0, 2, 4 and
            // so on, the parser in the others. The vectors may therefore grow only after this
            // test.
            if (scanRounds.size() % 2 == 0) {
                scanSeconds = scan();
                parseSeconds = parse();
            } else {
                parseSeconds = parse();
                scanSeconds = scan();
            }
            scanRounds.push_back(scanSeconds);
            parseRounds.push_back(parseSeconds);
            // The ratio is taken within the round, where both sides met similar conditions. Its
            // median can differ from the quotient of the medians: rounds of 3/2, 8/4 and 5/5 have
            // the median ratio 1.5, but median times of 5 and 4, which would give 1.25.
            ratioRounds.push_back(scanSeconds / parseSeconds);
        }
        state.counters["scan_ms"] = bench::roundsMedian(scanRounds) * 1e3;
        state.counters["parse_ms"] = bench::roundsMedian(parseRounds) * 1e3;
        state.counters["scan_ratio"] = bench::roundsMedian(ratioRounds);
        state.counters["scan_goal"] = 1.5;
    }
    // Follows the inner block, so the manager and its storage are already destroyed when the path
    // changes back.
    preferences::StoragePath::setStoragePath(previousStoragePath);
}

void BM_PluginInstall(benchmark::State& state)
{
    test_support::TemporaryDirectory folder;
    // The seed is fixed, and the standard defines the sequence of mt19937, so each run packs the
    // same file contents.
    std::mt19937 random(7);
    std::vector<plugin_platform::test::TestZipEntry> entries{
        {"manifest.json", R"({"platform":"steam","guid":"g","version":"2.0","executable":"bin/run"})", 0644},
        {"bin/run", "#!/bin/sh\n", 0755}};
    // Two entries exist already, so the loop adds 1,998 files of 10,240 bytes, about 20.5 million
    // bytes in all. Random bytes hardly compress, so the archive would keep that size even with
    // compression.
    for (int index = 0; entries.size() < 2000; ++index) {
        std::string content(10 * 1024, '\0');
        for (auto& byte : content) {
            byte = static_cast<char>(random());
        }
        entries.push_back({"data/file" + std::to_string(index), content, 0644});
    }
    const std::string archive = plugin_platform::test::makeTestZip(entries);
    // The first half of the pair signs the archive; the second is the public key that both the
    // verifier and openssl check against.
    const auto key = security::makeRsaKey(2048);
    const security::Signature signature = security::sign(archive, key.first);
    const std::string work = folder.string() + "/work";
    std::ofstream(folder.string() + "/public.pem") << key.second.pem();
    {
        // openssl expects the raw signature bytes, whereas the installer's .sig file below gets
        // the encoded form.
        const auto bytes = signature.decoded();
        std::ofstream(folder.string() + "/signature.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const plugin_platform::PluginPathHelper paths(folder.string() + "/plugins");
    plugin_platform::internals::PluginArchiveVerifier verifier("");
    const external_platforms_fundamentals::PluginInfo info(
        external_platforms_fundamentals::PluginId(fundamentals::SupportedPlatform("steam"), "g"), "g");
    // Registers the generated public key under the id that is installed later, so the verifier can
    // check the archive against it.
    verifier.setCommunityKey(info.id, key.second.pem());
    plugin_platform::internals::PluginUpdateInstaller installer(paths, verifier);

    double installSeconds = 0;
    double toolSeconds = 0;
    for (auto _ : state) {
        // Clears what the previous iteration installed, so that each installation starts from an
        // empty root. The download folder has to be created after that and before the archive is
        // written.
        std::filesystem::remove_all(folder.string() + "/plugins");
        std::filesystem::create_directories(paths.downloadedPluginsFolder());
        std::ofstream(paths.downloadedPluginArchiveFilename(info), std::ios::binary) << archive;
        // The signature lies beside the archive, under the archive's name with .sig added. Both
        // temporary streams close at the end of their statements, so the files are complete before
        // the installer runs.
        std::ofstream(paths.downloadedPluginArchiveFilename(info) + ".sig") << signature.encoded();
        installSeconds += updatesBenchSeconds([&] {
            if (!installer.installPluginUpdateImpl(info, fundamentals::nullOpt).hasValue()) {
                state.SkipWithError("the installation failed");
            }
        });
        // The tools get a copy of their own, so their side does not depend on what the installer
        // leaves of its download.
        std::ofstream(folder.string() + "/archive.zip", std::ios::binary) << archive;
        // unzip asks before it overwrites existing files, so the target folder of the previous
        // iteration has to go first.
        std::filesystem::remove_all(work);
        // The && lets unzip run only after a successful verification, and the shell's exit status
        // is non-zero if either tool fails. The single quotes keep paths with spaces in one piece.
        const std::string command = "openssl dgst -sha256 -verify '" + folder.string() + "/public.pem' -signature '" +
                                    folder.string() + "/signature.bin' '" + folder.string() +
                                    "/archive.zip' >/dev/null && unzip -q '" + folder.string() + "/archive.zip' -d '" +
                                    work + "'";
        // The time includes starting the shell and the two tools, not just their work on the
        // archive.
        toolSeconds += updatesBenchSeconds([&] {
            if (std::system(command.c_str()) != 0) {
                state.SkipWithError("openssl or unzip failed");
            }
        });
    }
    state.counters["install_ms"] = installSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["tools_ms"] = toolSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["install_ratio"] = installSeconds / toolSeconds;
}

}  // namespace

// An odd number of iterations gives the medians a middle round. Of the eleven, the scan goes first
// in six and the parser in five.
BENCHMARK(BM_PluginLocalScan)->Iterations(11)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time, since openssl and unzip run as child processes and their work would be missing from
// this process's CPU time.
BENCHMARK(BM_PluginInstall)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
