#include "content_system/internals/SubChunkCalculator.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system/tests/DownloadTestBuild.h"
#include "content_system/tests/driver/DownloadDriverDescription.h"
#include "content_system_base/ProductContentFile.h"
#include "hashing/Hashing.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/LocalCdn.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tolvan::content_system {
namespace {

using testing::HasSubstr;

// The download driver run as a child process: its output collected until it ends.
class DriverProcess {
public:
    explicit DriverProcess(const std::vector<std::string>& arguments)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> all{TOLVAN_DOWNLOAD_DRIVER_EXECUTABLE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (result != 0) {
            ::close(fds[0]);
            throw std::runtime_error("the driver did not start");
        }
        m_pid = pid;
        m_reader = std::thread([this, input = fds[0]] {
            char buffer[4096];
            for (;;) {
                const ssize_t count = ::read(input, buffer, sizeof buffer);
                if (count < 0 && errno == EINTR) {
                    continue;
                }
                if (count <= 0) {
                    break;
                }
                m_output.append(buffer, static_cast<std::size_t>(count));
            }
            ::close(input);
        });
    }
    ~DriverProcess()
    {
        if (m_reader.joinable()) {
            kill();
            wait();
        }
    }
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    pid_t pid() const { return m_pid; }
    void kill() const { ::kill(m_pid, SIGKILL); }
    // The wait status once it ended; its whole output is in `output()` then.
    int wait()
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reader.join();
        return status;
    }
    const std::string& output() const { return m_output; }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> lines;
        std::istringstream stream(m_output);
        for (std::string line; std::getline(stream, line);) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line.substr(prefix.size()));
            }
        }
        return lines;
    }

private:
    pid_t m_pid = 0;
    std::thread m_reader;
    std::string m_output;
};

constexpr std::uint64_t driverSubChunkSize = 65536;

// A sub-chunk as the CDN sees it: the object path and the range text.
using DriverRange = std::pair<std::string, std::string>;

class DownloadDriverTest : public testing::Test {
protected:
    DownloadDriverTest()
    {
        std::ofstream(m_work / "config.json") << "{\"subChunkSize\": " << driverSubChunkSize << "}";
    }

    // Writes the description of the build and answers its secure link.
    std::string describeBuild()
    {
        m_build.answerSecureLink({0});
        const std::string path = (m_work / "build.json").string();
        std::ofstream(path) << download_driver::describe(m_build.contents(), m_cdn.contentService().port(),
                                                         test_support::HttpsStandIn::caCertificateFile(),
                                                         (m_work / "config.json").string());
        return path;
    }

    internals::SubChunkCalculator calculator() const
    {
        return internals::SubChunkCalculator((m_work / "config.json").string());
    }

    std::vector<const content_system_base::PhysicalFile*> physicalFiles() const
    {
        std::vector<const content_system_base::PhysicalFile*> files;
        for (const auto& file : m_build.contents().base()) {
            if (const auto* physical = dynamic_cast<const content_system_base::PhysicalFile*>(file.get())) {
                files.push_back(physical);
            }
        }
        return files;
    }

    DriverRange rangeOf(const content_system_base::FileChunk& chunk, std::uint32_t index) const
    {
        const std::uint64_t first = chunk.offsetInDownloadLocation() + index * driverSubChunkSize;
        const std::uint64_t size = calculator().subChunkSize(chunk, index);
        return {m_build.objectPath(chunk), "bytes=" + std::to_string(first) + "-" + std::to_string(first + size - 1)};
    }

    std::set<DriverRange> allRanges() const
    {
        std::set<DriverRange> ranges;
        const auto subChunks = calculator();
        for (const auto* file : physicalFiles()) {
            for (const auto& chunk : file->chunks()) {
                for (std::uint32_t index = 0; index < subChunks.numberOfSubChunksInChunk(chunk); ++index) {
                    ranges.insert(rangeOf(chunk, index));
                }
            }
        }
        return ranges;
    }

