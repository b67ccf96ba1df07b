#include "client_core/InstallFailures.h"

#include "fundamentals/EnumTraits.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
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

InstallFailureVerdict judgeInstallFailure(const tolvan::fundamentals::ProductId& productId,
                                          ProductOperationResult result)
{
    const InstallFailureOutcome outcome = installFailureOutcome(result);
    auto& preferences = tolvan::preferences::Preferences::Instance();
    const std::string& id = productId.str();
    unsigned int failures = 0;
    try {
        failures = preferences.installNetworkFailures(id);
        if (outcome == InstallFailureOutcome::TriedAgain) {
            preferences.setInstallNetworkFailures(id, failures + 1);
        } else if (outcome == InstallFailureOutcome::EndsTheInstall || result == ProductOperationResult::Success) {
            preferences.setInstallNetworkFailures(id, 0);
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
