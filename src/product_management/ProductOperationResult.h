/*
 * Numbers the ways a product operation can end and gives each a text name. Success, stops on
 * request and failures share one enumeration, and the values themselves do not tell them apart;
 * isError does that from the number. The traits specialisation supplies the names, and the stream
 * operator writes through it.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::product_management {

// The outcome of a product operation.
enum class ProductOperationResult : std::int32_t {
    // A value-initialised result is therefore Success.
    Success = 0,
    ClientShutdown = 1,
    AbortOnUserRequest = 2,
    FailGameInSession = 3,
    FailDiskAccessProblem = 4,
    FailOutOfDiskSpace = 5,
    FailedRunningProcess = 6,
    FailConnectionProblem = 7,
    FailNotAuthorized = 8,
    ServerProblem = 9,
    FailMiniManifestRetrieval = 10,
    // Despite its prefix this result does not count as an error: isError gives false for 11, and
    // errorsFromOperationResults has no row for it.
    FailProductNotFound = 11,
    FailSanityCheckDownloaded = 12,
    FailInvalidMiniManifest = 13,
    // The numbers 14 and 16 name no result. Values serve as bit positions in
    // productOperationErrorBits, so renumbering one changes what isError says of it.
    FailProductUninstalling = 15,
    FailImportGame = 17,
    FailNotSupported = 18,
    FailManualGameAdding = 19,
    FailManualGameRemoving = 20,
    FailLinking = 21,
    // The highest number in use. A result numbered 23 makes isError throw until
    // productOperationResultEnd is raised; if it is an error, it also needs a bit and a row in the
    // class table.
    FailUnlinking = 22,
};

}  // namespace tolvan::product_management

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::product_management::ProductOperationResult>
    : ValueNameTable<tolvan::product_management::ProductOperationResult> {
    using E = tolvan::product_management::ProductOperationResult;
    static constexpr std::string_view typeName = "ProductOperationResult";
    // Here the names match the enumerators letter for letter, capitals included.
    static constexpr ValueName<E> valueNames[] = {
        {E::Success, "Success"},
        {E::ClientShutdown, "ClientShutdown"},
        {E::AbortOnUserRequest, "AbortOnUserRequest"},
        {E::FailGameInSession, "FailGameInSession"},
        {E::FailDiskAccessProblem, "FailDiskAccessProblem"},
        {E::FailOutOfDiskSpace, "FailOutOfDiskSpace"},
        {E::FailedRunningProcess, "FailedRunningProcess"},
        {E::FailConnectionProblem, "FailConnectionProblem"},
        {E::FailNotAuthorized, "FailNotAuthorized"},
        {E::ServerProblem, "ServerProblem"},
        {E::FailMiniManifestRetrieval, "FailMiniManifestRetrieval"},
        {E::FailProductNotFound, "FailProductNotFound"},
        {E::FailSanityCheckDownloaded, "FailSanityCheckDownloaded"},
        {E::FailInvalidMiniManifest, "FailInvalidMiniManifest"},
        {E::FailProductUninstalling, "FailProductUninstalling"},
        {E::FailImportGame, "FailImportGame"},
        {E::FailNotSupported, "FailNotSupported"},
        {E::FailManualGameAdding, "FailManualGameAdding"},
        {E::FailManualGameRemoving, "FailManualGameRemoving"},
        {E::FailLinking, "FailLinking"},
        {E::FailUnlinking, "FailUnlinking"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::product_management {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const ProductOperationResult& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::product_management
