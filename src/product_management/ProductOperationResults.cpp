/*
 * Leads from an operation's result to its error class and on to the operations offered for that
 * class. isError decides from a bit mask whether a result is an error, errorFromOperationResult
 * then finds its class, and possibleOperationsForErrors is keyed by that class. The mask and the
 * class table state the same set of 17 results separately, so a new error has to be added to both.
 */
#include "product_management/ProductOperationResults.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortReason.h"

#include <cstdint>
#include <utility>

namespace tolvan::product_management {

namespace {

using R = ProductOperationResult;
using E = ProductOperationError;

// Bit n set when result number n is an error.
constexpr std::uint32_t productOperationErrorBits = (1U << 3U) | (1U << 4U) | (1U << 5U) | (1U << 6U) | (1U << 7U) |
                                                    (1U << 8U) | (1U << 9U) | (1U << 10U) | (1U << 12U) | (1U << 13U) |
                                                    (1U << 15U) | (1U << 17U) | (1U << 18U) | (1U << 19U) |
                                                    (1U << 20U) | (1U << 21U) | (1U << 22U);
// One past the highest result number, 22. It also keeps the shift in isError below the 32 bits of
// the mask.
constexpr std::int32_t productOperationResultEnd = 23;

// The array size is deduced from the braced rows, so callers name just the key and value types.
template <typename Key, typename Value, std::size_t size>
std::map<Key, Value> productOperationTable(const std::pair<Key, Value> (&entries)[size])
{
    std::map<Key, Value> table;
    for (const auto& [key, value] : entries) {
        // If two rows had the same key, emplace would keep the first and drop the second without
        // notice.
        table.emplace(key, value);
    }
    return table;
}

}  // namespace

const std::map<ProductOperationResult, ProductOperationError>& errorsFromOperationResults()
{
    // Several results may share a class: ServerProblem and FailMiniManifestRetrieval both give
    // E::ServerProblem, and the two results for bad content both give E::Broken.
    static const std::map<R, E> table = productOperationTable<R, E>({
        {R::FailGameInSession, E::GameInSession},
        {R::FailDiskAccessProblem, E::DiskAccessProblem},
        {R::FailOutOfDiskSpace, E::OutOfSpace},
        {R::FailedRunningProcess, E::ConfiguringFailure},
        {R::FailConnectionProblem, E::ConnectionProblem},
        {R::FailNotAuthorized, E::NotAuthorized},
        {R::ServerProblem, E::ServerProblem},
        {R::FailMiniManifestRetrieval, E::ServerProblem},
        {R::FailSanityCheckDownloaded, E::Broken},
        {R::FailInvalidMiniManifest, E::Broken},
        {R::FailProductUninstalling, E::UninstallFailure},
        {R::FailImportGame, E::ImportFailure},
        {R::FailNotSupported, E::NotSupported},
        {R::FailManualGameAdding, E::ManualGameAdding},
        {R::FailManualGameRemoving, E::ManualGameRemoving},
        {R::FailLinking, E::Linking},
        {R::FailUnlinking, E::Unlinking},
    });
    return table;
}

ProductOperationError errorFromOperationResult(ProductOperationResult result)
{
    // at() throws std::out_of_range for a result without a row, such as Success or
    // FailProductNotFound.
    return errorsFromOperationResults().at(result);
}

const std::map<ProductOperationError, AvailableOperations>& possibleOperationsForErrors()
{
    using O = AvailableOperations;
    constexpr O uninstallOrRetry = O::uninstall | O::retry;
    // All 17 error classes have a row. CloudSyncFailure and ChannelNotAvailable are the two
    // without the plain retry operation.
    static const std::map<E, O> table = productOperationTable<E, O>({
        {E::DiskAccessProblem, uninstallOrRetry},
        {E::OutOfSpace, uninstallOrRetry},
        {E::ServerProblem, uninstallOrRetry},
        {E::Broken, uninstallOrRetry},
        {E::GameInSession, O::retry},
        {E::ImportFailure, O::retry},
        {E::CloudSyncFailure, O::retryCloudSync},
        {E::ChannelNotAvailable, O::changeBranch},
        {E::ManualGameAdding, O::retry},
        {E::ManualGameRemoving, O::retry},
        {E::Linking, O::retry},
        {E::Unlinking, O::retry},
        {E::UninstallFailure, O::retry},
        {E::NotSupported, uninstallOrRetry},
        {E::ConnectionProblem, O::retry},
        {E::NotAuthorized, O::retry},
        {E::ConfiguringFailure, O::retry},
    });
    return table;
}

bool isError(ProductOperationResult result)
{
    const auto number = static_cast<std::int32_t>(result);
    if (number >= productOperationResultEnd) {
        throw error_handling::TracedError("Unknown ProductOperationResult value");
    }
    // A negative number names no result; it is no error, and it must not reach the shift.
    if (number < 0) {
        return false;
    }
    // FailConnectionProblem is 7: bit 7 is set, so the answer is true. FailProductNotFound is 11:
    // bit 11 is clear, so it is false.
    return ((productOperationErrorBits >> static_cast<std::uint32_t>(number)) & 1U) != 0;
}

bool isRetryAvailable(ProductOperationResult result)
{
    // This agrees with the operations table, where every class that a result maps to has retry
    // among its operations.
    return isError(result);
}

ProductOperationResult productOperationResultFromAbortReason(fundamentals::AbortReason reason)
{
    // Lost authorisation and an uninstalled product become results 8 and 15, which isError counts
    // as errors. A client shutdown and the default give 1 and 2, which it does not.
    switch (reason) {
    case fundamentals::AbortReason::ClientShutdown:
        return R::ClientShutdown;
    case fundamentals::AbortReason::AuthLost:
        return R::FailNotAuthorized;
    case fundamentals::AbortReason::ProductUninstalled:
        return R::FailProductUninstalling;
    default:
        return R::AbortOnUserRequest;
    }
}

}  // namespace tolvan::product_management
