#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tolvan::user_library::internals {

// The client features a release offers, as flags. 64 is not a feature of its own.
enum class AvailableFeatures : std::uint32_t {
    None = 0,
    CloudSaves = 1,
    Overlay = 2,
    CloudStorageBackupDownload = 4,
    ChangeBuild = 8,
    ChangeDlcs = 16,
    ChangeBranch = 32,
    ChangeLanguage = 128,
    ShowInstallationFolder = 256,
    ImportFolder = 512,
    Verify = 1024,
    LinkExecutable = 2048,
    UnlinkExecutable = 4096,
    ShowScreenshotsFolder = 8192,
    DownloadGoodies = 16384,
};

constexpr AvailableFeatures operator|(AvailableFeatures left, AvailableFeatures right)
{
    return static_cast<AvailableFeatures>(static_cast<std::uint32_t>(left) | static_cast<std::uint32_t>(right));
}

constexpr AvailableFeatures operator&(AvailableFeatures left, AvailableFeatures right)
{
    return static_cast<AvailableFeatures>(static_cast<std::uint32_t>(left) & static_cast<std::uint32_t>(right));
}

// The names the pages know the features by, in ascending flag order.
const std::map<AvailableFeatures, std::string>& availableFeatureNames();

}  // namespace tolvan::user_library::internals