    // The ranges a run over the folder need not fetch: those of files already at their final path
    // and the sub-chunks their state files mark present.
    std::set<DriverRange> presentRanges(const std::filesystem::path& folder) const
    {
        std::set<DriverRange> present;
        const auto subChunks = calculator();
        DownloadStatePersistence states(m_build.contents().productId(), folder.string(), subChunks);
        for (const auto* file : physicalFiles()) {
            const bool finished = std::filesystem::is_regular_file(folder / file->installPathFileName()) &&
                                  !std::filesystem::exists(folder / (file->installPathFileName() + ".download"));
            const auto read = finished ? std::vector<DownloadStatePersistence::FileChunkState>()
                                       : states.read(m_build.contents().productId(), *file);
            for (std::uint32_t chunk = 0; chunk < file->chunks().size(); ++chunk) {
                const std::uint32_t count = subChunks.numberOfSubChunksInChunk(file->chunks()[chunk]);
                for (std::uint32_t index = 0; index < count; ++index) {
                    if (finished || isSubChunkPresent(read, count, chunk, index)) {
                        present.insert(rangeOf(file->chunks()[chunk], index));
                    }
                }
            }
        }
        return present;
    }

    // Requests per range since the snapshot.
    std::map<DriverRange, int> servedSince(const test_support::LocalCdn::ServedCounts& before) const
    {
        std::map<DriverRange, int> served;
        for (const auto& [key, count] : m_cdn.servedCounts()) {
            const auto old = before.find(key);
            const int added = count - (old == before.end() ? 0 : old->second);
            if (added > 0) {
                served[{std::get<1>(key), std::get<2>(key)}] += added;
            }
        }
        return served;
    }

    // Every physical file of the build in the driver's "FILE" lines with its MD5, nothing left over.
    void expectFolderComplete(const DriverProcess& driver) const
    {
        std::set<std::string> expected;
        for (const auto* file : physicalFiles()) {
            expected.insert(file->installPathFileName() + " " + file->md5());
        }
        const auto reported = driver.linesStartingWith("FILE ");
        EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()), expected);
        EXPECT_THAT(driver.linesStartingWith("LEFTOVER "), testing::IsEmpty());
    }

    test_support::TemporaryDirectory m_work;
    test_support::LocalCdn m_cdn;
    testing_support::DownloadTestBuild m_build{m_cdn};
};

TEST_F(DownloadDriverTest, AKilledDownloadResumesWithOnlyTheRangesNotPresent)
{
    // 40 MiB in 1 MiB chunks of 16 sub-chunks each, mostly incompressible so that every chunk is
    // many ranges; a small file of one sub-chunk and an empty one.
    m_build.addFile("data/first.bin", testing_support::randomBytes(20 << 20, 1), 1 << 20);
    m_build.addFile("data/second.bin", testing_support::randomBytes(12 << 20, 2), 1 << 20);
    m_build.addFile("data/third.bin", testing_support::gameLikeBytes(8 << 20, 3), 1 << 20);
    m_build.addFile("small.txt", "a few bytes", 1 << 20);
    m_build.addFile("empty.txt", "", 1 << 20);
    const std::string description = describeBuild();
    const auto everyRange = allRanges();
    ASSERT_GT(everyRange.size(), 560U);

    for (const int killAfter : {40, 300, 540}) {
        SCOPED_TRACE("killed after " + std::to_string(killAfter) + " ranges");
        const std::filesystem::path folder = m_work / ("killed-" + std::to_string(killAfter));
        std::filesystem::create_directories(folder);

        const auto beforeFirst = m_cdn.servedCounts();
        int servedBefore = 0;
        for (const auto& [key, count] : beforeFirst) {
            servedBefore += count;
        }
        std::atomic<pid_t> victim{0};
        m_cdn.observeServed([&victim, target = servedBefore + killAfter](int servedSoFar) {
            // Never a pid of 0 or below: that would reach this whole process group.
            if (servedSoFar == target && victim.load() > 0) {
                ::kill(victim.load(), SIGKILL);
            }
        });
        {
            DriverProcess first({"--description", description, "--folder", folder.string()});
            victim = first.pid();
            const int status = first.wait();
            m_cdn.observeServed(nullptr);
            ASSERT_TRUE(WIFSIGNALED(status)) << first.output();
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
        }

        const auto present = presentRanges(folder);
        EXPECT_FALSE(present.empty());
        EXPECT_LT(present.size(), everyRange.size());
        const auto beforeSecond = m_cdn.servedCounts();
        DriverProcess second({"--description", description, "--folder", folder.string()});
        const int status = second.wait();
        ASSERT_TRUE(WIFEXITED(status)) << second.output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << second.output();
        expectFolderComplete(second);

        const auto served = servedSince(beforeSecond);
        for (const auto& [range, count] : served) {
            EXPECT_EQ(present.count(range), 0U) << range.first << " " << range.second << " was present";
            EXPECT_EQ(count, 1) << range.first << " " << range.second;
        }
        // Everything missing was fetched.
        for (const auto& range : everyRange) {
            if (present.count(range) == 0) {
                EXPECT_EQ(served.count(range), 1U) << range.first << " " << range.second << " missing";
            }
        }
    }
}

