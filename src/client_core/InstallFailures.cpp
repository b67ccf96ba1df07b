#include "client_core/InstallFailures.h"

#include "client_core/jobs/JobEventHandler.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/ProductsInstalledExternally.h"
#include "preferences/Preferences.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"

#include <Poco/Exception.h>
#include <Poco/UUIDGenerator.h>
#include <fmt/format.h>

#include <exception>
#include <string>

namespace TolvanClient {

using tolvan::product_management::ProductOperationResult;

InstallFailureOutcome installFailureOutcome(ProductOperationResult result)
{
    switch (result) {
    case ProductOperationResult::Success:
    case ProductOperationResult::ClientShutdown:
    case ProductOperationResult::AbortOnUserRequest:
    // The user's uninstall of the game stopped it: what becomes of the game is the uninstall's.
    case ProductOperationResult::FailProductUninstalling:
        return InstallFailureOutcome::NotAFailure;
    case ProductOperationResult::FailConnectionProblem:
    // A file of the game that another program holds (the game running from the folder): its end
    // mends it.
    case ProductOperationResult::FailGameInSession:
        return InstallFailureOutcome::TriedAgain;
    default:
        return InstallFailureOutcome::EndsTheInstall;
    }
}

const std::string& thisStartOfTheClient()
{
    // Made once, at the first failure this start counts, and never changed.
    static const std::string start = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    return start;
}

InstallFailureVerdict judgeInstallFailure(const tolvan::fundamentals::ProductId& productId,
                                          ProductOperationResult result)
{
    return judgeInstallFailure(productId, result, thisStartOfTheClient());
}

InstallFailureVerdict judgeInstallFailure(const tolvan::fundamentals::ProductId& productId,
                                          ProductOperationResult result, const std::string& start)
{
    const InstallFailureOutcome outcome = installFailureOutcome(result);
    auto& preferences = tolvan::preferences::Preferences::Instance();
    const std::string& id = productId.str();
    unsigned int failures = 0;
    try {
        failures = preferences.installNetworkFailures(id);
        if (outcome == InstallFailureOutcome::TriedAgain) {
            // The bound is of starts: a start that tries the install again (its periodic check of
            // the stored products, the user asking again) and fails so again has counted already.
            if (failures != 0 && preferences.installNetworkFailureStart(id) == start) {
                return {outcome, fmt::format("it is tried again at the next start, try {} of {}", failures,
                                             installNetworkTries)};
            }
            preferences.setInstallNetworkFailures(id, failures + 1);
            preferences.setInstallNetworkFailureStart(id, start);
        } else if (result != ProductOperationResult::ClientShutdown) {
            // A success, a failure of another kind, or the user's own end of the install (its
            // cancel, its game's uninstall) ends the failures in a row; a stop leaves them.
            preferences.setInstallNetworkFailures(id, 0);
            preferences.setInstallNetworkFailureStart(id, {});
        }
    } catch (const std::exception& error) {
        // A count that cannot be kept bounds nothing: the failure ends the install.
        tolvan::service_library::Logger::Warning("The tries of the install of product {} could not be counted: {}",
                                                 productId.str(), error.what());
        failures = installNetworkTries;
    }
    switch (outcome) {
    case InstallFailureOutcome::NotAFailure:
        return {outcome, {}};
    case InstallFailureOutcome::TriedAgain:
        if (failures + 1 < installNetworkTries) {
            return {outcome, fmt::format("it is tried again at the next start, try {} of {}", failures + 1,
                                         installNetworkTries)};
        }
        try {
            preferences.setInstallNetworkFailures(id, 0);
            preferences.setInstallNetworkFailureStart(id, {});
        } catch (const std::exception&) {
            // Told above; the install ends all the same.
        }
        return {InstallFailureOutcome::EndsTheInstall,
                fmt::format("it failed so at {} starts in a row and is not tried again: install it again to retry",
                            installNetworkTries)};
    case InstallFailureOutcome::EndsTheInstall:
        break;
    }
    return {InstallFailureOutcome::EndsTheInstall, "it is not tried again: install it again to retry"};
}

InstallFailureVerdict judgeInstallTry(const tolvan::fundamentals::ProductId& productId)
{
    // The network's failure is the one the bound counts.
    return judgeInstallFailure(productId, ProductOperationResult::FailConnectionProblem, thisStartOfTheClient());
}

bool installRequestIsStored(const tolvan::fundamentals::ProductId& productId)
{
    try {
        tolvan::product_storage::tolvan_db::TolvanDb db("installRequestIsStored");
        const bool stored =
            tolvan::sql_fundamentals::hasEntry(db.session(), tolvan::product_modification::ProductState(productId)) ||
            tolvan::sql_fundamentals::hasEntry(db.session(),
                                               tolvan::product_management::ProductModificationTarget(productId));
        db.release();
        return stored;
    } catch (const std::exception& error) {
        tolvan::service_library::Logger::Warning("The stored install of product {} could not be looked up: {}",
                                                 productId.str(), error.what());
        return false;
    }
}

bool installRequestWaits(const tolvan::fundamentals::ProductId& productId)
{
    try {
        tolvan::product_modification::ProductState state(productId);
        tolvan::product_storage::tolvan_db::TolvanDb db("installRequestWaits");
        const bool stored = tolvan::sql_fundamentals::retrieveIfStored(db.session(), state);
        db.release();
        return stored &&
               state.installationState() == tolvan::product_modification::ProductInstallationState::RequestInstall;
    } catch (const std::exception& error) {
        tolvan::service_library::Logger::Warning("The stored install of product {} could not be looked up: {}",
                                                 productId.str(), error.what());
        return false;
    }
}

bool storeInstallRequest(const InstallRequest& request)
{
    using Result = tolvan::offline_products::AddOfflineProductResult;
    using tolvan::service_library::Logger;
    try {
        // The branch an install command asked for is in the settings already.
        const auto settings = tolvan::product_management::ProductSettings::storedSettingsOrDefault(
            tolvan::fundamentals::GameReleaseKey(request.productId));
        const tolvan::offline_products::MiniManifestContents contents(
            request.productId, request.folder, {}, request.language, request.name, {}, tolvan::fundamentals::nullOpt);
        Result result = Result::UnknownError;
        {
            tolvan::product_storage::tolvan_db::TolvanDb db("storeInstallRequest");
            result = tolvan::offline_products::addProductToInstall(contents, settings.selectedBranch,
                                                                   settings.branchPassword, db.session());
            db.release();
        }
        // Stored now, or waiting for its install already (an earlier start's request, a set-up).
        if (result == Result::OK || result == Result::ProductAlreadyAdded) {
            Logger::Info("The install of product {} into '{}' is stored for a later try.", request.productId.str(),
                         request.folder);
            return true;
        }
        Logger::Warning("The install of product {} was not stored for a later try: {}.", request.productId.str(),
                        tolvan::offline_products::AddOfflineProductResultToString(result));
    } catch (const std::exception& error) {
        Logger::Warning("The install of product {} could not be stored for a later try: {}", request.productId.str(),
                        error.what());
    }
    return false;
}

UnscheduledInstallVerdict judgeUnscheduledInstall(const InstallRequest& request, UnscheduledInstallCause cause,
                                                  bool storedBefore, ProductOperationResult result)
{
    UnscheduledInstallOutcome outcome = unscheduledInstallOutcome(cause, storedBefore);
    if (outcome == UnscheduledInstallOutcome::StoredAndTriedAgain && !storedBefore && !storeInstallRequest(request)) {
        // A request that cannot be stored runs at no later start either.
        outcome = UnscheduledInstallOutcome::NothingStored;
    }
    switch (outcome) {
    case UnscheduledInstallOutcome::StoredAndTriedAgain:
    case UnscheduledInstallOutcome::KeptAndTriedAgain:
        return {outcome, judgeInstallTry(request.productId)};
    case UnscheduledInstallOutcome::Forgotten:
        return {outcome, judgeInstallFailure(request.productId, result)};
    case UnscheduledInstallOutcome::NothingStored:
        break;
    }
    return {UnscheduledInstallOutcome::NothingStored, {InstallFailureOutcome::EndsTheInstall, {}}};
}

UnscheduledInstallOutcome unscheduledInstallOutcome(UnscheduledInstallCause cause, bool storedBefore)
{
    struct Row {
        UnscheduledInstallCause cause;
        bool storedBefore;
        UnscheduledInstallOutcome outcome;
    };
    static constexpr Row rows[] = {
        {UnscheduledInstallCause::Stall, true, UnscheduledInstallOutcome::StoredAndTriedAgain},
        {UnscheduledInstallCause::Stall, false, UnscheduledInstallOutcome::StoredAndTriedAgain},
        {UnscheduledInstallCause::NotForTheUser, true, UnscheduledInstallOutcome::Forgotten},
        {UnscheduledInstallCause::NotForTheUser, false, UnscheduledInstallOutcome::NothingStored},
    };
    for (const Row& row : rows) {
        if (row.cause == cause && row.storedBefore == storedBefore) {
            return row.outcome;
        }
    }
    // Anything else keeps what is stored, and stores nothing new.
    return storedBefore ? UnscheduledInstallOutcome::KeptAndTriedAgain : UnscheduledInstallOutcome::NothingStored;
}

UnscheduledInstallCause currentUnscheduledInstallCause()
{
    using tolvan::content_system::build_selection::BuildSelectionError;
    using tolvan::content_system::build_selection::RemoteManifestStatus;
    if (!std::current_exception()) {
        return UnscheduledInstallCause::Other;
    }
    // The build selection's own kinds first: the store answered that there is no build for the
    // user, or did not answer.
    try {
        throw;
    } catch (const BuildSelectionError& error) {
        switch (error.status()) {
        case RemoteManifestStatus::FetchFailed:
            return UnscheduledInstallCause::Stall;
        case RemoteManifestStatus::UnknownManifest:
        case RemoteManifestStatus::NoMatchingBuild:
            return UnscheduledInstallCause::NotForTheUser;
        case RemoteManifestStatus::Invalid:
            return UnscheduledInstallCause::Other;
        }
        return UnscheduledInstallCause::Other;
    } catch (...) {
        // By the result below.
    }
    struct Row {
        ProductOperationResult result;
        UnscheduledInstallCause cause;
    };
    static constexpr Row rows[] = {
        // No answer of the store or the CDNs (the details' stall, a time-out, a 5xx).
        {ProductOperationResult::FailConnectionProblem, UnscheduledInstallCause::Stall},
        // The store has no such game for the user (its details refused).
        {ProductOperationResult::FailProductNotFound, UnscheduledInstallCause::NotForTheUser},
        {ProductOperationResult::FailOutOfDiskSpace, UnscheduledInstallCause::NotForTheUser},
        {ProductOperationResult::FailNotSupported, UnscheduledInstallCause::NotForTheUser},
        // The folder refuses it (a link below the install root, no right to write).
        {ProductOperationResult::FailDiskAccessProblem, UnscheduledInstallCause::NotForTheUser},
    };
    ProductOperationResult result = ProductOperationResult::FailSanityCheckDownloaded;
    try {
        throw;
    } catch (...) {
        result = translateCurrentExceptionToProductOperationResult();
    }
    for (const Row& row : rows) {
        if (row.result == result) {
            return row.cause;
        }
    }
    return UnscheduledInstallCause::Other;
}

std::string reasonWithVerdict(const std::string& reason, const InstallFailureVerdict& verdict)
{
    if (verdict.told.empty()) {
        return reason;
    }
    return reason.empty() ? verdict.told : reason + "; " + verdict.told;
}

tolvan::product_management::ProductOperationResultWithParam
withVerdict(tolvan::product_management::ProductOperationResultWithParam result, const InstallFailureVerdict& verdict)
{
    if (verdict.told.empty()) {
        return result;
    }
    std::string reason;
    if (const auto given = result.params.find("reason"); given != result.params.end()) {
        try {
            reason = given->second.convert<std::string>();
        } catch (const Poco::Exception&) {
            reason.clear();
        }
    }
    if (reason.empty()) {
        reason = fmt::format("{}", result.result);
    }
    result.params["reason"] = reasonWithVerdict(reason, verdict);
    return result;
}

}  // namespace TolvanClient
