/*
 * Times two file operations of ProductContentFileActions, each beside a bare counterpart working
 * on equal files in the same temporary directory. The install benchmark writes two identical
 * trees, lets executeInstall move one and a rename loop the other. The update benchmark lets
 * executeUpdate and cp each duplicate one large file, swapping which goes first. Both sum their
 * own clock readings and publish them as counters, which are the figures to compare, since the
 * time the benchmark library reports also covers the preparation. A sync precedes each timed part.
 */
#include "TimedCommand.h"
#include "content_system/ProductContents.h"
#include "content_system/RetrievedContents.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "operating_system/FileLocker.h"
#include "product_modification/ProductContentFileActions.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Path.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// Placing a downloaded game: 10,000 files of a build moved from the download folder into the game
// folder on one file system by executeInstall, beside the same moves as a bare rename(2) loop (with
// the folders it needs made and the emptied download folders removed); and an update whose new
// build wants a 1 GiB installed file at a second place, which must be copied, beside `cp` copying
// the same file.
namespace {

using namespace tolvan;
namespace fs = std::filesystem;

// Spread over the folders below, this gives 100 files in each.
constexpr int placementBenchFiles = 10000;
constexpr int placementBenchFolders = 100;
// 1,073,741,824 bytes, a whole multiple of the 1 MiB block that placementBenchWriteLargeFile
// writes, so the file comes out at exactly this size.
constexpr std::uint64_t placementBenchCopyBytes = std::uint64_t{1} << 30;

// The steady clock is not moved by changes to the system time, so a difference is never negative.
double placementSecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Index 9999 gives data/folder99/file9999.bin, and neighbouring indexes fall into different
// folders. The written tree, the contents and the rename loop all take their names from here, so
// they must keep agreeing.
std::string placementBenchName(int index)
{
    return fmt::format("data/folder{}/file{}.bin", index % placementBenchFolders, index);
}

void placementBenchWriteFiles(const fs::path& root)
{
    // The folders come first because opening a file with O_CREAT does not make its parent folders.
    for (int folder = 0; folder < placementBenchFolders; ++folder) {
        fs::create_directories(root / fmt::format("data/folder{}", folder));
    }
    for (int index = 0; index < placementBenchFiles; ++index) {
        const int descriptor =
            ::open((root / placementBenchName(index)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The tests run from left to right, so write is not reached with a descriptor that failed
        // to open, and the file is closed within the same condition.
        if (descriptor < 0 || ::write(descriptor, "x", 1) != 1 || ::close(descriptor) != 0) {
            throw std::runtime_error("cannot write the build");
        }
    }
}

// Describes the tree that placementBenchWriteFiles writes. The hashes are just the index as 32
// hexadecimal digits, so 255 gives thirty zeros and "ff"; they differ from file to file but are
// not digests of the bytes on disk.
content_system::ProductContents placementBenchContents()
{
    content_system::ProductContents contents(fundamentals::ProductId("1"), 2, std::uint64_t{1},
                                             fundamentals::language::Language("en-US"), "v1");
    for (int index = 0; index < placementBenchFiles; ++index) {
        contents.addBaseContent(std::make_unique<content_system_base::GameFile>(
            placementBenchName(index), fmt::format("{:032x}", index), fundamentals::nullOpt, fundamentals::nullOpt,
            content_system_base::InstallFileAttributes::None));
    }
    return contents;
}

// Source and target must lie on one file system, since rename(2) does not move across two, and the
// parent of target must exist because mkdir makes one level at a time.
double placementBenchRenameLoop(const fs::path& source, const fs::path& target)
{
    const auto start = std::chrono::steady_clock::now();
    std::set<std::string> made;
    ::mkdir(target.c_str(), 0755);
    ::mkdir((target / "data").c_str(), 0755);
    for (int index = 0; index < placementBenchFiles; ++index) {
        const std::string name = placementBenchName(index);
        const std::string folder = (target / name).parent_path().string();
        // insert reports true only for a name not yet in the set, so mkdir runs once for each of
        // the 100 folders and not for each of the 10,000 files.
        if (made.insert(folder).second) {
            ::mkdir(folder.c_str(), 0755);
        }
        if (::rename((source / name).c_str(), (target / name).c_str()) != 0) {
            throw std::runtime_error("rename failed");
        }
    }
    // rmdir removes empty folders only, so the order goes from the innermost outwards: the
    // numbered folders, then data, then the source itself. This still counts towards the returned
    // time.
    for (int folder = 0; folder < placementBenchFolders; ++folder) {
        ::rmdir((source / fmt::format("data/folder{}", folder)).c_str());
    }
    ::rmdir((source / "data").c_str());
    ::rmdir(source.c_str());
    return placementSecondsSince(start);
}

void executeInstallOf10000FilesAgainstRenameLoop(benchmark::State& state)
{
    // Built once outside the loop, as it is const and describes the same files in every iteration.
    const auto contents = placementBenchContents();
    double oursSeconds = 0;
    double renameSeconds = 0;
    for (auto _ : state) {
        // Moving empties the source trees, so each iteration starts with a new directory and
        // writes both trees again.
        const test_support::TemporaryDirectory folder;
        placementBenchWriteFiles(folder / "download");
        placementBenchWriteFiles(folder / "bare");
        // Both sides start without writes of the preparation pending.
        ::sync();
        {
            // The block ends these objects before the rename loop is timed.
            service_message_interchange::ClientServiceInterface service;
            product_modification::ProductContentFileActions actions(service);
            operating_system::FileLocker locker;
            // The clock starts only after the helper objects are built, so their construction is
            // not counted.
            const auto start = std::chrono::steady_clock::now();
            actions.executeInstall(Poco::Path((folder / "download").string()), Poco::Path((folder / "game").string()),
                                   Poco::Path((folder / "support").string()), Poco::Path((folder / "extras").string()),
                                   contents, locker, fundamentals::PauseSignal::nonPauseable_);
            oursSeconds += placementSecondsSince(start);
        }
        ::sync();
        renameSeconds += placementBenchRenameLoop(folder / "bare", folder / "bareGame");
        // Looks for the last file only, as a sign that the install went through to its end.
        if (!fs::exists(folder / "game" / placementBenchName(placementBenchFiles - 1))) {
            state.SkipWithError("the files were not placed");
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["executeInstall_ms"] = oursSeconds * 1000 / iterations;
    state.counters["renameLoop_ms"] = renameSeconds * 1000 / iterations;
    // A ratio of the summed times; above 1 means that executeInstall took longer than the loop.
    state.counters["ratio"] = oursSeconds / renameSeconds;
}
// The count is fixed because each iteration first writes 20,000 files; otherwise the library would
// pick the number of iterations itself.
BENCHMARK(executeInstallOf10000FilesAgainstRenameLoop)->Iterations(3)->Unit(benchmark::kMillisecond);

void placementBenchWriteLargeFile(const fs::path& path)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> block(1 << 20);
    for (std::size_t index = 0; index < block.size(); ++index) {
        // The cast keeps the low byte, so the block starts 7, 138, 13 and repeats after 256 bytes
        // instead of being uniform.
        block[index] = static_cast<char>(index * 131 + 7);
    }
    // With 1 MiB blocks this makes 1024 writes. A write that stores only part of a block throws as
    // well.
    for (std::uint64_t written = 0; written < placementBenchCopyBytes; written += block.size()) {
        if (::write(descriptor, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            throw std::runtime_error("cannot write the large file");
        }
    }
    ::close(descriptor);
}

// The result is added to cpSeconds, so it has to be in seconds like placementSecondsSince.
double placementBenchCp(const fs::path& source, const fs::path& target)
{
    return bench::timedCommand({"/bin/cp", source.string(), target.string()});
}

void relocationCopyOf1GiBAgainstCp(benchmark::State& state)
{
    double oursSeconds = 0;
    double cpSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        const test_support::TemporaryDirectory folder;
        const fs::path game = folder / "game";
        fs::create_directories(game);
        fs::create_directories(folder / "update");
        placementBenchWriteLargeFile(game / "a.bin");
        // The installed build has a.bin under the hash "M". The new build lists b.bin under the
        // same hash, which marks its content as already present in the game folder.
        content_system::ProductContents installed(fundamentals::ProductId("1"), 2, std::uint64_t{1},
                                                  fundamentals::language::Language("en-US"), "v1");
        installed.addBaseContent(
            std::make_unique<content_system_base::GameFile>("a.bin", "M", fundamentals::nullOpt, fundamentals::nullOpt,
                                                            content_system_base::InstallFileAttributes::None));
        content_system::RetrievedContents retrieved{installed, {}, {}};
        // Lists no files, and the update folder is empty too, so b.bin cannot come from a download
        // and has to be made from a.bin.
        retrieved.downloadContents = content_system::ProductContents(fundamentals::ProductId("1"), 2, std::uint64_t{1},
                                                                     fundamentals::language::Language("en-US"), "v1");
        retrieved.targetContents.addBaseContent(
            std::make_unique<content_system_base::GameFile>("b.bin", "M", fundamentals::nullOpt, fundamentals::nullOpt,
                                                            content_system_base::InstallFileAttributes::None));
        const auto relocate = [&] {
            service_message_interchange::ClientServiceInterface service;
            product_modification::ProductContentFileActions actions(service);
            operating_system::FileLocker locker;
            ::sync();
            // Started after the helpers are built and the disk is synced, so that neither falls
            // into the measured time.
            const auto start = std::chrono::steady_clock::now();
            actions.executeUpdate(Poco::Path((folder / "update").string()), Poco::Path(game.string()),
                                  Poco::Path((folder / "support").string()), Poco::Path((folder / "extras").string()),
                                  retrieved, installed, locker, fundamentals::PauseSignal::nonPauseable_, false);
            oursSeconds += placementSecondsSince(start);
        };
        const auto copy = [&] {
            ::sync();
            // Writes to c.bin so that it stays clear of b.bin, whose size is checked below, while
            // both sides read the same a.bin.
            cpSeconds += placementBenchCp(game / "a.bin", game / "c.bin");
        };
        // Each side goes first in turn: the first copy finds more of the page cache free.
        if (++round % 2 == 1) {
            // Round 1 relocates first and round 2 copies first.
            relocate();
            copy();
        } else {
            copy();
            relocate();
        }
        // Compares the size and not the bytes. file_size throws if b.bin does not exist at all.
        if (fs::file_size(game / "b.bin") != placementBenchCopyBytes) {
            state.SkipWithError("the file was not copied");
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["relocation_ms"] = oursSeconds * 1000 / iterations;
    state.counters["cp_ms"] = cpSeconds * 1000 / iterations;
    state.counters["ratio"] = oursSeconds / cpSeconds;
}
// Two iterations give each order once; an odd number would let one side go first more often.
BENCHMARK(relocationCopyOf1GiBAgainstCp)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