TEST_F(DownloadDriverTest, AVolumeTooSmallFromTheStartFailsWithTheRequiredSizeBeforeAnyRequest)
{
    m_build.addFile("data.bin", testing_support::randomBytes(3 << 20, 4), 1 << 20);
    const std::string description = describeBuild();
    const std::filesystem::path folder = m_work / "volume";
    std::filesystem::create_directories(folder);

    DriverProcess driver(
        {"--description", description, "--folder", folder.string(), "--volume-bytes", std::to_string(2 << 20)});
    const int status = driver.wait();
    if (!driver.linesStartingWith("NO-VOLUME ").empty()) {
        GTEST_SKIP() << "no small volume here: " << driver.linesStartingWith("NO-VOLUME ").front();
    }
    ASSERT_TRUE(WIFEXITED(status)) << driver.output();
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto errors = driver.linesStartingWith("ERROR ");
    ASSERT_EQ(errors.size(), 1U) << driver.output();
    EXPECT_THAT(errors[0], HasSubstr("OutOfDiskSpaceError required=" + std::to_string(3 << 20) + " free="));
    EXPECT_THAT(errors[0], HasSubstr("Not enough disk space for downloading."));
    EXPECT_TRUE(m_cdn.servedCounts().empty());
    EXPECT_EQ(m_cdn.contentService().hits("/products/1207/secure_link"), 0U);
}

TEST_F(DownloadDriverTest, AVolumeFillingUpEndsTheRunWithADiskErrorAndTheNextRunKeepsWhatWasComplete)
{
    m_build.addFile("data/first.bin", testing_support::randomBytes(6 << 20, 5), 1 << 20);
    m_build.addFile("data/second.bin", testing_support::randomBytes(4 << 20, 6), 1 << 20);
    const std::string description = describeBuild();
    const std::filesystem::path folder = m_work / "volume";
    std::filesystem::create_directories(folder);

    DriverProcess driver({"--description", description, "--folder", folder.string(), "--volume-bytes",
                          std::to_string(14 << 20), "--fill-at-progress", "0.3", "--free-and-retry"});
    const int status = driver.wait();
    if (!driver.linesStartingWith("NO-VOLUME ").empty()) {
        GTEST_SKIP() << "no small volume here: " << driver.linesStartingWith("NO-VOLUME ").front();
    }
    // Never a signal: the full disk is an error of the run.
    ASSERT_TRUE(WIFEXITED(status)) << driver.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << driver.output();
    ASSERT_EQ(driver.linesStartingWith("FILLED ").size(), 1U) << driver.output();
    const auto errors = driver.linesStartingWith("ERROR ");
    ASSERT_EQ(errors.size(), 1U) << driver.output();
    EXPECT_THAT(errors[0],
                testing::AnyOf(testing::StartsWith("DiskAccessError "), testing::StartsWith("OutOfDiskSpaceError ")));
    EXPECT_EQ(driver.linesStartingWith("OK").size(), 1U) << driver.output();
    expectFolderComplete(driver);

    // Chunks recorded complete after the first run were fetched by it alone.
    const auto recorded = driver.linesStartingWith("RECORDED ");

    EXPECT_FALSE(recorded.empty()) << driver.output();
    const auto served = servedSince({});
    for (const auto& line : recorded) {
        const std::string path = line.substr(0, line.rfind(' '));
        const std::uint32_t chunkIndex = static_cast<std::uint32_t>(std::stoul(line.substr(line.rfind(' ') + 1)));
        for (const auto* file : physicalFiles()) {
            if (file->installPathFileName() != path) {
                continue;
            }
            const auto& chunk = file->chunks().at(chunkIndex);
            for (std::uint32_t index = 0; index < calculator().numberOfSubChunksInChunk(chunk); ++index) {
                const auto range = rangeOf(chunk, index);
                EXPECT_EQ(served.at(range), 1) << line << " sub-chunk " << index;
            }
        }
    }
}

