#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "product_management/AvailableOperations.h"
#include "user_library/internals/UnavailableOperationReason.h"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

// Decides for one game release which operations the pages may offer now and, for every other
// operation, why not. The concrete checkers supply the predicates and the table of rules; this
// base owns the evaluation. One puller thread creates, uses and destroys an instance.
class AvailableOperationsChecker {
public:
    using Predicate = bool (AvailableOperationsChecker::*)();
    using CheckRow = std::pair<Predicate, bool>;
    using CheckRows = std::vector<CheckRow>;
    using OperationEntry = std::pair<product_management::AvailableOperations, CheckRows>;
    using OperationChecks = std::vector<OperationEntry>;
    using Reasons = std::unordered_map<product_management::AvailableOperations, UnavailableOperationReason>;
    using Outcome = std::pair<product_management::AvailableOperations, Reasons>;

    AvailableOperationsChecker(fundamentals::GameReleaseKey releaseKey, const fundamentals::AbortSignal& abortSignal,
                               PullerEnvironmentInterface& environment);
    AvailableOperationsChecker(const AvailableOperationsChecker&) = delete;
    AvailableOperationsChecker& operator=(const AvailableOperationsChecker&) = delete;
    virtual ~AvailableOperationsChecker();

    // Every predicate throws TracedError unless the concrete checker overrides it.
    virtual bool isInstalled();
    virtual bool isInstalling();
    virtual bool isBeforePhaseMovingFiles();
    virtual bool isRetryAvailable();
    virtual bool isOwned();
    virtual bool isBeingModified();
    virtual bool hasBuildsOnSelectedBranch();
    virtual bool isBranchChangeable();
    virtual bool isUpdateAvailable();
    virtual bool isUpdating();
    virtual bool isCloudSyncing();
    virtual bool hasScheduledJob();
    virtual bool isPlayable();
    virtual bool isGameRunning();
    virtual bool hasPrimaryPlayTask();
    virtual bool isSyncable();
    virtual bool platformExists();
    virtual bool platformSupportsLaunchGame();
    virtual bool platformSupportsInstallGame();
    virtual bool platformSupportsUninstallGame();
    virtual bool isExecutableLinked();
    virtual bool hasCloudSyncFailed();
    virtual bool screenshotsFolderExists();

    virtual const OperationChecks& operationChecks() const = 0;

    // The offered operations and a reason for each refused one; an abort gives both empty.
    Outcome checkAll();
    // No value when every row passes (or the check is aborted), else the failing row's reason.
    fundamentals::Optional<UnavailableOperationReason> isOperationAvailable(const CheckRows& rows);

protected:
    const fundamentals::GameReleaseKey& releaseKey() const { return m_releaseKey; }
    const fundamentals::AbortSignal& abortSignal() const { return m_abortSignal; }
    PullerEnvironmentInterface& environment() const { return m_environment; }

private:
    fundamentals::GameReleaseKey m_releaseKey;
    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
};

// For each predicate, the reason for each value with which it can make a row fail.
const std::vector<std::pair<AvailableOperationsChecker::Predicate, std::map<bool, UnavailableOperationReason>>>&
checksToReasons();

}  // namespace tolvan::user_library::internals
