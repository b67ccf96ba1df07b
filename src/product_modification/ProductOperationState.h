#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::product_modification {

// What is being done to a product on disk.
enum class ProductOperationState : std::int32_t {
    Nothing = 0,
    InstallPending = 1,
    Installing = 2,
    Updating = 3,
    Uninstalling = 4,
    OfflineGameProcessing = 5,
    Repairing = 6,
    DlcChange = 7,
    LanguageChange = 8,
};

}  // namespace tolvan::product_modification

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::product_modification::ProductOperationState>
    : ValueNameTable<tolvan::product_modification::ProductOperationState> {
    using E = tolvan::product_modification::ProductOperationState;
    static constexpr std::string_view typeName = "ProductOperationState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Nothing, "nothing"},
        {E::InstallPending, "installPending"},
        {E::Installing, "installing"},
        {E::Updating, "updating"},
        {E::Uninstalling, "uninstalling"},
        {E::OfflineGameProcessing, "offlineGameProcessing"},
        {E::Repairing, "repairing"},
        {E::DlcChange, "dlcChange"},
        {E::LanguageChange, "languageChange"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::product_modification {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const ProductOperationState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::product_modification
