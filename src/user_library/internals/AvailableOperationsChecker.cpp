/*
 * Works out which operations a release allows and, for the others, why not. Each operation comes
 * with rows of predicate and expected value; the first row that does not hold refuses it, and a
 * table turns that predicate and its actual value into the reason. checkAll gathers the results,
 * then discards reasons for operations that turned out to be available after all. The predicates
 * here throw, so a check that is used needs a real implementation in place of the one in this
 * class.
 */
#include "user_library/internals/AvailableOperationsChecker.h"

#include "error_handling/TracedError.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {

using product_management::AvailableOperations;
using R = UnavailableOperationReason;
using C = AvailableOperationsChecker;

namespace {

// Throwing keeps a missing check from passing as true or false, and ends the whole checkAll. Being
// noreturn, it lets the bool functions that call it do without a return statement.
[[noreturn]] void throwCheckNotImplemented(const char* name)
{
    throw error_handling::TracedError(std::string("Check '") + name + "' is not implemented");
}

// checksToReasons() in a form read without a lookup per value; made once.
struct CheckerPredicateReasons {
    // Compared with the predicate of a failed row to find its reasons.
    C::Predicate predicate;
    // By the predicate's value: false, true.
    std::array<fundamentals::Optional<UnavailableOperationReason>, 2> byValue;
};

const std::vector<CheckerPredicateReasons>& checkerReasonsByValue()
{
    // Built on first use from checksToReasons; the language makes this initialisation run once
    // even with several threads.
    static const std::vector<CheckerPredicateReasons> table = [] {
        std::vector<CheckerPredicateReasons> rows;
        for (const auto& [predicate, byValue] : checksToReasons()) {
            CheckerPredicateReasons row{predicate, {}};
            for (const auto& [value, reason] : byValue) {
                // Index 1 is true and 0 is false. A value the map does not list keeps an empty
                // optional, which isOperationAvailable treats as an error.
                row.byValue[value ? 1 : 0] = reason;
            }
            rows.push_back(row);
        }
        return rows;
    }();
    return table;
}

}  // namespace

AvailableOperationsChecker::AvailableOperationsChecker(fundamentals::GameReleaseKey releaseKey,
                                                       const fundamentals::AbortSignal& abortSignal,
                                                       PullerEnvironmentInterface& environment)
    : m_releaseKey(std::move(releaseKey)), m_abortSignal(abortSignal), m_environment(environment)
{
}

AvailableOperationsChecker::~AvailableOperationsChecker() = default;

// clang-format off
bool C::isInstalled() { throwCheckNotImplemented("isInstalled"); }
bool C::isInstalling() { throwCheckNotImplemented("isInstalling"); }
bool C::isBeforePhaseMovingFiles() { throwCheckNotImplemented("isBeforePhaseMovingFiles"); }
bool C::isRetryAvailable() { throwCheckNotImplemented("isRetryAvailable"); }
bool C::isOwned() { throwCheckNotImplemented("isOwned"); }
bool C::isBeingModified() { throwCheckNotImplemented("isBeingModified"); }
bool C::hasBuildsOnSelectedBranch() { throwCheckNotImplemented("hasBuildsOnSelectedBranch"); }
bool C::isBranchChangeable() { throwCheckNotImplemented("isBranchChangeable"); }
bool C::isUpdateAvailable() { throwCheckNotImplemented("isUpdateAvailable"); }
bool C::isUpdating() { throwCheckNotImplemented("isUpdating"); }
bool C::isCloudSyncing() { throwCheckNotImplemented("isCloudSyncing"); }
bool C::hasScheduledJob() { throwCheckNotImplemented("hasScheduledJob"); }
bool C::isPlayable() { throwCheckNotImplemented("isPlayable"); }
bool C::isGameRunning() { throwCheckNotImplemented("isGameRunning"); }
bool C::hasPrimaryPlayTask() { throwCheckNotImplemented("hasPrimaryPlayTask"); }
bool C::isSyncable() { throwCheckNotImplemented("isSyncable"); }
bool C::platformExists() { throwCheckNotImplemented("platformExists"); }
bool C::platformSupportsLaunchGame() { throwCheckNotImplemented("platformSupportsLaunchGame"); }
bool C::platformSupportsInstallGame() { throwCheckNotImplemented("platformSupportsInstallGame"); }
bool C::platformSupportsUninstallGame() { throwCheckNotImplemented("platformSupportsUninstallGame"); }
bool C::isExecutableLinked() { throwCheckNotImplemented("isExecutableLinked"); }
bool C::hasCloudSyncFailed() { throwCheckNotImplemented("hasCloudSyncFailed"); }
bool C::screenshotsFolderExists() { throwCheckNotImplemented("screenshotsFolderExists"); }
// clang-format on

