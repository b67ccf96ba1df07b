/*
 * Times the detection of a game's installed files against a cheaper or comparable way of covering
 * the same tree. One DetectionBenchGame, built at first use and shared by both benchmarks,
 * supplies the folder on disk and the contents that describe it. Each benchmark hands a pair of
 * callables to compareDetection, which runs both once untimed, then alternates them and keeps a
 * separate clock for each. The results appear as counters, in milliseconds per iteration and as a
 * ratio of the two sides.
 */
#include "content_system/ProductContents.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "hashing/Hashing.h"
#include "offline_products/FileHashDb.h"
#include "test_support/HashDbFiles.h"

#include <Poco/Path.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t detectionBenchFiles = 10000;
// Divided evenly over the files with integer division: 1,073,741,824 / 10,000 gives 107,374 bytes
// each, so the tree holds 1,824 bytes less than a full GiB.
constexpr std::size_t detectionBenchBytes = std::size_t{1} << 30;

// A game folder of 10,000 files (1 GiB in all) in 100 folders, with a complete hash database of
// the game in its resources, and the contents that list every file. Written once per run, removed
// at exit.
class DetectionBenchGame {
public:
    DetectionBenchGame()
        : m_contents(tolvan::fundamentals::ProductId("1"), 2, 1U,
                     tolvan::fundamentals::language::Language::NeutralLanguage, "bench")
    {
        std::string folder = (std::filesystem::temp_directory_path() / "tolvan-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and it creates the
        // folder under a name no other run has.
        m_root = ::mkdtemp(folder.data());
        m_installation = m_root + "/G.app";
        std::vector<tolvan::test_support::HashDbEntry> entries;
        std::string bytes(detectionBenchBytes / detectionBenchFiles, '\0');
        // A fixed seed makes every run write the same bytes. The state carries on from one file to
        // the next instead of restarting, so the files differ in content and hash.
        unsigned state = 12345;
        for (std::size_t index = 0; index < detectionBenchFiles; ++index) {
            for (auto& byte : bytes) {
                state = state * 1103515245U + 12345U;
                // The top byte is taken because the low bits of a generator that wraps at a power
                // of two repeat after very few steps.
                byte = static_cast<char>(state >> 24);
            }
            // Index 1234 becomes data34/file1234. This one relative path goes to the disk, the
            // hash database and the contents, and the three have to agree.
            const std::string relative = "data" + std::to_string(index % 100) + "/file" + std::to_string(index);
            std::filesystem::create_directories(std::filesystem::path(m_installation + "/" + relative).parent_path());
            std::ofstream(m_installation + "/" + relative, std::ios::binary) << bytes;
            const std::string md5 = tolvan::hashing::md5StringHasher(bytes);
            entries.push_back({relative, md5});
            m_contents.addBaseContent(std::make_unique<tolvan::content_system_base::GameFile>(
                relative, md5, tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
                tolvan::content_system_base::InstallFileAttributes::None));
        }
        // Written after the loop because the table needs the hash of every file. It lies inside
        // the installation, so statWalk counts it too, while the "data*" pattern of md5sumOfTree
        // leaves it out.
        tolvan::test_support::writeHashDbZip(
            m_installation + "/Contents/Resources/qovgame-1.hashdb",
            tolvan::test_support::hashDbTable(static_cast<std::int32_t>(entries.size()), entries));
    }
    ~DetectionBenchGame() { std::filesystem::remove_all(m_root); }

    const std::string& installation() const { return m_installation; }
    const tolvan::content_system::ProductContents& contents() const { return m_contents; }

private:
    std::string m_root;
    std::string m_installation;
    tolvan::content_system::ProductContents m_contents;
};

const DetectionBenchGame& detectionBenchGame()
{
    // Built by the first caller, which is the untimed first round of compareDetection, so writing
    // the tree never falls into a measured interval. Being static, it is destroyed at exit, and
    // that removes the folder.
    static const DetectionBenchGame game;
    return game;
}

// Returns the number of files in the detected contents, mainly to give the caller a value that
// depends on the work. The support and redist paths point below the installation, at folders the
// constructor doesn't create.
std::size_t detect(bool rehash)
{
    const auto& game = detectionBenchGame();
    const Poco::Path installation(game.installation());
    return tolvan::offline_products::detectInstalledFiles(installation, Poco::Path(game.installation() + "/support"),
                                                          Poco::Path(game.installation() + "/redist"), game.contents(),
                                                          tolvan::fundamentals::AbortSignal::nonAbortable_,
                                                          tolvan::fundamentals::PauseSignal::nonPauseable_, rehash)
        .filesCount();
}

// The least any detection does: visit every file of the tree and read its size.
std::size_t statWalk()
{
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(detectionBenchGame().installation())) {
        if (entry.is_regular_file()) {
            // Reading the size is the work being measured, so its otherwise unused result has to
            // be kept from the optimizer.
            benchmark::DoNotOptimize(entry.file_size());
            ++files;
        }
    }
    return files;
}

// The system's own tool over the same files.
std::size_t md5sumOfTree()
{
    // The shell expands data* only after the cd, to the 100 data folders. The measured time
    // includes starting the shell, find and xargs as well as the hashing.
    const std::string command =
        "cd '" + detectionBenchGame().installation() + "' && find data* -type f -print0 | xargs -0 md5sum > /dev/null";
    // This is the shell's exit status, not a file count.
    return static_cast<std::size_t>(std::system(command.c_str()));
}

// Both sides once before timing, so the page cache holds the files for either.
template <typename Ours, typename Baseline>
void compareDetection(benchmark::State& state, const char* ratioName, Ours&& ours, Baseline&& baseline)
{
    using Clock = std::chrono::steady_clock;
    benchmark::DoNotOptimize(ours());
    benchmark::DoNotOptimize(baseline());
    std::chrono::duration<double> oursTime{};
    std::chrono::duration<double> baselineTime{};
    // The library's own timer spans both sides together, so each side is clocked by hand here.
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(ours());
        oursTime += Clock::now() - start;
        start = Clock::now();
        benchmark::DoNotOptimize(baseline());
        baselineTime += Clock::now() - start;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursTime.count() * 1000 / iterations;
    state.counters["baseline_ms"] = baselineTime.count() * 1000 / iterations;
    // A ratio of total times: 2 s for ours against 4 s for the baseline gives 0.5, so below 1 ours
    // is the faster.
    state.counters[ratioName] = oursTime.count() / baselineTime.count();
}

void detectInstalledFilesWithHashDatabase(benchmark::State& state)
{
    compareDetection(
        state, "detect/stat", [] { return detect(false); }, [] { return statWalk(); });
}
// The iteration count is fixed, so the library doesn't pick one itself by repeating these long
// runs.
BENCHMARK(detectInstalledFilesWithHashDatabase)->Iterations(3)->Unit(benchmark::kMillisecond);

void detectInstalledFilesRehashing(benchmark::State& state)
{
    compareDetection(
        state, "rehash/md5sum", [] { return detect(true); }, [] { return md5sumOfTree(); });
}
BENCHMARK(detectInstalledFilesRehashing)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
