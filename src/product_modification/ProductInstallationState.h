#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::product_modification {

// What of a product is on disk.
enum class ProductInstallationState : std::int32_t {
    None = 0,
    OfflineUnplayable = 1,
    Offline = 2,
    Installed = 3,
    UpdatingUnplayable = 4,
    Broken = 5,
    MissingMinimanifest = 6,
    InstalledUpdatedOutsideClient = 8,
    RequestInstall = 9,
};

}  // namespace tolvan::product_modification

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::product_modification::ProductInstallationState>
    : ValueNameTable<tolvan::product_modification::ProductInstallationState> {
    using E = tolvan::product_modification::ProductInstallationState;
    static constexpr std::string_view typeName = "ProductInstallationState";
    static constexpr ValueName<E> valueNames[] = {
        {E::None, "none"},
        {E::OfflineUnplayable, "offlineUnplayable"},
        {E::Offline, "offline"},
        {E::Installed, "installed"},
        {E::UpdatingUnplayable, "updatingUnplayable"},
        {E::Broken, "broken"},
        {E::MissingMinimanifest, "missingMinimanifest"},
        {E::InstalledUpdatedOutsideClient, "installedUpdatedOutsideClient"},
        {E::RequestInstall, "requestInstall"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::product_modification {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const ProductInstallationState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::product_modification
