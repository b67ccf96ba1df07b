#include "file_system/Volumes.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/tests/FileSystemTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Path.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tolvan::file_system {
namespace {

using service_library::LogCapture;

unsigned long long freeBytes(const std::string& path)
{
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) {
        return 0;
    }
    return static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize;
}

// What the client answers for `path` is the free space of the volume that holds `folder`. Other
// programs write and remove files meanwhile, by gigabytes at once (a preallocated download): the
// answer is compared with the volume's free space measured just before and just after it, and lies
// between the two in a round that no change went back and forth in. Rounds are made until one is
// so; an answer of another volume, or none, is never between them.
void expectFreeSpaceOf(const std::string& path, const std::string& folder, const std::string& what)
{
    constexpr int rounds = 100;
    unsigned long long before = 0;
    unsigned long long answer = 0;
    unsigned long long after = 0;
    for (int round = 0; round < rounds; ++round) {
        before = freeBytes(folder);
        answer = freeSpaceForPath(path);
        after = freeBytes(folder);
        if (answer > 0 && answer >= std::min(before, after) && answer <= std::max(before, after)) {
            return;
        }
    }
    ADD_FAILURE() << what << ": " << answer << " bytes free, the volume of " << folder << " had " << before
                  << " before and " << after << " after, in each of " << rounds << " rounds";
}

TEST(VolumesTest, FreeSpaceOfPathsThatDoNotExistYet)
{
    test_support::TemporaryDirectory folder;
    test::writeFile(folder / "file", "x");
    const std::string here = folder.string();

    expectFreeSpaceOf((folder / "not/yet/there.bin").string(), here, "missing folders");
    expectFreeSpaceOf((folder / "file").string(), here, "existing file");
    expectFreeSpaceOf(folder.string(), here, "the folder itself");
    expectFreeSpaceOf("/nonexistent-tolvan/a/b", "/", "walks up to the root");
    expectFreeSpaceOf("~/nonexistent-tolvan/x", Poco::Path::home(), "home folder");
}

TEST(VolumesTest, FilesystemTypeOfExistingAndMissingPaths)
{
    test_support::TemporaryDirectory folder;
    EXPECT_FALSE(filesystem(folder.string()).empty());
    if (test::entryExists("/dev/shm")) {
        EXPECT_EQ(filesystem("/dev/shm"), FilesystemType("tmpfs"));
    }
    LogCapture capture;
    EXPECT_TRUE(filesystem((folder / "missing").string()).empty());
    EXPECT_TRUE(capture.contains("Got empty filesystem type for path '" + (folder / "missing").string() + "'"));
    EXPECT_EQ(fmt::format("[{:>6}]", FilesystemType("ext4")), "[  ext4]");
    EXPECT_EQ(fmt::format("[{:.2}]", FilesystemType("tmpfs")), "[tm]");
    EXPECT_THROW(isNtfs(FilesystemType("ntfs")), std::logic_error);
}

TEST(VolumesTest, DeviceNameOfTheNearestExistingAncestor)
{
    test_support::TemporaryDirectory folder;
    const std::string name = determineDeviceName(folder.string());
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(determineDeviceName((folder / "not/yet/there").string()), name);
    EXPECT_THROW(determineDeviceName("relative-nowhere-tolvan"), DirectoryError);
}

}  // namespace
}  // namespace tolvan::file_system
