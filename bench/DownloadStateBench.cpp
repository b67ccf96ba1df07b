/*
 * Measures how long a new DownloadStatePersistence takes to tell, for every file of a list,
 * whether some state was saved, and sets that against lstat(), open() and pread() on the same
 * paths. A writer first fills a temporary folder and notes each file's state path, also where
 * nothing is saved. Every iteration then times the reader and, right after it, the bare calls, and
 * the summed times give the ratio.
 */
#include "content_system/internals/SubChunkCalculator.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system_base/ProductContentFile.h"
#include "test_support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Reading back the saved state of every file when a download of many small files resumes: one in
// ten files has a state file (a partly written chunk), the rest none. Beside it the bare system
// calls that the same question needs at the least: a status of each path and a read of each file
// that exists.
namespace {

using namespace tolvan;

std::vector<std::unique_ptr<content_system_base::GameFile>> downloadStateBenchFiles(std::size_t count)
{
    std::vector<std::unique_ptr<content_system_base::GameFile>> files;
    files.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        // The remainder spreads the files over 97 folders: index 100 becomes data/3/file-100. The
        // index in the name keeps each path unique.
        auto file = std::make_unique<content_system_base::GameFile>(
            "data/" + std::to_string(index % 97) + "/file-" + std::to_string(index), "m", fundamentals::nullOpt,
            fundamentals::nullOpt, content_system_base::InstallFileAttributes::None);
        file->addChunk("u", "c", 30000, "h", 60000, 0, 0);
        files.push_back(std::move(file));
    }
    return files;
}

std::size_t downloadStateBareReads(const std::vector<std::string>& paths)
{
    std::size_t found = 0;
    char buffer[64];
    for (const auto& path : paths) {
        struct stat status {};
        // The common case, nine paths in ten, ends here after one system call.
        if (::lstat(path.c_str(), &status) != 0) {
            continue;
        }
        // O_NOFOLLOW refuses a symbolic link as the last part of the path, in line with lstat(),
        // which does not follow one either.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor >= 0) {
            found += ::pread(descriptor, buffer, sizeof(buffer), 0) > 0 ? 1 : 0;
            ::close(descriptor);
        }
    }
    return found;
}

void downloadStateResumePlanning(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const test_support::TemporaryDirectory folder;
    const content_system::internals::SubChunkCalculator calculator((folder / "absent.json").string());
    const fundamentals::ProductId product("1207");
    const auto files = downloadStateBenchFiles(count);
    std::vector<std::string> paths;
    {
        // The writer lives in a block of its own, so that it is gone before the timing starts and
        // the readers have only the disk to go by.
        content_system::DownloadStatePersistence writer(product, folder.string(), calculator);
        for (std::size_t index = 0; index < count; ++index) {
            paths.push_back(writer.pathToStateFile(product, *files[index]));
            // Indexes 0, 10, 20 and so on: with 100,000 files, 10,000 get a state file.
            if (index % 10 == 0) {
                writer.persistSubChunk(product, *files[index], files[index]->chunks()[0], 0);
            }
        }
    }
    double stateSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A new reader per iteration, its construction inside the timed part, so that no iteration
        // profits from what an earlier reader held in memory.
        content_system::DownloadStatePersistence reader(product, folder.string(), calculator);
        std::size_t partial = 0;
        for (const auto& file : files) {
            partial += reader.read(product, *file).empty() ? 0 : 1;
        }
        benchmark::DoNotOptimize(partial);
        const auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(downloadStateBareReads(paths));
        const auto end = std::chrono::steady_clock::now();
        stateSeconds += std::chrono::duration<double>(middle - start).count();
        bareSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["stateFiles_ms"] = stateSeconds * 1000 / iterations;
    state.counters["bareCalls_ms"] = bareSeconds * 1000 / iterations;
    state.counters["ratio"] = stateSeconds / bareSeconds;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(downloadStateResumePlanning)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
