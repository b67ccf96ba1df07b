/*
 * Checks the program paths, the fixed answers for drivers and country, and the text forms of the
 * vendors. Expected companion paths are built from the running test's own directory, so the tests
 * do not depend on where they are installed.
 */
#include "system_environment/SystemEnvironment.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/LogCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

namespace tolvan::system_environment {
namespace {

using file_system::Path;

TEST(SystemEnvironmentTest, ExecutablePaths)
{
    const Path directory("/opt/tolvan/bin");
    const Path beside(ApplicationEnvironment::GetExecutableDirectoryPath());
    EXPECT_EQ(tolvanClientExePath(directory).string(), "/opt/tolvan/bin/tolvan-client");
    EXPECT_EQ(clientServiceExePath(directory).string(), "/opt/tolvan/bin/com.qov.tolvan.ClientService");
    EXPECT_EQ(tolvanOverlayExePath(), beside / "QOV Tolvan Overlay");
    EXPECT_EQ(tolvanUpdaterExePath(), beside / "TolvanUpdater");
    const std::set<Path> expected = {directory / "com.qov.tolvan.ClientService", directory / "tolvan-client",
                                     beside / "QOV Tolvan Overlay", beside / "TolvanUpdater"};
    EXPECT_EQ(allTolvanExePaths(directory), expected);
    // With the companions' own directory given, all four programs share one parent and must still
    // be four distinct entries.
    EXPECT_EQ(allTolvanExePaths(beside).size(), 4u);
}

TEST(SystemEnvironmentTest, DriverVersionsAndCountryAreNotDetected)
{
    service_library::LogCapture capture(7);
    DriverVersions versions = gpuDriverVersions();
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_FALSE(versions.at(GpuVendors::Nvidia).hasValue());
    EXPECT_FALSE(versions.at(GpuVendors::Amd).hasValue());
    // Changes the returned copy; the next call must still give both vendors, which shows that the
    // static map is untouched.
    versions.erase(GpuVendors::Amd);
    EXPECT_EQ(gpuDriverVersions().size(), 2u);
    // One line for each of the two calls: the message is not limited to the first.
    EXPECT_EQ(capture.count("GPU driver version detection is not implemented on macOS."), 2u);
    EXPECT_FALSE(country().hasValue());
    EXPECT_TRUE(capture.contains("Geolocation support is not implemented on macOS."));
}

TEST(SystemEnvironmentTest, VendorTextForms)
{
    // The plain form gives the name, "r" the number, and "f" the number with the name.
    EXPECT_EQ(fmt::format("{} {:r} {:f}", GpuVendors::Amd, GpuVendors::Intel, GpuVendors::Nvidia), "Amd 2 0 (Nvidia)");
    std::ostringstream stream;
    stream << GpuVendors::Intel;
    EXPECT_EQ(stream.str(), "Intel");
    // 3 is a legal value of the enum's fixed underlying type but has no row in the name table, so
    // formatting it throws.
    EXPECT_THROW(static_cast<void>(fmt::format("{}", static_cast<GpuVendors>(3))), std::logic_error);
}

}  // namespace
}  // namespace tolvan::system_environment
