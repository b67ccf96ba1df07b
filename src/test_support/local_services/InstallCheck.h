#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvan::test_support::local_services {

struct InstallCheck {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    // One text per file that is missing or whose MD5 differs from its manifest's.
    std::vector<std::string> problems;
};

// Checks the install folder of the sample game against the manifests of the build in the sample
// catalogue of the data folder: every file of the build's depots of the given products must lie at
// its path below the folder with the MD5 its depot manifest names. Throws std::runtime_error when
// the folder holds no catalogue or not that build.
InstallCheck checkSampleInstall(const std::filesystem::path& dataFolder, const std::filesystem::path& installFolder,
                                std::uint64_t buildId, const std::vector<std::string>& productIds);

}  // namespace tolvan::test_support::local_services