TEST_F(DownloadDriverTest, PatchesFromAContainerMakeTheirTargetsWithoutDownloadingThem)
{
    const std::filesystem::path installed = m_work / "installed";
    m_build.addFile("plain.bin", testing_support::randomBytes(200000, 8), 1 << 20);
    m_build.addContainer({{"small/a.txt", "alpha"}, {"small/b.txt", "bravo"}}, 1 << 20);
    std::string game = testing_support::gameLikeBytes(300000, 9);
    std::string changed = game;
    changed.replace(1000, 5000, testing_support::randomBytes(5000, 10));
    const std::string other = testing_support::gameLikeBytes(80000, 11);
    m_build.addPatchContainer({{"bin/game.dat", game, changed}, {"bin/other.dat", other, other + "appended"}},
                              installed);
    const std::string description = describeBuild();
    const std::filesystem::path folder = m_work / "download";
    std::filesystem::create_directories(folder);

    DriverProcess driver(
        {"--description", description, "--folder", folder.string(), "--installed", installed.string()});
    const int status = driver.wait();
    ASSERT_TRUE(WIFEXITED(status)) << driver.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << driver.output();

    std::map<std::string, std::string> reported;
    for (const auto& line : driver.linesStartingWith("FILE ")) {
        reported[line.substr(0, line.rfind(' '))] = line.substr(line.rfind(' ') + 1);
    }
    for (const std::string path : {"plain.bin", "small/a.txt", "small/b.txt", "bin/game.dat", "bin/other.dat"}) {
        EXPECT_EQ(reported[path], hashing::md5StringHasher(m_build.expectedFiles().at(path))) << path;
    }
    EXPECT_THAT(driver.linesStartingWith("LEFTOVER "), testing::IsEmpty());
    // The targets came from their patches alone; the containers were fetched, each range once.
    for (const auto* file : physicalFiles()) {
        const auto* game = dynamic_cast<const content_system_base::GameFile*>(file);
        const bool patchTarget = game != nullptr && static_cast<bool>(game->diffPatchHash);
        for (const auto& chunk : file->chunks()) {
            const int served = m_cdn.servedAnywhere(m_build.objectPath(chunk)) +
                               m_cdn.servedAnywhere(m_build.patchesRoot() + "/" +
                                                    internals::createHashDerivedUri(chunk.compressedHash()));
            if (patchTarget || file->sfcReference()) {
                EXPECT_EQ(served, 0) << file->installPathFileName();
            } else {
                EXPECT_EQ(served, static_cast<int>(calculator().numberOfSubChunksInChunk(chunk)))
                    << file->installPathFileName();
            }
        }
    }
}

}  // namespace
}  // namespace tolvan::content_system
