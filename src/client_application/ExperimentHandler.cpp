/*
 * Copies the experiments out of a retrieved remote configuration and stores them one by one in a
 * job on the executor. The job works on its own copy and its own database session and does not
 * touch the handler.
 */
#include "client_application/ExperimentHandler.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "experiments/ExperimentEntity.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"

#include <vector>

namespace tolvan::client_application {

ExperimentHandler::ExperimentHandler(scheduling::OperationExecutor& executor) : m_executor(executor) {}

void ExperimentHandler::handleAction(const communication::Action& action)
{
    // The action calls back the visit overload for its own type; of these, this class overrides
    // only the one for the remote configuration.
    action.execute(*this);
}

void ExperimentHandler::visit(const communication::RemoteConfigRetrievedAction& action)
{
    // A copy is needed because the job may run after the action is gone.
    std::vector<experiments::Experiment> experiments = action.configuration().experiments;
    m_executor.runProducer(
        "Update known experiments",
        [experiments = std::move(experiments)](const fundamentals::AbortSignal& abort) {
            product_storage::tolvan_db::TolvanDb db("ExperimentHandler - update known experiments");
            {
                sql_fundamentals::DatabaseSessionLockGuard lock("ExperimentHandler - update known experiments",
                                                                db.session());
                for (const auto& experiment : experiments) {
                    // An abort stops further stores but still passes through both releases below.
                    if (abort) {
                        break;
                    }
                    experiments::ExperimentEntity(experiment).store(db.session());
                }
                // The lock refers to the session of the database object, so it is released first.
                lock.release();
            }
            db.release();
            return scheduling::OperationExecutor::NoProducerReturnValue;
        },
        scheduling::noOp,
        [](const std::exception& error) {
            // A failure ends here with a log entry.
            service_library::Logger::Error("Failed to update known experiments: {}",
                                           error_handling::shortErrorMessage(error));
        });
}

}  // namespace tolvan::client_application
