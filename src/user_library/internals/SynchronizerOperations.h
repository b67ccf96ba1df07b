#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tolvan::fundamentals {
class SupportedPlatform;
}
namespace tolvan::external_platforms {
class PlatformUserAction;
}
namespace tolvan::scheduling {
class OperationExecutor;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

// What the library's action monitors share.
namespace tolvan::user_library::internals {

// Runs the work of one visit and logs its failure at Error as "{handler} failed: {short text}"
// instead of letting it leave: the registry would stop offering the action to the monitors after
// this one.
void runVisitKeepingFailures(std::string_view handler, const std::function<void()>& work);

// Runs the writes of `work` on the session as one change: under the session's write lock, inside
// a savepoint that an exception rolls back before it leaves; the change is committed when `work`
// returns, and a failed commit reaches the caller. A single store commits on its own, so a group
// of stores that must not be kept in part goes through this. The session must not hold its write
// lock yet; `name` names the lock in the log.
void runAllOrNothing(sql_fundamentals::DatabaseSession& session, const std::string& name,
                     const std::function<void()>& work);

using PlatformDataRemoval = std::function<void(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                                               const fundamentals::SupportedPlatform&)>;

// Starts on the executor the operation "Pruning user {user} '{platform}' {what} from the local
// database": the removal runs on a worker in a main-database transaction of the given name, and
// the outcome is logged on the polling thread ("Completed pruning '{platform}' {what} for user
// {user}", or at Error "Failed to prune '{platform}' {what} for user {user}. {short text}").
void prunePlatformDataOfUser(scheduling::OperationExecutor& executor,
                             const external_platforms::PlatformUserAction& action, const std::string& what,
                             const std::string& transactionName, PlatformDataRemoval removal);

}  // namespace tolvan::user_library::internals
