#pragma once

#include "file_system/Path.h"
#include "fundamentals/Optional.h"
#include "fundamentals/Version.h"
#include "system_environment/GpuVendors.h"

#include <map>
#include <set>
#include <string>

// Where the executables of the product's own programs lie, the graphics drivers' versions and the
// machine's country. Stateless apart from a fixed map; any thread may ask.
namespace tolvan::system_environment {

using DriverVersions = std::map<GpuVendors, fundamentals::Optional<fundamentals::Version>>;

file_system::Path tolvanClientExePath(const file_system::Path& directory);
file_system::Path clientServiceExePath(const file_system::Path& directory);
// The companion programs are executables beside the client's own.
file_system::Path tolvanOverlayExePath();
file_system::Path tolvanUpdaterExePath();
// The four paths above, the client and its service in the given directory.
std::set<file_system::Path> allTolvanExePaths(const file_system::Path& directory);

// Not detected on this platform: Nvidia and Amd without a version (a Debug line per call).
DriverVersions gpuDriverVersions();
// Not known on this platform: empty (a Debug line per call).
fundamentals::Optional<std::string> country();

}  // namespace tolvan::system_environment
