/*
 * Pins the numbers, names and mappings of the operation results, error classes, available
 * operations and update check modes. Results lead to error classes, error classes to sets of
 * possible operations, and those sets to arrays of names, while abort reasons lead back to
 * results. Much of it is table-driven, and integers are cast to the enumerations to reach values
 * without an enumerator. Depending on the function, such values are accepted, replaced by a
 * default, skipped or answered with an exception.
 */
#include "product_management/ProductOperationResults.h"
#include "fundamentals/AbortReason.h"
#include "product_management/AvailableOperations.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "product_management/UpdateCheckMode.h"
#include "test_support/Streamed.h"
#include "json/Object.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::product_management {
namespace {

using R = ProductOperationResult;
using E = ProductOperationError;
using O = AvailableOperations;

// Copies the names in the order of the array, so comparisons with the result check the order as
// well as the content.
std::vector<std::string> operationNames(O operations)
{
    std::vector<std::string> names;
    for (const std::string& name : toJsonArray(operations)) {
        names.push_back(name);
    }
    return names;
}

TEST(ProductOperationResultsTest, ErrorsAndRetriesOverTheWholeRange)
{
    const std::vector<int> errors = {3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 17, 18, 19, 20, 21, 22};
    // The numbers from -3 to 22 get an answer without an exception, including gaps such as 11, 14
    // and 16, which count as no error. Both functions agree for each of them.
    for (int number = -3; number < 23; ++number) {
        const bool expected = std::find(errors.begin(), errors.end(), number) != errors.end();
        EXPECT_EQ(isError(static_cast<R>(number)), expected) << number;
        EXPECT_EQ(isRetryAvailable(static_cast<R>(number)), expected) << number;
    }
    // 23 is the first number past the accepted range. Both functions have the same signature,
    // which lets one loop call them through pointers.
    for (const int number : {23, 24, 1000}) {
        for (const auto& check : {isError, isRetryAvailable}) {
            try {
                check(static_cast<R>(number));
                ADD_FAILURE() << number << " was accepted";
            } catch (const error_handling::TracedError& error) {
                EXPECT_EQ(error.message(), "Unknown ProductOperationResult value");
            }
        }
    }
}

TEST(ProductOperationResultsTest, ErrorClassesOfTheErrorResults)
{
    struct Row {
        R result;
        E error;
    };
    const Row rows[] = {
        {R::FailMiniManifestRetrieval, E::ServerProblem},  {R::ServerProblem, E::ServerProblem},
        {R::FailSanityCheckDownloaded, E::Broken},         {R::FailInvalidMiniManifest, E::Broken},
        {R::FailedRunningProcess, E::ConfiguringFailure},  {R::FailOutOfDiskSpace, E::OutOfSpace},
        {R::FailProductUninstalling, E::UninstallFailure}, {R::FailUnlinking, E::Unlinking},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(errorFromOperationResult(row.result), row.error) << row.result;
    }
    // One class for every error result, none for the others.
    EXPECT_EQ(errorsFromOperationResults().size(), 17U);
    // The size checked above equals the number of error values listed in the first test. isError()
    // also throws for numbers from 23 up, so an entry outside the range would fail here.
    for (const auto& [result, error] : errorsFromOperationResults()) {
        EXPECT_TRUE(isError(result)) << result;
    }
    // Results can share a class: two of them map to ServerProblem and two to Broken. So 17 results
    // reach at most 15 classes, and this table also covers classes that no result leads to.
    EXPECT_EQ(possibleOperationsForErrors().size(), 17U);
}

TEST(ProductOperationResultsTest, PossibleOperationsAsJsonArrays)
{
    struct Row {
        E error;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {E::OutOfSpace, {"uninstall", "retry"}},   {E::ChannelNotAvailable, {"changeBranch"}},
        {E::CloudSyncFailure, {"retryCloudSync"}}, {E::GameInSession, {"retry"}},
        {E::NotSupported, {"uninstall", "retry"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(operationNames(possibleOperationsForErrors().at(row.error)), row.names) << row.error;
    }
}

TEST(ProductOperationResultsTest, AbortReasonsMapToResults)
{
    using A = fundamentals::AbortReason;
    struct Row {
        A reason;
        R result;
    };
    // Shutdown, lost authorisation and uninstalling have results of their own. The other reasons,
    // among them None and the unknown value 42, fall back to AbortOnUserRequest.
    const Row rows[] = {
        {A::None, R::AbortOnUserRequest},
        {A::ClientShutdown, R::ClientShutdown},
        {A::UserRequestedSuspend, R::AbortOnUserRequest},
        {A::UserRequestedDelete, R::AbortOnUserRequest},
        {A::AuthLost, R::FailNotAuthorized},
        {A::ProductUninstalled, R::FailProductUninstalling},
        {static_cast<A>(42), R::AbortOnUserRequest},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(productOperationResultFromAbortReason(row.reason), row.result) << static_cast<int>(row.reason);
    }
}

TEST(ProductOperationResultsTest, TextFormsOfResultsAndErrors)
{
    EXPECT_EQ(test_support::streamed(R::FailOutOfDiskSpace), "FailOutOfDiskSpace");
    EXPECT_EQ(fmt::format("{}", R::FailOutOfDiskSpace), "FailOutOfDiskSpace");
    // The `r` format gives the raw number instead of the name.
    EXPECT_EQ(fmt::format("{:r}", R::FailOutOfDiskSpace), "5");
    // Names of errors begin with a small letter, while names of results match their enumerators.
    EXPECT_EQ(test_support::streamed(E::ConfiguringFailure), "configuringFailure");
    try {
        (void)test_support::streamed(static_cast<R>(14));
        // 14 lies in a gap: isError() accepts it as no error, but turning it into text throws.
        ADD_FAILURE() << "14 has a name";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Unrecognised conversion of the strong enumeration type ProductOperationResult(14) to its weak "
                     "type mapping.");
    }
    EXPECT_THROW((void)test_support::streamed(static_cast<E>(17)), std::logic_error);
}

TEST(ProductOperationResultsTest, ResultWithParametersKeepsThem)
{
    const ProductOperationResultWithParam plain(R::Success);
    EXPECT_TRUE(plain.params.empty());
    // The inner braces make one entry, the key "required" with the value 42. The value is stored
    // in a dynamic type, hence the explicit conversion when it is read back.
    const ProductOperationResultWithParam withParams(R::FailOutOfDiskSpace, {{"required", 42}});
    EXPECT_EQ(withParams.result, R::FailOutOfDiskSpace);
    EXPECT_EQ(withParams.params.at("required").convert<int>(), 42);
}

TEST(AvailableOperationsTest, JsonArraysOfOperationSets)
{
    struct Row {
        int bits;
        std::vector<std::string> names;
    };
    // Names come out from the lowest bit to the highest. 0x1008 is 0x8 (uninstall) and 0x1000
    // (retry). Bits without a name, 0x10 and 0x2000000, are skipped silently. 0x1FFFFEF has the
    // bits 0 to 24 set except 0x10, which gives 24 names.
    const Row rows[] = {
        {0x1008, {"uninstall", "retry"}},
        {0, {}},
        {0x10, {}},
        {0x1 | 0x4 | 0x2000000, {"install", "play"}},
        {0x1FFFFEF,
         {"install",
          "update",
          "play",
          "uninstall",
          "abortCloudSync",
          "abortInstall",
          "retryCloudSync",
          "abortUpdate",
          "changeBuild",
          "changeCloudSaves",
          "changeOverlay",
          "retry",
          "changeDlcs",
          "changeBranch",
          "changeLanguage",
          "addToLibrary",
          "removeFromLibrary",
          "showInstallationFolder",
          "importFolder",
          "verify",
          "linkExecutable",
          "unlinkExecutable",
          "showScreenshotsFolder",
          "togglePlayTasksSetting"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(operationNames(static_cast<O>(row.bits)), row.names) << row.bits;
    }
}

TEST(AvailableOperationsTest, FormattingOfSingleOperations)
{
    EXPECT_EQ(fmt::format("{}", O::changeBranch), "changeBranch");
    EXPECT_EQ(fmt::format("{:n}", O::changeBranch), "changeBranch");
    EXPECT_EQ(fmt::format("{:r}", O::changeBranch), "16384");
    EXPECT_EQ(fmt::format("{:f}", O::changeBranch), "16384 (changeBranch)");
    EXPECT_EQ(fmt::format("{:f}", O::retry), "4096 (retry)");
    // Formatting takes exactly one named operation. A combination such as 0x3 is refused, and so
    // are 0 and 0x10, which toJsonArray() turns into empty arrays.
    for (const int bits : {0x3, 0, 0x10}) {
        EXPECT_THROW((void)fmt::format("{}", static_cast<O>(bits)), std::out_of_range) << bits;
    }
    // fmt::runtime leaves the format string to be parsed at run time, so that an unsupported
    // specifier shows up as format_error here instead of possibly stopping the build.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), O::retry), fmt::format_error);
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:d}"), O::retry), fmt::format_error);
}

TEST(UpdateCheckModeTest, NamesNumbersAndUnknownValues)
{
    EXPECT_EQ(test_support::streamed(UpdateCheckMode::ForceCheck), "ForceCheck");
    EXPECT_EQ(fmt::format("{}", UpdateCheckMode::ForceUpdate), "ForceUpdate");
    EXPECT_EQ(fmt::format("{:r}", UpdateCheckMode::ForceCheck), "1");
    EXPECT_EQ(fmt::format("{:f}", UpdateCheckMode::Regular), "0 (Regular)");
    try {
        (void)fmt::format("{}", static_cast<UpdateCheckMode>(3));
        // An unknown mode is reported by a logic_error with the type and number in its text, as
        // for the operation results; AvailableOperations throws the derived out_of_range instead.
        ADD_FAILURE() << "3 has a name";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Unrecognised conversion of the strong enumeration type UpdateCheckMode(3) to its weak type "
                     "mapping.");
    }
}

}  // namespace
}  // namespace tolvan::product_management
