#include "TimedCommand.h"
#include "data_migration/ApplicationMigrationPlan.h"
#include "data_migration/DataMigration.h"
#include "test_support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Before the first step of a migration the whole storage folder is copied beside it as
// "<storage>.old": a storage tree of about 500 MB (the main database, the ETag cache, the web
// cache's many small files and the plug-ins' folders) backed up by the migration, beside `cp -a`
// of the same tree.
namespace {

namespace fs = std::filesystem;
using namespace tolvan;

void storageBackupBenchWrite(const fs::path& file, std::uint64_t bytes)
{
    fs::create_directories(file.parent_path());
    std::vector<char> block(std::min<std::uint64_t>(bytes, std::uint64_t{1} << 20));
    for (std::size_t index = 0; index < block.size(); ++index) {
        block[index] = static_cast<char>(index * 131 + bytes);
    }
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    for (std::uint64_t written = 0; written < bytes; written += block.size()) {
        stream.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!stream) {
        throw std::runtime_error("cannot write the storage tree");
    }
}

// 200 MiB + 20 MiB of databases, 1,500 web-cache files of 128 KiB, 20 plug-in files of 4 MiB.
std::uint64_t storageBackupBenchTree(const fs::path& storage)
{
    std::uint64_t total = 0;
    const auto write = [&storage, &total](const fs::path& relative, std::uint64_t bytes) {
        storageBackupBenchWrite(storage / relative, bytes);
        total += bytes;
    };
    write("tolvan-2.0.db", std::uint64_t{200} << 20);
    write("etags.db", std::uint64_t{20} << 20);
    for (int file = 0; file < 1500; ++file) {
        write(fs::path("webcache") / std::to_string(file % 30) / ("entry-" + std::to_string(file)),
              std::uint64_t{128} << 10);
    }
    for (int file = 0; file < 20; ++file) {
        write(fs::path("plugins") / ("plugin_" + std::to_string(file)) / "plugin.bin", std::uint64_t{4} << 20);
    }
    return total;
}

std::uint64_t storageBackupBenchBytes(const fs::path& folder)
{
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            total += entry.file_size();
        }
    }
    return total;
}

double storageBackupBenchSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A plan of one due step, which runs the function when it starts: the backup is what ran before.
class StorageBackupBenchPlan : public data_migration::ApplicationMigrationPlan {
public:
    StorageBackupBenchPlan(const fs::path& storage, std::function<void()> step)
        : ApplicationMigrationPlan(
              {data_migration::VersionMigration{fundamentals::Version("2.0"), std::move(step), fundamentals::nullOpt}},
              storage.string(), {})
    {
    }
    bool shouldUpgradeDatabase() const override { return false; }
    void upgradeDatabases() const override {}
    void verifyDatabases() const override {}
};

double storageBackupBenchCp(const fs::path& source, const fs::path& target)
{
    return bench::timedCommand({"/bin/cp", "-a", source.string(), target.string()});
}

void storageBackupOf500MBAgainstCpA(benchmark::State& state)
{
    const test_support::TemporaryDirectory folder;
    const fs::path storage = folder / "Storage";
    const std::uint64_t treeBytes = storageBackupBenchTree(storage);
    double oursSeconds = 0;
    double cpSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        const auto backUp = [&] {
            std::chrono::steady_clock::time_point start;
            bool complete = false;
            // The backup is measured when the first step starts; the check and its removal at the end of
            // the run are not timed.
            const StorageBackupBenchPlan plan(storage, [&start, &complete, &oursSeconds, &folder, treeBytes] {
                oursSeconds += storageBackupBenchSince(start);
                complete = storageBackupBenchBytes(folder / "Storage.old") == treeBytes;
            });
            ::sync();
            start = std::chrono::steady_clock::now();
            data_migration::migrateData(fundamentals::Version("1.0"), plan);
            if (!complete || fs::exists(folder / "Storage.old")) {
                state.SkipWithError("the backup was not complete, or stayed");
            }
        };
        const auto copy = [&] {
            fs::remove_all(folder / "copy");
            ::sync();
            cpSeconds += storageBackupBenchCp(storage, folder / "copy");
            if (storageBackupBenchBytes(folder / "copy") != treeBytes) {
                state.SkipWithError("cp -a did not copy the whole tree");
            }
            fs::remove_all(folder / "copy");
        };
        // Each side goes first in turn: the first copy finds more of the page cache free.
        if (++round % 2 == 1) {
            backUp();
            copy();
        } else {
            copy();
            backUp();
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["backup_ms"] = oursSeconds * 1000 / iterations;
    state.counters["cp_a_ms"] = cpSeconds * 1000 / iterations;
    state.counters["ratio"] = oursSeconds / cpSeconds;
    state.counters["tree_MiB"] = static_cast<double>(treeBytes) / (1 << 20);
}
BENCHMARK(storageBackupOf500MBAgainstCpA)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
