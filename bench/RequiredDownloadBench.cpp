/*
 * Compares computing an update's download from full product contents with a plain set difference
 * over the same files. Two deterministic lists, target and installed, are made once per size and
 * passed to both sides on every pass. One side turns them into contents objects and asks
 * requiredDownload for the result, and the other sorts copies and subtracts. Building the contents
 * and copying the lists are both inside the timings.
 */
#include "content_system/ProductContents.h"
#include "content_system/internals/ContentFilters.h"
#include "fundamentals/PauseSignal.h"
#include "test_support/UnusedRequestSender.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// An update of a large game: building the contents of the new build and of the installed one and
// computing the files to download, beside a plain sort-and-compare of the same path lists.
namespace {

using namespace tolvan;

// The md5 member is only a text to compare: benchFileLists() fills it with a number, not with a
// real digest.
struct RequiredDownloadBenchFile {
    std::string path;
    std::string md5;
};

// Every tenth file of the build changed, every twentieth is new (and one installed file gone).
std::pair<std::vector<RequiredDownloadBenchFile>, std::vector<RequiredDownloadBenchFile>>
benchFileLists(std::size_t count)
{
    std::vector<RequiredDownloadBenchFile> target;
    std::vector<RequiredDownloadBenchFile> installed;
    target.reserve(count);
    installed.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const std::string folder = "data/" + std::to_string(index % 97) + "/";
        // The index is reduced to a repeatable number, so every run gets the same lists: index 1
        // gives 2654435761 % 1000000007 = 654435747.
        const std::string md5 = std::to_string(index * 2654435761U % 1000000007U);
        // New files have indexes ending in 7 and changed ones in 3, so no file is both. For 10,000
        // files that makes 500 new and 1,000 changed.
        const bool isNew = index % 20 == 7;
        target.push_back(
            {folder + (isNew ? "new-" : "file-") + std::to_string(index), index % 10 == 3 ? md5 + "x" : md5});
        // Index 7 is "new-7" in the target and "old-7" here. Index 3 has the same path in both
        // lists, but its target hash ends in "x".
        installed.push_back({folder + (isNew ? "old-" : "file-") + std::to_string(index), md5 + (isNew ? "o" : "")});
    }
    return {std::move(target), std::move(installed)};
}

content_system::ProductContents benchContents(const std::vector<RequiredDownloadBenchFile>& files)
{
    // Both sides get the same product, build number and language, so the two contents differ only
    // in their files.
    content_system::ProductContents contents(fundamentals::ProductId("1207"), 2, 42ULL,
                                             fundamentals::language::Language("en-US"), "1.0");
    contents.base().reserve(files.size());
    for (const auto& file : files) {
        auto entry = std::make_unique<content_system_base::GameFile>(file.path, file.md5, fundamentals::nullOpt,
                                                                     fundamentals::nullOpt,
                                                                     content_system_base::InstallFileAttributes::None);
        // Every file has a single chunk whose text arguments are all the file's own hash, so a
        // changed file differs in its chunk as well.
        entry->addChunk(file.md5, file.md5, 100, file.md5, 200, 0, 0);
        // Ownership of the entry moves into the contents, so it must not be used after this line.
        contents.addBaseContent(std::move(entry));
    }
    return contents;
}

std::size_t contentsRequiredDownload(const std::vector<RequiredDownloadBenchFile>& target,
                                     const std::vector<RequiredDownloadBenchFile>& installed)
{
    // Both contents are built anew on each call, so no pass can see what an earlier one did to
    // them.
    content_system::ProductContents targetContents = benchContents(target);
    const content_system::ProductContents installedContents = benchContents(installed);
    test_support::UnusedRequestSender sender;
    fundamentals::PauseSignal pause;
    const auto download = content_system::internals::requiredDownload(
        installedContents, false, content_system::BuildSelectionStrategy::Update, targetContents.productId(),
        targetContents.language(), {}, targetContents, fundamentals::AbortSignal::nonAbortable_, pause, sender);
    return download.filesCount();
}

// The same question on bare lists: sort both by path and MD5 and keep what the installed list lacks.
std::size_t sortAndCompare(std::vector<RequiredDownloadBenchFile> target,
                           std::vector<RequiredDownloadBenchFile> installed)
{
    // The path decides first and the hash only between equal paths. The sorts and the set
    // difference must share this order, since set_difference requires both ranges to be sorted by
    // the comparison it uses.
    const auto byPathAndHash = [](const RequiredDownloadBenchFile& left, const RequiredDownloadBenchFile& right) {
        return std::tie(left.path, left.md5) < std::tie(right.path, right.md5);
    };
    std::sort(target.begin(), target.end(), byPathAndHash);
    std::sort(installed.begin(), installed.end(), byPathAndHash);
    std::vector<RequiredDownloadBenchFile> missing;
    // A changed file has the same path but another hash, so it counts as missing just like a new
    // one, while files found only in the installed list are ignored. For 10,000 files the result
    // is 1,500.
    std::set_difference(target.begin(), target.end(), installed.begin(), installed.end(), std::back_inserter(missing),
                        byPathAndHash);
    return missing.size();
}

void requiredDownloadAgainstSortAndCompare(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    // Made once before the loop, so generating the lists is not timed.
    const auto [target, installed] = benchFileLists(count);
    double contentsSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(contentsRequiredDownload(target, installed));
        // One reading ends the first part and starts the second, so the two timings meet without a
        // gap.
        const auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sortAndCompare(target, installed));
        const auto end = std::chrono::steady_clock::now();
        contentsSeconds += std::chrono::duration<double>(middle - start).count();
        plainSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["contents_ms"] = contentsSeconds * 1000 / iterations;
    state.counters["sortCompare_ms"] = plainSeconds * 1000 / iterations;
    // Above 1 the contents route is the slower one; 30 ms against 10 ms gives 3.
    state.counters["ratio"] = contentsSeconds / plainSeconds;
    // Counts the target's files once per pass, although the library's time covers both
    // computations: three passes over 10,000 files are 30,000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(requiredDownloadAgainstSortAndCompare)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
