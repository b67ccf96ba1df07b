#include "client_core/InstallFailures.h"

#include "content_system/build_selection/BuildSelectionError.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/ProductId.h"
#include "preferences/Preferences.h"
#include "product_management/ProductManagementErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::product_management::ProductOperationResult;

struct InstallFailureRow {
    ProductOperationResult result;
    InstallFailureOutcome outcome;
};

// The one table: a network failure is tried again, a stop is none, anything else ends the install.
TEST(InstallFailuresTest, EveryResultHasItsOutcome)
{
    const std::vector<InstallFailureRow> rows = {
        {ProductOperationResult::Success, InstallFailureOutcome::NotAFailure},
        {ProductOperationResult::ClientShutdown, InstallFailureOutcome::NotAFailure},
        {ProductOperationResult::AbortOnUserRequest, InstallFailureOutcome::NotAFailure},
        {ProductOperationResult::FailProductUninstalling, InstallFailureOutcome::NotAFailure},
        {ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain},
        {ProductOperationResult::FailNotAuthorized, InstallFailureOutcome::EndsTheInstall},
        {ProductOperationResult::FailProductNotFound, InstallFailureOutcome::EndsTheInstall},
        {ProductOperationResult::ServerProblem, InstallFailureOutcome::EndsTheInstall},
        {ProductOperationResult::FailDiskAccessProblem, InstallFailureOutcome::EndsTheInstall},
        {ProductOperationResult::FailOutOfDiskSpace, InstallFailureOutcome::EndsTheInstall},
        {ProductOperationResult::FailInvalidMiniManifest, InstallFailureOutcome::EndsTheInstall},
        {ProductOperationResult::FailSanityCheckDownloaded, InstallFailureOutcome::EndsTheInstall},
        {ProductOperationResult::FailGameInSession, InstallFailureOutcome::TriedAgain},
        {ProductOperationResult::FailedRunningProcess, InstallFailureOutcome::EndsTheInstall},
        {ProductOperationResult::FailNotSupported, InstallFailureOutcome::EndsTheInstall},
        {static_cast<ProductOperationResult>(99), InstallFailureOutcome::EndsTheInstall},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(installFailureOutcome(row.result), row.outcome) << static_cast<int>(row.result);
    }
}

struct UnscheduledCauseRow {
    const char* name;
    std::function<void()> raise;
    UnscheduledInstallCause cause;
};

// Only what time may mend is a stall; what the store or the folder refuse the user cannot have;
// anything else is neither.
TEST(InstallFailuresTest, AnInstallWhoseJobCouldNotBeMadeIsJudgedByItsCause)
{
    using tolvan::content_system::build_selection::BuildSelectionError;
    using tolvan::content_system::build_selection::RemoteManifestStatus;
    const tolvan::fundamentals::ProductId product("77003");
    const std::vector<UnscheduledCauseRow> rows = {
        {"no answer", [] { throw tolvan::content_system_base::ConnectionProblemError("no answer"); },
         UnscheduledInstallCause::Stall},
        {"the CDNs did not answer", [] { throw BuildSelectionError("none", RemoteManifestStatus::FetchFailed); },
         UnscheduledInstallCause::Stall},
        {"no build listed", [] { throw BuildSelectionError("none", RemoteManifestStatus::UnknownManifest); },
         UnscheduledInstallCause::NotForTheUser},
        {"no build for this system", [] { throw BuildSelectionError("none", RemoteManifestStatus::NoMatchingBuild); },
         UnscheduledInstallCause::NotForTheUser},
        {"the store's list unreadable", [] { throw BuildSelectionError("none", RemoteManifestStatus::Invalid); },
         UnscheduledInstallCause::Other},
        {"details refused", [&product] { throw tolvan::product_management::ProductNotFoundError(product, "refused"); },
         UnscheduledInstallCause::NotForTheUser},
        {"no room", [] { throw tolvan::content_system_base::OutOfDiskSpaceError("full", "disk", 2048, 0); },
         UnscheduledInstallCause::NotForTheUser},
        {"anything else", [] { throw std::runtime_error("odd"); }, UnscheduledInstallCause::Other},
    };
    for (const auto& row : rows) {
        try {
            row.raise();
            ADD_FAILURE() << row.name << " raised nothing";
        } catch (...) {
            EXPECT_EQ(currentUnscheduledInstallCause(), row.cause) << row.name;
        }
    }
    EXPECT_EQ(currentUnscheduledInstallCause(), UnscheduledInstallCause::Other) << "outside an error";
}

