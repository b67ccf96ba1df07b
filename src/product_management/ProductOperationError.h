/*
 * Pairs the user-facing failure classes with explicit numbers and text names. The enumeration
 * comes first, then the EnumTraits specialisation that lists a name for each value, then the
 * stream operator that writes through those traits. The specialisation stands ahead of the
 * operator because it has to be declared before code that would instantiate the general template
 * for this enumeration.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::product_management {

// The failures of a product operation as the pages show them.
enum class ProductOperationError : std::int32_t {
    // Zero is a real failure here, so a value-initialised ProductOperationError reads as a disk
    // problem, not as "no error".
    DiskAccessProblem = 0,
    OutOfSpace = 1,
    ServerProblem = 2,
    Broken = 3,
    GameInSession = 4,
    ImportFailure = 5,
    // No row of errorsFromOperationResults leads to this class or to ChannelNotAvailable, so a
    // ProductOperationResult cannot be turned into either.
    CloudSyncFailure = 6,
    ChannelNotAvailable = 7,
    ManualGameAdding = 8,
    ManualGameRemoving = 9,
    Linking = 10,
    Unlinking = 11,
    UninstallFailure = 12,
    NotSupported = 13,
    ConnectionProblem = 14,
    NotAuthorized = 15,
    ConfiguringFailure = 16,
};

}  // namespace tolvan::product_management

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::product_management::ProductOperationError>
    : ValueNameTable<tolvan::product_management::ProductOperationError> {
    using E = tolvan::product_management::ProductOperationError;
    static constexpr std::string_view typeName = "ProductOperationError";
    // The names begin in lower case, unlike those of ProductOperationResult: OutOfSpace is listed
    // as "outOfSpace". A new enumerator needs a row here too.
    static constexpr ValueName<E> valueNames[] = {
        {E::DiskAccessProblem, "diskAccessProblem"},
        {E::OutOfSpace, "outOfSpace"},
        {E::ServerProblem, "serverProblem"},
        {E::Broken, "broken"},
        {E::GameInSession, "gameInSession"},
        {E::ImportFailure, "importFailure"},
        {E::CloudSyncFailure, "cloudSyncFailure"},
        {E::ChannelNotAvailable, "channelNotAvailable"},
        {E::ManualGameAdding, "manualGameAdding"},
        {E::ManualGameRemoving, "manualGameRemoving"},
        {E::Linking, "linking"},
        {E::Unlinking, "unlinking"},
        {E::UninstallFailure, "uninstallFailure"},
        {E::NotSupported, "notSupported"},
        {E::ConnectionProblem, "connectionProblem"},
        {E::NotAuthorized, "notAuthorized"},
        {E::ConfiguringFailure, "configuringFailure"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::product_management {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const ProductOperationError& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::product_management
