/*
 * Passes each prune action from handleAction() through the action's execute() to visit(), which
 * starts the deletion of the user's library releases on the executor.
 */
#include "user_library/LibraryReleaseSynchronizer.h"

#include "external_platform_actions/LibraryDataActions.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "user_library/internals/SynchronizerOperations.h"

namespace tolvan::user_library {

using external_platforms::PruneLibraryReleasesAction;

LibraryReleaseSynchronizer::LibraryReleaseSynchronizer(scheduling::OperationExecutor& executor,
                                                       scheduling::SubSystemController& subSystemController)
    : m_executor(executor), m_subSystemController(subSystemController)
{
}

LibraryReleaseSynchronizer::~LibraryReleaseSynchronizer() = default;

void LibraryReleaseSynchronizer::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void LibraryReleaseSynchronizer::visit(const PruneLibraryReleasesAction& action)
{
    internals::runVisitKeepingFailures("LibraryReleaseSynchronizer::visit(PruneLibraryReleasesAction)", [&] {
        // The pruning routine is shared; this class supplies the texts and the function that does
        // the delete. A function given here must have the same signature as
        // removeAllLibraryReleasesFor.
        internals::prunePlatformDataOfUser(m_executor, action, "library releases", "Prune library releases",
                                           &sql_fundamentals::removeAllLibraryReleasesFor);
    });
}

}  // namespace tolvan::user_library
