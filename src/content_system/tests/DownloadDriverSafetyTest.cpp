#include "content_system/tests/DownloadDriverTestSupport.h"

#include "hashing/Hashing.h"

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tolvan::content_system {
namespace {

using driver_testing::DownloadDriverTest;
using driver_testing::DriverProcess;

// Every entry below the folder with its kind and the MD5 of its bytes, links not followed.
std::map<std::string, std::string> driverSafetyTree(const std::filesystem::path& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_symlink()) {
            tree[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            std::ifstream stream(entry.path(), std::ios::binary);
            tree[name] = hashing::md5StringHasher(
                std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>()));
        } else {
            tree[name] = "folder";
        }
    }
    return tree;
}

std::map<std::string, std::string> driverSafetyReportedFiles(const DriverProcess& driver)
{
    std::map<std::string, std::string> reported;
    for (const auto& line : driver.linesStartingWith("FILE ")) {
        reported[line.substr(0, line.rfind(' '))] = line.substr(line.rfind(' ') + 1);
    }
    return reported;
}

enum class DriverLinkPlace { LinkedFolder, LinkedFile, LinkedFolderPlantedAfterAKill };

struct DriverLinkCase {
    const char* name;
    DriverLinkPlace place;
    // The run over the prepared folder succeeds (the link was replaced) or ends with an error
    // naming the link.
    bool succeeds;
};

class DownloadDriverLinks : public DownloadDriverTest, public testing::WithParamInterface<DriverLinkCase> {};

// The driver runs as an unprivileged user that may write the folder outside the install folder:
// only the downloader's own refusal keeps it unchanged.
TEST_P(DownloadDriverLinks, NothingOutsideTheInstallFolderChanges)
{
    const DriverLinkCase& entry = GetParam();
    m_build.addFile("data/level.pak", testing_support::randomBytes(3 << 20, 31), 1 << 20);
    m_build.addFile("readme.txt", "read me", 1 << 20);
    const std::string description = describeBuild(m_build, "build");
    const std::filesystem::path install = m_work / "install";
    const std::filesystem::path outside = m_work / "outside";
    std::filesystem::create_directories(install);
    std::filesystem::create_directories(outside / "data");
    // What a folder the link leads to may hold: the downloading file at its full size, and a file of
    // the final name.
    std::ofstream(outside / "data" / "level.pak.download", std::ios::binary) << std::string(3 << 20, 'o');
    std::ofstream(outside / "data" / "level.pak", std::ios::binary) << "someone else's file";
    std::ofstream(outside / "own.txt", std::ios::binary) << "the user's own file";
    const std::vector<std::string> asUser = {"--as-user", std::to_string(driver_testing::driverUser)};
    const auto arguments = [&] {
        std::vector<std::string> all = {"--description", description, "--folder", install.string()};
        all.insert(all.end(), asUser.begin(), asUser.end());
        return all;
    };

    switch (entry.place) {
    case DriverLinkPlace::LinkedFolder:
        std::filesystem::create_directory_symlink(outside / "data", install / "data");
        break;
    case DriverLinkPlace::LinkedFile:
        std::filesystem::create_directories(install / "data");
        std::filesystem::create_symlink(outside / "data" / "level.pak", install / "data" / "level.pak");
        break;
    case DriverLinkPlace::LinkedFolderPlantedAfterAKill: {
        giveToDriverUser({install, outside});
        std::atomic<pid_t> victim{0};
        killWhenAChunkIsHeld(victim, 8, install, m_build.contents());
        DriverProcess first(arguments());
        victim = first.pid();
        const int status = first.wait();
        m_cdn.observeServed(nullptr);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 4) {
            GTEST_SKIP() << first.output();
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << first.output();
        // The partial download moves out and a link to it takes the folder's place.
        std::filesystem::rename(install / "data", outside / "moved");
        std::filesystem::create_directory_symlink(outside / "moved", install / "data");
        break;
    }
    }
    giveToDriverUser({install, outside});
    const auto before = driverSafetyTree(outside);

    DriverProcess driver(arguments());
    const int status = driver.wait();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 4) {
        GTEST_SKIP() << driver.output();
    }
    ASSERT_TRUE(WIFEXITED(status)) << driver.output();
    EXPECT_EQ(driverSafetyTree(outside), before);
    if (entry.succeeds) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << driver.output();
        expectFolderComplete(driver);
        EXPECT_FALSE(std::filesystem::is_symlink(install / "data" / "level.pak"));
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 1) << driver.output();
        const auto errors = driver.linesStartingWith("ERROR ");
        ASSERT_EQ(errors.size(), 1U) << driver.output();
        EXPECT_THAT(errors[0], testing::StartsWith("DiskAccessError "));
        EXPECT_THAT(errors[0], testing::HasSubstr("its step 'data' is a symbolic link"));
    }
}

INSTANTIATE_TEST_SUITE_P(Places, DownloadDriverLinks,
                         testing::Values(DriverLinkCase{"LinkedFolder", DriverLinkPlace::LinkedFolder, false},
                                         DriverLinkCase{"LinkedFile", DriverLinkPlace::LinkedFile, true},
                                         DriverLinkCase{"LinkedFolderPlantedAfterAKill",
                                                        DriverLinkPlace::LinkedFolderPlantedAfterAKill, false}),
                         [](const testing::TestParamInfo<DriverLinkCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DownloadDriverTest, AResumeWithAnotherBuildOfTheSameLayoutEndsWithThatBuildsFiles)
{
    testing_support::DownloadTestBuild other{m_cdn, fundamentals::ProductId("1207"), 78};
    for (auto* build : {&m_build, &other}) {
        const std::uint32_t seed = build == &m_build ? 40 : 50;
        build->addFile("data/first.bin", testing_support::randomBytes(6 << 20, seed + 1), 1 << 20);
        build->addFile("data/second.bin", testing_support::randomBytes(3 << 20, seed + 2), 1 << 20);
        // Finished early by the first run, with the size of the other build's file.
        build->addFile("small.txt", seed == 40 ? "build A" : "build B", 1 << 20);
    }
    const std::string first = describeBuild(m_build, "a");
    const std::filesystem::path folder = m_work / "update";
    std::filesystem::create_directories(folder);
    {
        std::atomic<pid_t> victim{0};
        killWhenAChunkIsHeld(victim, 20, folder, m_build.contents());
        DriverProcess driver({"--description", first, "--folder", folder.string()});
        victim = driver.pid();
        const int status = driver.wait();
        m_cdn.observeServed(nullptr);
        ASSERT_TRUE(WIFSIGNALED(status)) << driver.output();
    }
    ASSERT_GT(chunksHeld(folder, m_build.contents()), 0U);

    const std::string second = describeBuild(other, "b");
    DriverProcess driver({"--description", second, "--folder", folder.string()});
    const int status = driver.wait();
    ASSERT_TRUE(WIFEXITED(status)) << driver.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << driver.output();
    const auto reported = driverSafetyReportedFiles(driver);
    for (const auto& [path, bytes] : other.expectedFiles()) {
        EXPECT_EQ(reported.at(path), hashing::md5StringHasher(bytes)) << path;
    }
    EXPECT_THAT(driver.linesStartingWith("LEFTOVER "), testing::IsEmpty());
}

}  // namespace
}  // namespace tolvan::content_system