// A stall stores what was not stored; what the user cannot have is never stored and is forgotten
// when it was; anything else keeps what is stored.
TEST(InstallFailuresTest, WhatBecomesOfAnInstallWhoseJobCouldNotBeMadeIsOneTable)
{
    using Cause = UnscheduledInstallCause;
    using Outcome = UnscheduledInstallOutcome;
    EXPECT_EQ(unscheduledInstallOutcome(Cause::Stall, false), Outcome::StoredAndTriedAgain);
    EXPECT_EQ(unscheduledInstallOutcome(Cause::Stall, true), Outcome::StoredAndTriedAgain);
    EXPECT_EQ(unscheduledInstallOutcome(Cause::NotForTheUser, false), Outcome::NothingStored);
    EXPECT_EQ(unscheduledInstallOutcome(Cause::NotForTheUser, true), Outcome::Forgotten);
    EXPECT_EQ(unscheduledInstallOutcome(Cause::Other, false), Outcome::NothingStored);
    EXPECT_EQ(unscheduledInstallOutcome(Cause::Other, true), Outcome::KeptAndTriedAgain);
    EXPECT_EQ(unscheduledInstallOutcome(static_cast<Cause>(99), true), Outcome::KeptAndTriedAgain);
    EXPECT_EQ(unscheduledInstallOutcome(static_cast<Cause>(99), false), Outcome::NothingStored);
}

struct VerdictStep {
    ProductOperationResult result;
    InstallFailureOutcome outcome;
    std::string told;
};

// Starts in a row, each ending the product's install with a result: a network failure is tried
// again at most installNetworkTries starts in a row, then ends the install; a success or another
// failure starts the count afresh, a stop leaves it.
TEST(InstallFailuresTest, ANetworkFailureIsTriedAgainWithinItsBound)
{
    const tolvan::fundamentals::ProductId product("77001");
    tolvan::preferences::Preferences::Instance().setInstallNetworkFailures(product.str(), 0);
    const std::string again1 = "it is tried again at the next start, try 1 of 3";
    const std::string again2 = "it is tried again at the next start, try 2 of 3";
    const std::string ended = "it failed so at 3 starts in a row and is not tried again: install it again to retry";
    const std::vector<VerdictStep> steps = {
        {ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again1},
        {ProductOperationResult::ClientShutdown, InstallFailureOutcome::NotAFailure, ""},
        {ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again2},
        {ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::EndsTheInstall, ended},
        // Asked for again by the user: counted afresh.
        {ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again1},
        {ProductOperationResult::Success, InstallFailureOutcome::NotAFailure, ""},
        {ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again1},
        {ProductOperationResult::FailDiskAccessProblem, InstallFailureOutcome::EndsTheInstall,
         "it is not tried again: install it again to retry"},
        {ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again1},
    };
    for (std::size_t index = 0; index < steps.size(); ++index) {
        // Each step is a start of its own.
        const InstallFailureVerdict verdict =
            judgeInstallFailure(product, steps[index].result, "start " + std::to_string(index));
        EXPECT_EQ(verdict.outcome, steps[index].outcome) << "step " << index;
        EXPECT_EQ(verdict.told, steps[index].told) << "step " << index;
    }
    // The count is the product's own, and survives the process in the per-user file.
    EXPECT_EQ(tolvan::preferences::Preferences::Instance().installNetworkFailures(product.str()), 1U);
    EXPECT_EQ(tolvan::preferences::Preferences::Instance().installNetworkFailures("77002"), 0U);
}

