#include "content_system/tests/DownloadDriverTestSupport.h"

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tolvan::content_system {
namespace {

using driver_testing::DownloadDriverTest;
using driver_testing::DriverProcess;
using driver_testing::DriverRange;
using driver_testing::driverSubChunkSize;
using testing::HasSubstr;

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
        SCOPED_TRACE("killed after " + std::to_string(killAfter) + " ranges and a chunk held");
        const std::filesystem::path folder = m_work / ("killed-" + std::to_string(killAfter));
        std::filesystem::create_directories(folder);

        {
            const auto [status, output] = runKilled(description, folder, killAfter);
            ASSERT_TRUE(WIFSIGNALED(status)) << output;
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

// Runs killed at many moments, each followed by a run that finishes: no finished file keeps a state
// file, and every file is the build's. A state file left beside a finished file would later speak
// for that file allocated anew.
TEST_F(DownloadDriverTest, RunsKilledAtManyMomentsLeaveNoStateFileBesideAFinishedFile)
{
    // Files of two chunks of two sub-chunks each: a rename follows every few ranges.
    for (int index = 0; index < 8; ++index) {
        m_build.addFile("data/part" + std::to_string(index) + ".bin",
                        testing_support::randomBytes(4 * driverSubChunkSize, static_cast<std::uint32_t>(90 + index)),
                        2 * driverSubChunkSize);
    }
    const std::string description = describeBuild();
    const std::size_t rangeCount = allRanges().size();
    ASSERT_GE(rangeCount, 30U);

    for (int kill = 1; kill <= 30; ++kill) {
        const int killAfter = static_cast<int>((static_cast<std::size_t>(kill) * (rangeCount - 1)) / 30);
        SCOPED_TRACE("killed from request " + std::to_string(killAfter) + " on");
        const std::filesystem::path folder = m_work / ("killed-" + std::to_string(kill));
        std::filesystem::create_directories(folder);
        runKilled(description, folder, killAfter);
        DriverProcess second({"--description", description, "--folder", folder.string()});
        const int status = second.wait();
        ASSERT_TRUE(WIFEXITED(status)) << second.output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << second.output();
        expectFolderComplete(second);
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
    EXPECT_THAT(errors[0], HasSubstr("Not enough disk space for downloading: needs "));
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
                          std::to_string(14 << 20), "--fill-at-request", "4", "--free-and-retry"});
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

    // Chunks recorded complete after the first run were fetched by it alone. How many the first run
    // recorded before the volume filled depends on the machine's speed: none is a valid outcome.
    const auto recorded = driver.linesStartingWith("RECORDED ");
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
