/*
 * Times a switch from English to French that takes its files from a local repository, beside a
 * bare listing and renaming of the same tree. Both ways work on one game folder shared by the
 * whole process, and both are meant to move the files out of the repository. The tree therefore
 * has to be put back before each of them, outside the timed stretch. Every path is derived from
 * one temporary root, which is deleted when the process ends.
 */
#include "client_application/GameFilesFromRepository.h"
#include "content_system/ProductContents.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "offline_products/ProjectJson.h"
#include "product_management/InstalledProduct.h"
#include "json/Object.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tolvan::fundamentals::ProductId;
using tolvan::fundamentals::language::Language;

// Used both to create the files and to put them back, so the two always cover the same set.
constexpr std::size_t repositoryBenchFiles = 2000;

// A game installed in English and a repository whose French depot holds 2,000 small files in 50
// folders; the files go back into the repository before every timed switch.
class RepositoryBenchGame {
public:
    RepositoryBenchGame()
    {
        std::string folder = (fs::temp_directory_path() / "tolvan-bench-XXXXXX").string();
        // mkdtemp writes the final name into the buffer it is given, hence the modifiable string.
        // The other paths are built from m_root, so it is set first.
        m_root = ::mkdtemp(folder.data());
        fs::create_directories(install());
        for (std::size_t index = 0; index < repositoryBenchFiles; ++index) {
            const fs::path file = source() / relative(index);
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << "file " << index;
        }
        // Folder "fr", language "fr-FR" and product "42" must match source() and the values that
        // switchLanguage() passes, or the description would not point at the files written above.
        std::ofstream(repository() / "project.json")
            << R"({"project": {"baseProductId": "42", "products": [{"productId": "42", "depots": [)"
            << R"({"folder": "fr", "languages": ["fr-FR"], "os": ["macOS Ventura", "macOS Sonoma"]}]}]}})";
    }
    ~RepositoryBenchGame() { fs::remove_all(m_root); }

    static fs::path relative(std::size_t index)
    {
        // Index 123 gives data23/file123; 2,000 files over 50 folders makes 40 in each.
        return fs::path("data" + std::to_string(index % 50)) / ("file" + std::to_string(index));
    }
    fs::path repository() const { return fs::path(m_root) / "repository"; }
    fs::path source() const { return repository() / "fr"; }
    fs::path install() const { return fs::path(m_root) / "game"; }

    // Every file back to the repository and the install folder emptied.
    void reset() const
    {
        for (std::size_t index = 0; index < repositoryBenchFiles; ++index) {
            // On the first pass nothing has been moved yet, so files absent from the install
            // folder are skipped. Folders and any other files stay there, which is why the
            // benchmark recreates install() after this call.
            if (fs::exists(install() / relative(index))) {
                fs::rename(install() / relative(index), source() / relative(index));
            }
        }
    }

private:
    std::string m_root;
};

const RepositoryBenchGame& repositoryBenchGame()
{
    // Built on the first call, which the benchmark makes before its loop, so writing the 2,000
    // files is not timed.
    static const RepositoryBenchGame game;
    return game;
}

std::size_t switchLanguage()
{
    const auto& game = repositoryBenchGame();
    const ProductId id("42");
    const tolvan::product_management::InstalledProduct product(
        tolvan::product_management::ProductBuildIdentification(id, 55ULL, {}, Language("en-US"), std::string("main"),
                                                               {}),
        2, game.install().string(),
        tolvan::product_management::ProductSettings(tolvan::fundamentals::GameReleaseKey(id)),
        tolvan::product_management::ProductConfiguration(id), {});
    std::promise<tolvan::content_system::ProductContents> files;
    // The promise is fulfilled with empty contents before its future is handed over, so waiting on
    // that future cannot block.
    files.set_value(tolvan::content_system::ProductContents());
    // Reading and parsing the description is part of the measured switch.
    std::ifstream stream(game.repository() / "project.json");
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    const auto description = tolvan::offline_products::ProjectJson::parse(*tolvan::json::Object::parse(text));
    const auto result = tolvan::client_application::updateGameFilesFromRepository(
        product, files.get_future(), description, {id}, game.repository().string(), Language("fr-FR"));
    // This is the fixed file count on success and 0 on failure, not a tally of the files moved.
    return result ? repositoryBenchFiles : 0;
}

// The least a switch does: list the depot and rename every file into place.
std::size_t renameTree()
{
    const auto& game = repositoryBenchGame();
    std::size_t moved = 0;
    // The list is completed before the first rename, because changing a tree while iterating over
    // it leaves open which entries are still seen.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(game.source())) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    for (const auto& file : files) {
        const fs::path target = game.install() / fs::relative(file, game.source());
        // Called for every file but creates a folder only the first time, so most of the 2,000
        // calls find it already there.
        fs::create_directories(target.parent_path());
        fs::rename(file, target);
        ++moved;
    }
    return moved;
}

void repositoryLanguageSwitch(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto& game = repositoryBenchGame();
    std::chrono::duration<double> oursTime{};
    std::chrono::duration<double> baselineTime{};
    for (auto _ : state) {
        state.PauseTiming();
        // reset() has to run before remove_all: files still in the install folder would otherwise
        // be deleted and missing from every later pass.
        game.reset();
        fs::remove_all(game.install());
        // remove_all deletes the folder itself too, so it is created again.
        fs::create_directories(game.install());
        state.ResumeTiming();
        auto start = Clock::now();
        benchmark::DoNotOptimize(switchLanguage());
        oursTime += Clock::now() - start;

        state.PauseTiming();
        // Takes back what the switch has just moved, so that the baseline starts from a full depot
        // as well.
        game.reset();
        fs::remove_all(game.install());
        fs::create_directories(game.install());
        state.ResumeTiming();
        start = Clock::now();
        benchmark::DoNotOptimize(renameTree());
        baselineTime += Clock::now() - start;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursTime.count() * 1000 / iterations;
    state.counters["baseline_ms"] = baselineTime.count() * 1000 / iterations;
    // A value of 1 would mean that the switch costs no more than listing and renaming; 1.5 means
    // half as much again.
    state.counters["switch/rename"] = oursTime.count() / baselineTime.count();
}
// The library's own time covers both halves of a pass, so the separate figures are in the
// counters.
BENCHMARK(repositoryLanguageSwitch)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