struct StartStep {
    std::string start;
    ProductOperationResult result;
    InstallFailureOutcome outcome;
    std::string told;
};

// The bound is of starts: a start that tries the install again and fails so again (its periodic
// check of the stored products, the user asking again) counts once; the user's own end of the
// install (its cancel, its game's uninstall) ends the failures in a row, so that an install asked
// for later is counted afresh.
TEST(InstallFailuresTest, AStartCountsOnceAndTheUsersEndStartsTheCountAfresh)
{
    const tolvan::fundamentals::ProductId product("77003");
    auto& preferences = tolvan::preferences::Preferences::Instance();
    preferences.setInstallNetworkFailures(product.str(), 0);
    preferences.setInstallNetworkFailureStart(product.str(), {});
    const std::string again1 = "it is tried again at the next start, try 1 of 3";
    const std::string again2 = "it is tried again at the next start, try 2 of 3";
    const std::string ended = "it failed so at 3 starts in a row and is not tried again: install it again to retry";
    const std::vector<StartStep> steps = {
        {"a", ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again1},
        {"a", ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again1},
        {"a", ProductOperationResult::FailGameInSession, InstallFailureOutcome::TriedAgain, again1},
        {"a", ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again1},
        {"b", ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again2},
        {"b", ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again2},
        // The user cancels it; an install asked for later starts afresh.
        {"b", ProductOperationResult::AbortOnUserRequest, InstallFailureOutcome::NotAFailure, ""},
        {"c", ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again1},
        {"d", ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again2},
        // The game's uninstall ends it, told as no failure of its own.
        {"d", ProductOperationResult::FailProductUninstalling, InstallFailureOutcome::NotAFailure, ""},
        {"e", ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again1},
        {"f", ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again2},
        // A stop leaves the count.
        {"f", ProductOperationResult::ClientShutdown, InstallFailureOutcome::NotAFailure, ""},
        {"g", ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::EndsTheInstall, ended},
        {"g", ProductOperationResult::FailConnectionProblem, InstallFailureOutcome::TriedAgain, again1},
    };
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const StartStep& step = steps[index];
        const InstallFailureVerdict verdict = judgeInstallFailure(product, step.result, step.start);
        EXPECT_EQ(verdict.outcome, step.outcome) << "step " << index;
        EXPECT_EQ(verdict.told, step.told) << "step " << index;
    }
    EXPECT_EQ(preferences.installNetworkFailures(product.str()), 1U);
    EXPECT_EQ(preferences.installNetworkFailureStart(product.str()), "g");
    // This start is one text for the process's life.
    EXPECT_FALSE(thisStartOfTheClient().empty());
    EXPECT_EQ(&thisStartOfTheClient(), &thisStartOfTheClient());
}

TEST(InstallFailuresTest, TheLineSaysTheReasonAndWhatBecomesOfIt)
{
    const InstallFailureVerdict ended{InstallFailureOutcome::EndsTheInstall, "it is not tried again"};
    EXPECT_EQ(reasonWithVerdict("Unknown manifest for product 4242", ended),
              "Unknown manifest for product 4242; it is not tried again");
    EXPECT_EQ(reasonWithVerdict("", ended), "it is not tried again");
    EXPECT_EQ(reasonWithVerdict("kept", {InstallFailureOutcome::NotAFailure, ""}), "kept");
    const auto withReason = withVerdict({ProductOperationResult::FailDiskAccessProblem, {{"reason", "a link"}}}, ended);
    EXPECT_EQ(withReason.params.at("reason").convert<std::string>(), "a link; it is not tried again");
    const auto withoutReason = withVerdict({ProductOperationResult::FailDiskAccessProblem}, ended);
    EXPECT_EQ(withoutReason.params.at("reason").convert<std::string>(), "FailDiskAccessProblem; it is not tried again");
}

}  // namespace
}  // namespace TolvanClient
