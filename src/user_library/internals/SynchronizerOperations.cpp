/*
 * Wraps work that callers pass in as functions: one wrapper turns an exception into a log line,
 * one groups database writes into a single change, and one moves a removal onto an executor. Both
 * database paths end in an explicit release(), which is reached only when the passed function
 * returned normally.
 */
#include "user_library/internals/SynchronizerOperations.h"

#include "error_handling/TracedError.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "fundamentals/AbortSignal.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

namespace tolvan::user_library::internals {

using service_library::Logger;

void runVisitKeepingFailures(std::string_view handler, const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        Logger::Error("{} failed: {}", handler, error_handling::shortErrorMessage(error));
    }
}

void runAllOrNothing(sql_fundamentals::DatabaseSession& session, const std::string& name,
                     const std::function<void()>& work)
{
    // The guard is declared before the savepoint, so when the work throws, the savepoint unwinds
    // while the write lock is still held.
    sql_fundamentals::DatabaseSessionLockGuard guard(name, session);
    {
        sql_fundamentals::internals::Savepoint savepoint(session, "library_all_or_nothing");
        work();
        savepoint.release();
    }
    // The inner block has ended the savepoint by now. Releasing here, not in the destructor, lets
    // a failed commit leave as an exception.
    guard.release();
}

void prunePlatformDataOfUser(scheduling::OperationExecutor& executor,
                             const external_platforms::PlatformUserAction& action, const std::string& what,
                             const std::string& transactionName, PlatformDataRemoval removal)
{
    // The callbacks may run after this function has returned, so they capture copies and not the
    // action.
    const fundamentals::SupportedPlatform platform = action.platform();
    const unsigned long long userId = action.userId();
    executor.runProducer(
        fmt::format("Pruning user {} '{}' {} from the local database", userId, platform.str(), what),
        [platform, userId, transactionName, removal = std::move(removal)](const fundamentals::AbortSignal&) {
            // Opened inside the worker function, so the transaction spans just the removal; a
            // throwing removal skips release().
            product_storage::tolvan_db::TolvanDb database(transactionName);
            removal(database.session(), userId, platform);
            database.release();
            return true;
        },
        [platform, userId, what](bool&&) {
            Logger::Info("Completed pruning '{}' {} for user {}", platform.str(), what, userId);
        },
        [platform, userId, what](const std::exception& error) {
            Logger::Error("Failed to prune '{}' {} for user {}. {}", platform.str(), what, userId,
                          error_handling::shortErrorMessage(error));
        });
}

}  // namespace tolvan::user_library::internals