const std::vector<std::pair<C::Predicate, std::map<bool, UnavailableOperationReason>>>& checksToReasons()
{
    // Every predicate used in a check row needs an entry here, with a reason for the value that
    // breaks the row. One-sided entries limit how a predicate may be used: isGameRunning has a
    // reason for true only, so a row may expect false, but one expecting true would throw as soon
    // as the game is not running.
    static const std::vector<std::pair<C::Predicate, std::map<bool, UnavailableOperationReason>>> reasons{
        {&C::isInstalled, {{true, R::IsInstalled}, {false, R::IsNotInstalled}}},
        {&C::isInstalling, {{true, R::IsInstalling}, {false, R::IsNotInstalling}}},
        {&C::isBeforePhaseMovingFiles, {{true, R::IsBeforeMovingFiles}, {false, R::IsMovingFilesOrLater}}},
        {&C::isRetryAvailable, {{false, R::OperationFailedWithNonRetryError}}},
        {&C::isOwned, {{true, R::IsOwned}, {false, R::IsNotOwned}}},
        {&C::isBeingModified, {{true, R::IsBeingModified}, {false, R::IsNotBeingModified}}},
        {&C::hasBuildsOnSelectedBranch, {{false, R::NoBuildsOnSelectedBranch}}},
        {&C::isBranchChangeable, {{false, R::NoBranches}}},
        {&C::isUpdateAvailable, {{false, R::NoUpdateAvailable}}},
        {&C::isUpdating, {{false, R::IsNotUpdating}}},
        {&C::isCloudSyncing, {{true, R::IsCloudSyncing}, {false, R::IsNotCloudSyncing}}},
        {&C::hasScheduledJob, {{true, R::HasScheduledJob}, {false, R::HasNoScheduledJob}}},
        {&C::isPlayable, {{false, R::InstallationBroken}}},
        {&C::isGameRunning, {{true, R::IsRunning}}},
        {&C::hasPrimaryPlayTask, {{false, R::HasNoPrimaryPlayTask}}},
        {&C::isSyncable, {{false, R::IsNotSyncable}}},
        {&C::platformExists, {{false, R::PlatformDoesNotExist}}},
        {&C::platformSupportsLaunchGame, {{false, R::PlatformDoesNotSupportOperation}}},
        {&C::platformSupportsInstallGame, {{false, R::PlatformDoesNotSupportOperation}}},
        {&C::platformSupportsUninstallGame, {{false, R::PlatformDoesNotSupportOperation}}},
        {&C::isExecutableLinked, {{true, R::IsExecutableLinked}, {false, R::IsExecutableNotLinked}}},
        {&C::hasCloudSyncFailed, {{false, R::CloudSyncHasNotFailed}}},
        {&C::screenshotsFolderExists, {{false, R::NoScreenshotsFolder}}},
    };
    return reasons;
}

// Several entries for the same operation act as alternatives: it is available if any entry passes,
// while within an entry all rows must hold.
AvailableOperationsChecker::Outcome AvailableOperationsChecker::checkAll()
{
    auto available = AvailableOperations{};
    Reasons reasons;
    const auto& checks = operationChecks();
    // Most operations of a release are refused: room for all of them at once.
    reasons.reserve(checks.size());
    for (const auto& [operation, rows] : checks) {
        // A signal seen here discards what was gathered so far, so neither operations nor reasons
        // are returned.
        if (m_abortSignal) {
            return {AvailableOperations{}, {}};
        }
        const auto reason = isOperationAvailable(rows);
        // An empty optional means that no row refused the operation.
        if (reason) {
            // The first refusal of an operation stands.
            reasons.try_emplace(operation, *reason);
        } else {
            available |= operation;
        }
    }
    // Has to wait until all entries are checked, since a later one can grant what an earlier one
    // refused: if the first entry of an operation fails and the second passes, its reason is
    // stored above and erased here.
    for (auto it = reasons.begin(); it != reasons.end();) {
        // Comparing with the whole value, not with zero, demands every bit of an operation. For an
        // operation of value 6 with only 2 available, 2 & 6 is 2, so the reason stays.
        if ((available & it->first) == it->first) {
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
            it = reasons.erase(it);
        } else {
            ++it;
        }
    }
    return {available, std::move(reasons)};
}

fundamentals::Optional<UnavailableOperationReason>
AvailableOperationsChecker::isOperationAvailable(const CheckRows& rows)
{
    // Row order sets which reason is reported: the first mismatch returns and later predicates are
    // not called. If isInstalled and isPlayable are both expected to be true and both are false,
    // in that order, the answer is IsNotInstalled. An operation without rows is available.
    for (const auto& [predicate, expected] : rows) {
        if (m_abortSignal) {
            return {};
        }
        // Results are not kept between rows or operations, so a predicate is called again for each
        // row that names it and may give a different value if the state changes meanwhile.
        const bool value = (this->*predicate)();
        if (value == expected) {
            continue;
        }
        // Member pointers can be compared for equality but have no order, hence the row by row
        // search. It runs only on a refusal.
        for (const auto& reasons : checkerReasonsByValue()) {
            if (reasons.predicate == predicate) {
                const auto& reason = reasons.byValue[value ? 1 : 0];
                if (!reason) {
                    // As the table's own lookup of a value it has no reason for.
                    throw std::out_of_range("map::at");
                }
                return reason;
            }
        }
        // Reached when the failed predicate has no entry in checksToReasons, unlike the throw
        // above, where the entry exists but lacks this value.
        throw error_handling::TracedError("Failed to find check to reasons mapping.");
    }
    return {};
}

}  // namespace tolvan::user_library::internals
