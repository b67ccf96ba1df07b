#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace tolvan::json {
template <typename T>
class Array;
}

namespace tolvan::product_management {

// The operations that a game offers at a given moment, one bit each; a set is the bitwise OR of
// its operations. The values are fixed: sets built anywhere in the system must agree.
enum class AvailableOperations : std::int32_t {
    install = 0x1,
    update = 0x2,
    play = 0x4,
    uninstall = 0x8,
    abortCloudSync = 0x20,
    abortInstall = 0x40,
    retryCloudSync = 0x80,
    abortUpdate = 0x100,
    changeBuild = 0x200,
    changeCloudSaves = 0x400,
    changeOverlay = 0x800,
    retry = 0x1000,
    changeDlcs = 0x2000,
    changeBranch = 0x4000,
    changeLanguage = 0x8000,
    addToLibrary = 0x10000,
    removeFromLibrary = 0x20000,
    showInstallationFolder = 0x40000,
    importFolder = 0x80000,
    verify = 0x100000,
    linkExecutable = 0x200000,
    unlinkExecutable = 0x400000,
    showScreenshotsFolder = 0x800000,
    togglePlayTasksSetting = 0x1000000,
};

constexpr AvailableOperations operator|(AvailableOperations left, AvailableOperations right)
{
    return static_cast<AvailableOperations>(static_cast<std::int32_t>(left) | static_cast<std::int32_t>(right));
}
constexpr AvailableOperations operator&(AvailableOperations left, AvailableOperations right)
{
    return static_cast<AvailableOperations>(static_cast<std::int32_t>(left) & static_cast<std::int32_t>(right));
}
constexpr AvailableOperations& operator|=(AvailableOperations& left, AvailableOperations right)
{
    return left = left | right;
}

// Each single operation and its name, in ascending flag value; built once, kept for the process.
const std::map<AvailableOperations, std::string>& availableOperationNames();

// The names of the operations in the set, in ascending flag value; bits without a name are ignored.
json::Array<std::string> toJsonArray(const AvailableOperations& operations);

}  // namespace tolvan::product_management

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::product_management::AvailableOperations> {
    static constexpr std::string_view typeName = "AvailableOperations";
    // The name of a value that is exactly one operation; anything else (a combination, 0, 0x10)
    // throws std::out_of_range.
    static std::string toValueName(const tolvan::product_management::AvailableOperations& value);
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::product_management {

std::ostream& operator<<(std::ostream& stream, const AvailableOperations& value);

}  // namespace tolvan::product_management
