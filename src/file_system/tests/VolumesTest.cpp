#include "file_system/Volumes.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/tests/FileSystemTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Path.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/statvfs.h>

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

// Other tests write while these run: free space is compared with room for that.
void expectAbout(unsigned long long actual, unsigned long long expected, const std::string& what)
{
    constexpr unsigned long long slack = 512ull * 1024 * 1024;
    EXPECT_GT(actual, 0u) << what;
    EXPECT_LT(actual > expected ? actual - expected : expected - actual, slack) << what;
}

TEST(VolumesTest, FreeSpaceOfPathsThatDoNotExistYet)
{
    test_support::TemporaryDirectory folder;
    test::writeFile(folder / "file", "x");
    const unsigned long long here = freeBytes(folder.string());

    expectAbout(freeSpaceForPath((folder / "not/yet/there.bin").string()), here, "missing folders");
    expectAbout(freeSpaceForPath((folder / "file").string()), here, "existing file");
    expectAbout(freeSpaceForPath(folder.string()), here, "the folder itself");
    expectAbout(freeSpaceForPath("/nonexistent-tolvan/a/b"), freeBytes("/"), "walks up to the root");
    expectAbout(freeSpaceForPath("~/nonexistent-tolvan/x"), freeBytes(Poco::Path::home()), "home folder");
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
