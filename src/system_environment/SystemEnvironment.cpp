/*
 * Builds the paths of the product's programs and gives fixed answers for the driver versions and
 * the country. The client and its service are placed in the caller's directory, the overlay and
 * the updater beside the running executable.
 */
#include "system_environment/SystemEnvironment.h"

#include "fundamentals/Constants.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <ostream>

namespace tolvan::system_environment {

using file_system::Path;
using service_library::Logger;

namespace {

// A companion program's name without the bundle ending it has on macOS.
std::string programName(const std::string& bundleName)
{
    // The length is cut off when the name really ends so: "QOV Tolvan Overlay.app" has 22
    // characters and keeps the first 18. A name without the ending comes back whole.
    constexpr std::string_view bundleEnding = ".app";
    return bundleName.ends_with(bundleEnding) ? bundleName.substr(0, bundleName.size() - bundleEnding.size())
                                              : bundleName;
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const GpuVendors& vendor)
{
    return fundamentals::enum_traits::writeTo(stream, vendor);
}

Path tolvanClientExePath(const Path& directory)
{
    return directory / fundamentals::constants::clientExecutable;
}

Path clientServiceExePath(const Path& directory)
{
    return directory / fundamentals::constants::clientServiceExecutable;
}

Path tolvanOverlayExePath()
{
    return Path(ApplicationEnvironment::GetExecutableDirectoryPath()) / programName("QOV Tolvan Overlay.app");
}

Path tolvanUpdaterExePath()
{
    return Path(ApplicationEnvironment::GetExecutableDirectoryPath()) /
           programName(fundamentals::constants::updaterExecutable);
}

std::set<Path> allTolvanExePaths(const Path& directory)
{
    // A set drops equal paths, so the result has four entries as long as the four paths differ.
    return {clientServiceExePath(directory), tolvanClientExePath(directory), tolvanOverlayExePath(),
            tolvanUpdaterExePath()};
}

DriverVersions gpuDriverVersions()
{
    Logger::Debug("GPU driver version detection is not implemented on macOS.");
    // Built once and returned by copy, so a caller may change its map freely. Intel has no entry:
    // look it up with find(), as at() would throw.
    static const DriverVersions versions = {{GpuVendors::Nvidia, {}}, {GpuVendors::Amd, {}}};
    return versions;
}

fundamentals::Optional<std::string> country()
{
    Logger::Debug("Geolocation support is not implemented on macOS.");
    return {};
}

}  // namespace tolvan::system_environment
